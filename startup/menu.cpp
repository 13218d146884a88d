#include "startup/menu.h"

#include <vector>

#include "console/colors.h"
#include "console/frames.h"
#include "console/messages.h"
#include "console/unattended.h"
#include "dbaccess/lost_connection.h"
#include "dbadmin/backup_menu.h"
#include "runtime/error.h"
#include "runtime/menu.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "startup/connect_dialog.h"
#include "startup/menu_texts.h"
#include "startup/startup_sequence.h"
#include "startup/table_browser.h"

namespace rvz {

namespace {

namespace tx = menu_texts;

int conexaoPrincipal() { return static_cast<int>(rt::nameNumber("NCNN")); }

bool verdadeiro(std::string_view name) {
    auto v = rt::lookupName(name);
    return v && v->isLogical() && v->logical();
}

rt::Attr inverso() { return rt::parseColorSet("i").standard(); }

void definirCores() {
    for (auto [name, value] : {std::pair{"VCOR_PADRAO", "w+/b,w+/3"},
                               {"VCOR_MENU", "w+/3,w+/n"},
                               {"VCOR_FMENU", "w+/n"},
                               {"VCOR_STATUS", "w+/3"}})
        rt::setName(name, value);
    rt::setName("V_ENTER", "\r\n");
    rt::settings().deleted = true;
    cores::use(cores::padrao());
}

void pintarTitulo() {
    rt::Screen& s = rt::screen();
    s.clear();
    s.box(1, 1, 23, 78, rt::BoxStyle::Double);
    s.say(24, 0, std::string(80, ' '), inverso());
    s.say(24, 35, tx::kAbandonar, inverso());
    s.say(0, 0, std::string(80, ' '), inverso());
    s.say(0, 12, std::string(tx::kTituloAntes) + rt::nameText("V_VERSAO") + std::string(tx::kTituloDepois), inverso());
}

void mostrarLinhaDaConexao() {
    rt::Screen& s = rt::screen();
    const std::string linha = linhaDaConexao();
    if (linha.empty()) {
        s.clearRect(21, 5, 21, 75);
        return;
    }
    // A shorter line after a new connection must not keep the old one's tail.
    s.clearRect(21, 2, 21, 77);
    s.say(21, linha.size() > 78 ? 0 : centredColumn(39, linha.size()), linha);
}

// 1..6 for A..F, 0 for Esc.
int escolherOpcao(int anterior) {
    rt::Screen& s = rt::screen();
    G_CAIXA(9, 21, 18, 61);
    s.hline(11, 22, 59, rt::BoxStyle::Double);
    s.say(10, 22, tx::kOpcoes, inverso());
    // On Linux the options that open a sub-menu end with ">".
    const bool linux = verdadeiro("VLINUX");
    std::vector<rt::MenuPrompt> prompts;
    int row = 12;
    for (std::string_view p : {tx::kOpcaoA, tx::kOpcaoB, tx::kOpcaoC, tx::kOpcaoD, tx::kOpcaoE, tx::kOpcaoF}) {
        std::string texto(p);
        if (linux && (p == tx::kOpcaoD || p == tx::kOpcaoF)) texto += ">";
        prompts.push_back({row++, 23, texto, {}});
    }
    return rt::menuTo(prompts, anterior);
}

bool precisaDeConexao(bool semOperador) {
    if (conexaoPrincipal() > 0 && !conexaoPrincipalPerdida()) return true;
    // A connection whose session is gone: told as lost, to connect again.
    if (conexaoPrincipal() > 0) avisarConexaoPrincipalPerdida();
    else G_ERRO(tx::kSemConexao);
    if (semOperador) rt::setExitStatus(1);
    return false;
}

void subMenuDeImportacao() {
    G_CAIXA(12, 23, 15, 58);
    std::vector<rt::MenuPrompt> prompts{{13, 25, std::string(tx::kImportarUm), {}},
                                        {14, 25, std::string(tx::kImportarTodos), {}}};
    const int n = rt::menuTo(prompts, 1);
    if (n == 1) executarAcao("IMPORTAR", "Importacao");
    else if (n == 2) executarAcao("IMPORTAR", "Importacao", "T");
}

}  // namespace

void telaDeTrabalho(std::string_view titulo) {
    // Rows 1-3 still hold the title screen's frame: the work screen's own
    // frame and title line replace it.
    rt::screen().clearRect(1, 0, 3, 79);
    G_LIMPA();
    G_TELA(titulo, tx::kSistema);
}

std::string linhaDaConexao() {
    const int ncnn = conexaoPrincipal();
    // A connection seen lost is no longer shown as the one in use.
    if (ncnn <= 0 || conexaoPrincipalPerdida()) return {};
    return ">>> " + std::string(rt::nameText("V_TIPO_BANCO_DADOS") == "M" ? "MySql" : "PostgreSql") +
           " = Conexao.: " + std::to_string(ncnn) + " = Dados.: " + rt::trimBlanks(rt::nameText("WBASED1")) +
           " = Usuario.: " + rt::trimBlanks(rt::nameText("WUSUAR1")) + " <<<";
}

bool executarAcao(std::string_view nome, std::string_view descricao, const std::string& argumento) {
    const rt::RoutineInfo* acao = rt::findRoutine(nome);
    if (!acao || !acao->fn) {
        const std::string texto = std::string(descricao) + std::string(tx::kAindaNaoDisponivel);
        G_ERRO(texto);
        if (runIsUnattended()) rt::setExitStatus(1);
        return false;
    }
    std::vector<rt::Value> args;
    if (!argumento.empty()) args.emplace_back(argumento);
    rt::Value r = acao->fn(args);
    return !(r.isLogical() && !r.logical());
}

bool VERSAO_E_DIFERENTE(std::string& WVERSAO) {
    RT_ROUTINE("VERSAO_E_DIFERENTE");
    WVERSAO = NUMERO_DA_VERSAO("4");
    const int ncnn = conexaoPrincipal();
    if (ncnn <= 0 || !driverSqlPresente() || !SR_EXISTTABLE("m001_dbf", std::nullopt, ncnn)) return false;

    rt::WorkAreas& areas = rt::workAreas();
    const int aberta = areas.areaOfAlias("US");
    const int area = aberta > 0 ? aberta : areas.freeArea();
    if (area == 0) return false;
    rt::AreaSelect keep(area);
    if (aberta == 0) {
        rt::OpenInfo info;
        info.name = "m001_dbf";
        info.alias = "US";
        info.shared = true;
        info.driver = "SQLDRV";
        info.connection = ncnn;
        // A table the account may not read (or one held locked) leaves the
        // check undone, as a missing one does: the version is only shown.
        bool opened = false;
        if (rt::protect([&] { opened = areas.use(info); }) || !opened) return false;
    }
    std::string dados = "00";
    if (rt::fieldPos("C001") > 0 && rt::fieldPos("C496") > 0) {
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) {
            if (rt::trimBlanks(rt::fieldGetByName("C001").str()) != "KOR") continue;
            dados = rt::trimBlanks(rt::fieldGetByName("C496").str().substr(0, 10));
            break;
        }
    }
    if (aberta == 0) areas.close(area);  // only what this check opened

    if (dados == WVERSAO) return false;
    G_ERRO(std::string(tx::kVersaoDiferente1) + WVERSAO + std::string(tx::kVersaoDiferente2) + dados);
    return true;
}

void UPLOAD(std::string_view, std::string_view, std::string_view) {
    RT_ROUTINE("UPLOAD");
    const bool backup = rt::nameIsYes("W_GERAR_BKP");
    const bool exportacao = rt::nameIsYes("W_EXP_DBF");
    const bool interativo = !backup && !exportacao;
    rt::Screen& s = rt::screen();

    definirCores();
    if (interativo) {
        pintarTitulo();
        std::string versao;
        VERSAO_E_DIFERENTE(versao);
        s.say(22, 48, "> Versao.: " + versao + " <");
    }

    int anterior = 1;
    for (;;) {
        char opcao = 0;
        {
            // The menu is drawn again over the screen the last action gave
            // back (the same menu): the terminal gets it in one update at
            // the key wait, which then has nothing left to change, instead
            // of the menu's box blanked and its lines written one by one.
            const rt::ScreenBatch frame(s);
            definirCores();
            if (interativo) mostrarLinhaDaConexao();

            if (backup) {
                opcao = 'F';
            } else if (exportacao) {
                opcao = 'B';
            } else {
                s.setCursorVisible(false);
                const int n = escolherOpcao(anterior);
                if (n == 0) break;
                anterior = n;
                opcao = static_cast<char>('A' + n - 1);
            }
        }

        // Actions draw their own screens; the menu comes back as it was.
        const rt::ScreenRegion tela = s.saveAll();
        switch (opcao) {
            case 'A': COMUNICAR(); break;
            case 'B':
                if (precisaDeConexao(!interativo)) {
                    // The export's work screen draws its frame and title over
                    // the title screen, whose frame would show through on the
                    // title row (column 78).
                    if (interativo) s.clearRect(1, 0, 3, 79);
                    executarAcao("EXPORTAR", "Exportacao", rt::nameText("W_EXP_DBF"));
                }
                break;
            case 'C':
                if (precisaDeConexao(false)) ARQUIVOS_DA_CONEXAO_ATIVA();
                break;
            case 'D':
                if (precisaDeConexao(false)) subMenuDeImportacao();
                break;
            case 'E':
                if (precisaDeConexao(false)) executarAcao("IMPORTAR", "Importacao");
                break;
            case 'F': MENU_DE_BACKUP(); break;
            default: break;
        }
        if (interativo) s.restore(tela);
        else break;
    }
    rt::workAreas().closeAll();
}

}  // namespace rvz
