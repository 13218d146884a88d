#include "startup/entry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "console/colors.h"
#include "console/frames.h"
#include "console/messages.h"
#include "console/routines.h"
#include "console/unattended.h"
#include "dbadmin/import_files.h"
#include "dbaccess/connections.h"
#include "errors/errorsys.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"
#include "services/alerta.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/switches.h"
#include "startup/globals.h"
#include "startup/menu.h"
#include "startup/program_routines.h"
#include "startup/server_wait_notice.h"
#include "startup/shutdown.h"
#include "startup/startup_sequence.h"
#include "startup/station_file.h"

namespace rvz {

namespace {

std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }

bool presentAndFilled(const rt::Value& v) { return v.isString() && !v.str().empty(); }

ConectorPrincipal& conectorAtual() {
    static ConectorPrincipal c = conectorPadrao();
    return c;
}

// Seconds an unattended run waits for the answer to one statement.
constexpr int kEsperaSemOperador = 3600;

void falhaDaExecucaoAutomatica(std::string_view texto) {
    logUnattended(texto);
    rt::setExitStatus(1);
}

}  // namespace

ModoDecidido decidirModo(const Parametros& p) {
    ModoDecidido d;
    std::string p1 = rt::UPPER(textOf(p[0]));
    if (p1 == "BKP" && presentAndFilled(p[1]) && presentAndFilled(p[2]) && presentAndFilled(p[3]) &&
        presentAndFilled(p[4])) {
        d.modo = ModoExecucao::Backup;
        d.nomeDoBkp = p[1].str();
        d.ziparBkp = p[2].str();
        d.copiarBkpPara = p[3].str();
        for (char c : p[4].str())
            if (c != '"') d.diretorioDoBd += c;
    } else if (p1 == "EXP") {
        d.modo = ModoExecucao::Exportacao;
    }
    return d;
}

bool terminalServe(const rt::TerminalSize& size) {
    return size.rows >= entry_texts::kLinhasDaTela && size.cols >= entry_texts::kColunasDaTela;
}

std::string avisoDeTerminalPequeno(const rt::TerminalSize& size) {
    return "Terminal de " + std::to_string(size.cols) + "x" + std::to_string(size.rows) +
           " (colunas x linhas): o RovIveza precisa de pelo menos " + std::to_string(entry_texts::kColunasDaTela) +
           "x" + std::to_string(entry_texts::kLinhasDaTela);
}

bool menuTemOperador(rt::ConsoleKind console) {
    return console == rt::ConsoleKind::Terminal || std::getenv("RVZ_KEYS") != nullptr;
}

std::string avisoSemTerminal() { return std::string(entry_texts::kSemTerminal); }

std::string stringDeConexao(std::string_view host, std::string_view database, std::string_view user,
                            std::string_view password, bool senhaComoDada) {
    std::string s = "HST=" + rt::trimBlanks(host) + ";DTB=" + rt::trimBlanks(database) + ";UID=" + rt::trimBlanks(user);
    const std::string pwd = senhaComoDada ? std::string(password) : rt::trimBlanks(password);
    if (!pwd.empty() && senhaAParte(pwd, senhaComoDada).empty()) s += ";PWD=" + pwd;
    return s;
}

std::string senhaAParte(std::string_view password, bool comoDada) {
    const std::string pwd = comoDada ? std::string(password) : rt::trimBlanks(password);
    const bool pontaEmBranco = !pwd.empty() && (pwd.front() == ' ' || pwd.back() == ' ');
    return pwd.find(';') != std::string::npos || (comoDada && pontaEmBranco) ? pwd : std::string();
}

std::optional<std::string> letraDoServidor(std::string_view given) {
    if (given.size() != 1) return std::nullopt;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(given[0])));
    if (c != 'P' && c != 'M') return std::nullopt;
    return std::string(1, c);
}

std::string avisoDeTipoInvalido(std::string_view given) {
    // Whatever was typed, on one line and short.
    constexpr std::size_t kMostrado = 20;
    std::string shown = rt::oneLine(given.substr(0, std::min(given.size(), kMostrado)));
    if (given.size() > kMostrado) shown += "...";
    return std::string(entry_texts::kTipoInvalido) + rt::doubleQuoted(shown) + std::string(entry_texts::kTiposAceitos);
}

std::optional<std::string> valorQueNaoCabe(std::string_view host, std::string_view database, std::string_view user) {
    const std::pair<std::string_view, std::string_view> values[] = {
        {"host", host}, {"database", database}, {"usuario", user}};
    for (const auto& [nome, valor] : values)
        if (valor.find(';') != std::string_view::npos)
            return std::string(entry_texts::kNaoPodeConter) + std::string(nome);
    return std::nullopt;
}

int tipoDeConexao(std::string_view tipo) { return !tipo.empty() && tipo[0] == 'P' ? 4 : 3; }

ConectorPrincipal conectorPadrao() {
    ConectorPrincipal c;
    c.adicionar = [](int tipo, const std::string& conexao, const std::string& senha) {
        AddConnectionArgs args;
        args.password = senha;
        return SR_ADDCONNECTION(tipo, conexao, args);
    };
    c.esperaDeTrava = [](const std::string& clausula) {
        if (SR_CONNECTION* ativa = SR_GETCNN()) ativa->cLockWait = clausula;
    };
    c.encerrar = [](int handle) { SR_ENDCONNECTION(handle); };
    c.ativar = [](int handle) { SR_SETACTIVECONNECTION(handle); };
    return c;
}

const ConectorPrincipal& conectorAtivo() { return conectorAtual(); }

ConectorPrincipal definirConector(ConectorPrincipal conector) {
    ConectorPrincipal old = std::move(conectorAtual());
    conectorAtual() = std::move(conector);
    return old;
}

void CONECTAR_COM_KORVO_INI(std::string_view W_EXP_DBF, const rt::Value& WTIPO_BD, const rt::Value& W_HOST,
                            const rt::Value& W_DATABASE, const rt::Value& W_USUARIO, const rt::Value& W_SENHA) {
    RT_ROUTINE("CONECTAR_COM_KORVO_INI");
    for (auto name : {"WBANCOD", "WARQUI", "WBASED", "WUSUAR", "WSENHA"})
        if (!rt::globalExists(name)) rt::declareGlobal(name, "");
    if (!rt::globalExists("V_TIPO_BANCO_DADOS")) rt::declareGlobal("V_TIPO_BANCO_DADOS", " ");
    rt::setName("NCNN", 0);

    const bool exportacao = W_EXP_DBF == "S";
    // A station file another user could have written was told at start
    // and is no station file here.
    const bool temIni = station::usable(std::string(entry_texts::kStationFile));
    if (!exportacao && !temIni) return;  // no station file: start without a connection, silently

    const bool daLinhaDeComando = exportacao && WTIPO_BD.isString() && W_SENHA.isString();
    std::string tipo, host, base, usuario, senha;
    if (daLinhaDeComando) {
        // The letter was checked at entry (P or M, either case).
        tipo = letraDoServidor(textOf(WTIPO_BD)).value_or(textOf(WTIPO_BD));
        host = textOf(W_HOST);
        base = textOf(W_DATABASE);
        usuario = textOf(W_USUARIO);
        senha = textOf(W_SENHA);
    } else {
        if (!temIni) {
            // An unattended export with neither the command-line values nor a
            // station file has nothing to connect to: say so and fail.
            std::error_code ec;
            falhaDaExecucaoAutomatica(std::string(entry_texts::kSemIni) + " na pasta " +
                                      rt::doubleQuoted(std::filesystem::current_path(ec).string()) +
                                      " - EXP precisa de tipo, host, database, usuario e senha");
            return;
        }
        tipo = rt::nameText("V_KORVO_INI_TIPO_BD");
        usuario = rt::nameText("V_KORVO_INI_USER_ROOT_BD");
        senha = rt::nameText("V_KORVO_INI_SENHA_ROOT_BD");
        base = rt::nameText("V_KORVO_INI_DATABASE_BD");
        host = rt::nameText("V_KORVO_INI_IP_BANCO_DADOS");
    }
    rt::setName("WBANCOD", tipo);
    rt::setName("WARQUI", host);
    rt::setName("WBASED", base);
    rt::setName("WUSUAR", usuario);
    rt::setName("WSENHA", senha);
    rt::setName("V_TIPO_BANCO_DADOS", " ");

    // A server on a non-standard port is named "host:port", as in the
    // connect dialog (the unattended command line has no port of its own).
    const HostPort hp = splitHostPort(host);
    if (auto naoCabe = valorQueNaoCabe(hp.host, base, usuario)) {
        rt::setName("NCNN", 0);
        G_ERRO(*naoCabe);
        if (exportacao) rt::setExitStatus(1);
        return;
    }
    // The command line's password is taken as given, blanks at either end
    // included; the station file's values were trimmed as it was read.
    std::string conexao = stringDeConexao(hp.host, base, usuario, senha, daLinhaDeComando);
    if (!hp.port.empty()) conexao += ";PRT=" + hp.port;
    int ncnn = conectorAtual().adicionar
                   ? conectorAtual().adicionar(tipoDeConexao(tipo), conexao, senhaAParte(senha, daLinhaDeComando))
                   : -1;
    if (ncnn <= 0) {
        // A handle of 0 is no connection either: treat it as the failure it is.
        rt::setName("NCNN", 0);
        G_ERRO(entry_texts::kErroConexao);
        if (exportacao) rt::setExitStatus(1);
        return;
    }
    rt::setName("NCNN", ncnn);
    if (conectorAtual().esperaDeTrava) conectorAtual().esperaDeTrava(" NOWAIT ");
    rt::setName("V_TIPO_BANCO_DADOS", tipo);
    rt::setName("V_MYSQL_POSTRGRES", tipo);
    rt::setName("WARQUI1", host);
    rt::setName("V_IP_LOCALHOST", host);
    rt::setName("WBASED1", base);
    rt::setName("V_DATABASE", base);
    rt::setName("WUSUAR1", usuario);
    rt::setName("V_USUARIO", usuario);
    rt::setName("V_SENHA", senha);
}

void MAIN(const rt::Value& CDSN, const rt::Value& WTIPO_BD, const rt::Value& W_HOST, const rt::Value& W_DATABASE,
          const rt::Value& W_USUARIO, const rt::Value& W_SENHA) {
    RT_ROUTINE("MAIN");
    ERRORSYS();  // first: every later failure must reach the error handler
    registerProgramRoutines();
    // Why a connection could not be made is in "sql1.log"; where nobody
    // reads the screen it goes to stderr and the run's log as well.
    connectionHooks().connectFailed = [](std::string_view line) {
        if (noOperatorAtTerminal()) logUnattended(line);
    };
    // An export's server letter other than P or M (either case) is a typo
    // that would send the run to another server: refused before the
    // start-up connects to anything.
    if (rt::UPPER(textOf(CDSN)) == "EXP" && WTIPO_BD.isString() && !letraDoServidor(WTIPO_BD.str())) {
        logUnattended(avisoDeTipoInvalido(WTIPO_BD.str()));
        rt::setExitStatus(1);
        return;
    }

    rt::declareGlobal("V_VERSAO", "9980");
    rt::declareGlobal("V_MYSQL_POSTRGRES", " ");
    for (auto name : {"V_IP_LOCALHOST", "V_DATABASE", "V_USUARIO", "V_SENHA"}) rt::declareGlobal(name, "");
    rt::declareGlobal("VLINUX", true);
    rt::declareGlobal("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "N");
    rt::declareGlobal("V_USAR_ARQ_IMP_EXP_DE_OUTRA_DATABASE", "N");

    // The start-up sequence shared by the suite's programs.
    ROTINAS_DO_INICIO_RARUZIZU_KORVOVEN_K_VERSAO(kOrigemRoviveza, CDSN);

    // An import cut short while it put a table and its memo in place is
    // finished before anything reads the folder's tables, and what imports
    // killed on the way left is removed (only theirs: their locks tell).
    removeLeftImportFiles();

    // The keys and passwords are set again, whatever the start-up sequence left
    // in them; the main-connection texts stay blank until the connection is made.
    for (const auto& s : globals::keysAndSite()) {
        if (s.name == "V_SENHA_B_D" || s.name == "V_SENHA_ARQUIVOS_VERSOES_NO_SITE" || s.name == "V_SENHA_DO_ZIP")
            rt::setName(s.name, s.value);
    }
    for (auto name : {"V_IP_LOCALHOST", "V_DATABASE", "V_USUARIO", "V_SENHA"}) rt::setName(name, std::string(40, ' '));
    rt::setName("V_MYSQL_POSTRGRES", " ");
    rt::setName("VLINUX", true);  // this build runs on Linux
    rt::setName("VBARRALINUX", "/");

    // Run-mode settings, visible to the menu and every action it calls.
    rt::ScreenScope privadas;
    privadas.declare("W_IMP_ECF", "N");
    privadas.declare("W_EXP_DBF", "N");
    privadas.declare("W_GERAR_BKP", "N");
    privadas.declare("W_NOME_DO_BKP", "");
    privadas.declare("W_ZIPAR_BKP", "N");
    privadas.declare("W_COPIAR_BKP_PARA", "N");
    privadas.declare("W_DIRETORIO_DO_BD", "");

    ModoDecidido modo = decidirModo({CDSN, WTIPO_BD, W_HOST, W_DATABASE, W_USUARIO, W_SENHA});
    if (modo.modo == ModoExecucao::Backup) {
        rt::setName("W_GERAR_BKP", "S");
        rt::setName("W_NOME_DO_BKP", modo.nomeDoBkp);
        rt::setName("W_ZIPAR_BKP", modo.ziparBkp);
        rt::setName("W_COPIAR_BKP_PARA", modo.copiarBkpPara);
        rt::setName("W_DIRETORIO_DO_BD", modo.diretorioDoBd);
    } else if (modo.modo == ModoExecucao::Exportacao) {
        rt::setName("W_EXP_DBF", "S");
    }
    if (modo.modo != ModoExecucao::Interativo) {
        // Nobody watches an unattended run: a server that stops answering
        // must end it with its error, not hold it forever.  The wait is far
        // above any one statement of a long load.
        driverSwitches().answerTimeout = kEsperaSemOperador;
    } else {
        // At the console a statement waits as long as the operator will:
        // a server silent for a few seconds is told, and ESC gives it up.
        instalarAvisoDeServidorCalado();
    }

    rt::declareGlobal("CDRIVER", "DBFNTX");
    rt::declareGlobal("WARQUI1", "localhost    " + std::string(20, ' '));
    rt::declareGlobal("WBASED1", "korvo        " + std::string(20, ' '));
    rt::declareGlobal("WUSUAR1", "postgres     " + std::string(20, ' '));
    rt::declareGlobal("V_RET_DADOS_INDICES_DA_TABELA", "N");
    if (!rt::globalExists("NCNN")) rt::declareGlobal("NCNN", 0);
    rt::declareGlobal("WPAR_IMET", 1);
    rt::declareGlobal("VLINUXBD", true);
    rt::declareGlobal("VSQLDRV_DBFCDX", "SQLDRV");

    // A connection the start-up left open is replaced by the main one.
    if (int aberta = static_cast<int>(rt::nameNumber("NCNN")); aberta > 0) {
        if (conectorAtual().encerrar) conectorAtual().encerrar(aberta);
        rt::setName("NCNN", 0);
    }

    CONECTAR_COM_KORVO_INI(rt::nameText("W_EXP_DBF"), WTIPO_BD, W_HOST, W_DATABASE, W_USUARIO, W_SENHA);

    // Index files are opened by the catalogue, not automatically.
    rt::settings().autoOpen = false;

    UPLOAD("", "", rt::nameText("CDRIVER"));

    // Leave a clean screen to the shell.
    rt::Screen& s = rt::screen();
    s.setColor("");
    s.clear();
    s.setPos(0, 0);
    s.setCursorVisible(true);
}

}  // namespace rvz
