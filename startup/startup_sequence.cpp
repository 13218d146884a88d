// The start-up sequence shared by the programs of the family.
#include "startup/startup_sequence.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "background/routine_catalogue.h"
#include "console/unattended.h"
#include "dbaccess/connections.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"
#include "services/by_name.h"
#include "services/files.h"
#include "sqldriver/switches.h"
#include "sqldriver/utilslang.h"
#include "startup/globals.h"
#include "startup/placeholders.h"
#include "startup/station_file.h"
#include "update/build_stamp.h"
#include "update/executables.h"

namespace rvz {
namespace {

constexpr std::string_view kRoutineName = "ROTINAS_DO_INICIO_RARUZIZU_KORVOVEN_K_VERSAO";
constexpr std::string_view kMsgUnknownOrigin = "Nao Achou a Origem ";
constexpr std::string_view kMsgStarting = "Iniciando ...";
constexpr std::string_view kMsgFooterHead = "Conferindo Inconsistencias ";
constexpr std::string_view kVersionBanco = "22.1101";

#ifdef _WIN32
constexpr bool kLinux = false;
#else
constexpr bool kLinux = true;
#endif

std::string exeKey() { return rt::UPPER(rt::nameText("V_ARQUIVO_EXECUTAVEL").substr(0, 8)); }

bool oneOf(std::string_view v, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// Folder of the running executable, with a trailing separator.
std::string programFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string dir = exe.parent_path().string();
    // An executable at "/opt/k/roviveza" gives "/opt/k/". An empty parent path is returned as it
    // is, without a separator.
    return dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

// One row of the origin table.
struct OrigemRow {
    std::string_view origem;
    std::string_view windowsExe;
    std::string_view linuxExe;
    std::string_view vusu;
};

// Looked up before the launcher origins, and the first matching row wins. Origin "3" is adjusted
// after the lookup: Linux VUSU "@02" and the index-creation flag.
constexpr OrigemRow kOrigens[] = {
    {"1", "korvo001.exe", "korvo001.exe", "@01"}, {"3", "korvo003.exe", "korvo002", "@03"},
    {"F", "korvofis.exe", "korvofis", "@FI"},     {"I", "korvoiex.exe", "korvoiex", "@IE"},
    {"O", "korvofol.exe", "korvofol", "@OL"},     {"P", "korvopro.exe", "korvopro", "@PR"},
    {"S", "roviveza.exe", "roviveza", "@SQ"},     {"L", "boscadel", "boscadel", "@AL"},
    {"A", "korvoatu.exe", "korvoatu.exe", "@AW"},
};

// The launcher's one-letter answer for the launcher origins.
struct LauncherRow {
    std::string_view answer;
    std::string_view windowsExe;
    std::string_view linuxExe;
    std::string_view vusu;
};

// Consulted only for origins "W", "5", "6", "7" and "8". The answer "W" is handled before this
// table, and an answer with no row falls through to "nao_achou".
constexpr LauncherRow kLauncherAnswers[] = {
    {"G", "korvo_atualiza.exe", "korvo_atualiza.exe", "@AA"},
    {"3", "raruzizu.exe", "raruzizu.exe", "@RZ"},
    {"2", "kcolinux", "kcolinux", "@KL"},
    {"1", "VarivOda.EXE", "VarivOda.EXE", "@VO"},
    {"5", "korvo005.exe", "korvo005", "@05"},
};

// Origin class. "5" to "8" give "C", which later code reads as a launcher start. "A" to "D" give
// "A" and "S" gives "S". Everything else gives "V", including "W" and the digits "1" and "3".
std::string deOndeOrigem(std::string_view origem) {
    if (oneOf(origem, {"5", "6", "7", "8"})) return "C";
    if (oneOf(origem, {"A", "B", "C", "D"})) return "A";
    if (origem == "S") return "S";
    return "V";
}

std::string launcherAnswer() {
    // The launcher program defines this expression; elsewhere there is no
    // answer and the executable stays unknown.
    if (!rt::routineExists("QUAL_EXECUTAVEL_GERAR_ZAZARAV")) return {};
    // A non-string result becomes an empty answer. That matches no launcher row, so the executable
    // ends up "nao_achou".
    const rt::Value v = rt::callText("qual_executavel_gerar_zazarav()");
    return v.isString() ? v.str() : std::string();
}

// Only these executables get the coloured first screen and the "Iniciando ..." footer in
// COMECAR_TELA_INICIAL_K_VERSAO.
bool consoleExecutable(std::string_view exe8) {
    return oneOf(exe8, {"KORVOATU", "BOSCADEL", "KORVO002", "KCOLINUX", "RARUZIZU", "KORVO003", "ROVIVEZA"});
}

// Sets the run-time's table and console settings.
void configureRuntime() {
    // Applied before any global is declared, because VARIAVEIS_INICIAIS__DEFINIR_E_CONFIGURAR
    // calls this first.
    auto& s = rt::settings();
    s.deleted = true;
    s.wrap = true;
    s.escape = true;
    s.scoreboard = false;
    s.bell = false;
    s.exact = false;
    s.confirm = false;
    s.decimals = 5;
    s.dateFormat = "dd/mm/yyyy";
    s.century = true;
    s.softSeek = false;
    s.epoch = 1945;
}

void configureSqlDriver() {
    SR_USEDELETEDS(false);
    SR_SETFASTOPEN(true);
    SR_MAXROWCACHE(1000);
    SR_SETBASELANG(2);
    SETPGSOLDBEHAVIOR(true);
    SR_SETHIDERECNO(false);
}

// The family's main executables keep their work folders under the program
// folder; the other programs find them there.
void criaSubDiretoriosDoKorvo(std::string_view exe8) {
    // Only the three main executables create the folders. Every other executable returns without
    // touching the disk.
    if (!oneOf(exe8, {"KORVO001", "KORVO002", "KORVO003"})) return;
    const std::string s = rt::nameText("VBARRALINUX");
    const std::string base = programFolder();
    // base already ends in a separator and s is VBARRALINUX. If s is "/", the second entry is
    // "<program folder>tmp/cfg.sys". create_directories makes missing parents, so the list order
    // does not matter, and a failure is ignored through ec.
    for (const std::string& d : {std::string("tmp"), "tmp" + s + "cfg.sys", "tmp" + s + "cfg",
                                 "tmp" + s + "cfg" + s + "cfg.sys", std::string("relat"), std::string("backup"),
                                 "backup" + s + "cfg.sys", std::string("xml"), "xml" + s + "cfg.sys"}) {
        std::error_code ec;
        std::filesystem::create_directories(base + d, ec);
    }
}

}  // namespace

void registerStartupRoutines() {
    // A missing or non-string argument becomes an empty string, so a text call with no arguments
    // still reaches the routine.
    auto text = [](std::span<rt::Value> a, std::size_t i) {
        return i < a.size() && a[i].isString() ? a[i].str() : std::string();
    };
    rt::registerRoutine("MENS", [text](std::span<rt::Value> a) {
        MENS(text(a, 0));
        return rt::Value{};
    });
    rt::registerRoutine("MENSAGEM_NO_RODAPE", [text](std::span<rt::Value> a) {
        MENSAGEM_NO_RODAPE(text(a, 0));
        return rt::Value{};
    });
    rt::registerRoutine(
        "NUMERO_DA_VERSAO", [text](std::span<rt::Value> a) { return rt::Value(NUMERO_DA_VERSAO(text(a, 0))); }, true);
    registerConnectionRoutines();
    registerPlaceholders();
}

bool startupIsSilent() { return runsRoutinesForSupervisor() || runsStandardRoutines(); }

std::string NUMERO_DA_VERSAO(std::string_view WTIPO) {
    // Any value of V_DBF_OU_BD other than "D" answers kVersionBanco. The sequence sets it to "B"
    // before configuration, so that is the normal answer. Only "D" with WTIPO "4" gives "9999";
    // otherwise "D" gives the platform text.
    if (rt::nameText("V_DBF_OU_BD") != "D") return std::string(kVersionBanco);
    if (WTIPO == "4") return "9999";
    return kLinux ? "8.9999" : "7.9999";
}

// Example: origin "5" on Linux, with the launcher answering "2", gives known, "kcolinux", "@KL"
// and class "C". Origin "Z" gives known false, and the caller then alerts and shuts down.
OrigemInfo INICIO_ATRIBUIR_VARIAVEIS(std::string_view W_ORIGEM, std::string_view param, bool linux) {
    OrigemInfo info;
    info.deOndeOrigem = deOndeOrigem(W_ORIGEM);
    for (const auto& row : kOrigens) {
        if (row.origem != W_ORIGEM) continue;
        info.known = true;
        info.executavel = linux ? row.linuxExe : row.windowsExe;
        info.vusu = row.vusu;
        if (W_ORIGEM == "3") {
            if (linux) info.vusu = "@02";
            info.entrarParaCriarIndices = param == "EntrarIndices";
        }
        return info;
    }
    // Origins outside the table and outside this set stay unknown. Only the class letter is filled
    // in for them.
    if (!oneOf(W_ORIGEM, {"W", "5", "6", "7", "8"})) return info;
    info.known = true;
    const std::string answer = launcherAnswer();
    if (answer == "W") {
        info.executavel = linux ? "dorvek6b.com" : "dorvek6d.com";
        info.vusu = "@05";
        info.rotinasExternas = true;
        return info;
    }
    for (const auto& row : kLauncherAnswers) {
        if (row.answer != answer) continue;
        info.executavel = linux ? row.linuxExe : row.windowsExe;
        info.vusu = row.vusu;
        return info;
    }
    // An unmatched launcher answer still counts as known, so start-up goes on with these
    // placeholder values instead of stopping.
    info.executavel = "nao_achou";
    info.vusu = "KOR";
    return info;
}

void VARIAVEIS_INICIAIS__ROTINAS_EXTERNAS_INTERNAS() {
    RT_ROUTINE("VARIAVEIS_INICIAIS__ROTINAS_EXTERNAS_INTERNAS");
    // Reads names the sequence sets just before calling the configuration step, so this must run
    // after V_ARQUIVO_EXECUTAVEL, V_PARAM_RARUZIZU and V_DE_ONDE_E_A_ORIGEM are assigned.
    const std::string exe8 = exeKey();
    const std::string param = rt::nameText("V_PARAM_RARUZIZU");
    // The routine code is characters 9 to 12 of the parameter. It exists only when the parameter
    // has at least 12 characters. For example, a 12-character parameter ending in "0009" selects
    // the external supervisor below.
    const std::string routine = param.size() >= 12 ? param.substr(8, 4) : std::string();
    // Captured before the reset loop. The loop skips this one flag, so an external-routines start
    // keeps it.
    const bool externas = rt::nameIsYes("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001");
    const bool launcherStart = rt::nameText("V_DE_ONDE_E_A_ORIGEM") == "C";
    for (const auto name : globals::roleFlagNames())
        if (name != "V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001") rt::setName(name, "N");

    // Every executable except these three may use both supervisors. The clock is allowed only when
    // the process was neither launcher-started nor running external routines.
    if (!oneOf(exe8, {"KORVOATU", "BOSCADEL", "ROVIVEZA"})) {
        rt::setName("V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR", "S");
        rt::setName("V__SUPERVISOR__SOCKET__PODE_ATIVAR_E_USAR", "S");
        if (!launcherStart && !externas) rt::setName("V__BKG_RELOGIO_PODE_USAR", "S");
    }
    // Only launcher starts, the three main executables and external-routine processes go on to the
    // role decision. All others keep the reset flags.
    if (!(launcherStart || oneOf(exe8, {"KORVO001", "KORVO002", "KORVO003"}) || externas)) return;
    rt::setName("V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR", "S");
    rt::setName("V__SUPERVISOR__SOCKET__PODE_ATIVAR_E_USAR", "S");
    rt::setName("V_PODE_EXECUTAR_ROTINAS_EXTENAS", "S");
    // "K5" or routine "0004" marks the standard-routine runner. Plain "K5" also withdraws
    // external-routine permission, which was granted just above.
    if (param == "K5" || routine == "0004") {
        rt::setName("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "S");
        if (param == "K5") rt::setName("V_PODE_EXECUTAR_ROTINAS_EXTENAS", "N");
    }
    if (param == "K4" || param == "SUPEXT" || routine == "0009") {
        rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "S");
        rt::setName("V__SUPEXT_PODE_ATIVAR_E_USAR", "S");
    }
    // atoi rejects "0000" and non-numeric codes. If the catalogue lookup fails, the routine is
    // treated as a ZAZARAV one, not a configuration one.
    if (externas && !routine.empty() && std::atoi(routine.c_str()) > 0) {
        // The routine catalogue knows each routine's type; "G" is a
        // configuration routine.
        RotinaDados dados;
        const bool configuracao = SUPEXT_DADOS_DA_ROTINA(routine, param, dados) && dados.tipo == "G";
        rt::setName(configuracao ? "V_EXECUTANDO_ROTINA_EXTERNA_DO_K_CONFIG" : "V_EXECUTANDO_ROTINA_EXTERNA_DO_ZAZARAV",
                    "S");
    }
}

void VARIAVEIS_INICIAIS__DEFINIR_E_CONFIGURAR(std::string_view W_PARAM_RARUZIZU) {
    RT_ROUTINE("VARIAVEIS_INICIAIS__DEFINIR_E_CONFIGURAR");
    // Run-time and driver settings come first. The globals follow, and the folder step reads
    // exeKey and VBARRALINUX, so it comes after both are available.
    configureRuntime();                                    // (a)
    configureSqlDriver();                                  // (b)
    globals::declare(globals::keysAndSite());              // (d)
    globals::declare(globals::versionAndFolders(kLinux));  // (e)
    criaSubDiretoriosDoKorvo(exeKey());
    globals::declare(globals::messageBoxes(startupIsSilent()));  // (f)
    globals::declare(globals::familyState());                    // (g)
    // (i) the build stamp; a "DATAHORA" start answers it and ends here,
    // before any screen or connection.
    EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_OU_CALCULAR(rt::Value(std::string(W_PARAM_RARUZIZU)));
    // (j) the socket globals, when the request channel is linked in.
    if (rt::routineExists("SOCKET_INICIAR_VARIAVEIS")) rt::callRoutine("SOCKET_INICIAR_VARIAVEIS");
    // The role decision comes last, after the socket globals. An early "DATAHORA" exit in step (i)
    // therefore never sets role flags.
    VARIAVEIS_INICIAIS__ROTINAS_EXTERNAS_INTERNAS();  // (k)
}

void MENS(std::string_view W__MENS) {
    // Silent processes show nothing and return without writing to the screen.
    if (startupIsSilent()) return;
    const std::string color = rt::nameText("VCOR_STATUS");
    // The 90-column blank clears a longer earlier message before the new one is drawn.
    by_name::sayAt(24, 0, std::string(90, ' '), color);
    // The 13-character "Iniciando ..." gives 39 - 6 = 33. Messages of 80 or more characters are
    // clamped to column 0.
    const int col = std::max(0, 39 - static_cast<int>(W__MENS.size()) / 2);
    by_name::sayAt(24, col, W__MENS, color);
}

void MENSAGEM_NO_RODAPE(std::string_view WORIGEM) {
    if (startupIsSilent()) return;
    // Three digits of the counter: 7 shows "007" and 1234 shows "234". The counter starts at 1 in
    // COMECAR_TELA_INICIAL_K_VERSAO.
    const auto seq = static_cast<long long>(rt::nameNumber("W_SEQ_DE_MENSAGEM"));
    char num[8];
    std::snprintf(num, sizeof num, "%03lld", seq % 1000);
    by_name::gMens(std::string(kMsgFooterHead) + num + " - " + std::string(WORIGEM) + " ...");
    // Advanced only after a message is shown. Silent processes return earlier and leave it
    // unchanged.
    rt::setName("W_SEQ_DE_MENSAGEM", seq + 1);
}

void COMECAR_TELA_INICIAL_K_VERSAO() {
    RT_ROUTINE("COMECAR_TELA_INICIAL_K_VERSAO");
    // The colours and the footer counter are set even when nothing is painted, because MENS and
    // MENSAGEM_NO_RODAPE read them later.
    rt::settings().deleted = true;
    rt::setName("VCOR_PADRAO", "w+/b,w+/3");
    rt::setName("VCOR_MENU", "w+/3,w+/n");
    rt::setName("VCOR_FMENU", "w+/n");
    rt::setName("VCOR_STATUS", "w+/3");
    rt::setName("W_SEQ_DE_MENSAGEM", 1);
    // External-routine processes keep the screen as it is.
    if (rt::nameIsYes("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001")) return;
    by_name::clearScreen();
    // Other executables get a cleared screen but no colour or message.
    if (!consoleExecutable(exeKey())) return;
    by_name::setColor(rt::nameText("VCOR_PADRAO"));
    by_name::clearScreen();
    MENS(kMsgStarting);
}

bool CONSISTE__PARAM_EXECUTAVEL__PODE_EXECUTAR(std::string_view /*buildLetter*/, std::string& param,
                                               std::string_view /*origemClasse*/, std::string_view /*platformLetter*/,
                                               std::string& rotinaExternaFlag) {
    RT_ROUTINE("CONSISTE__PARAM_EXECUTAVEL__PODE_EXECUTAR");
    // These outputs are emptied before any check, so a refusal leaves no value behind.
    // rotinaExternaFlag is always returned as "N".
    rt::setName("V_VUSU_DO_PARAMETRO", "");
    rt::setName("V_VCODIGUNIDA_DO_PARAMETRO", "");
    rt::setName("V_MODULO_P_EXECUTAR_ROTINA_EXTERNA", "");
    rt::setName("V_ROTEXT_K001_GRAVAR", "");
    rt::setName("V_EXECUCOES_NO_KORVO005", 0);
    rotinaExternaFlag = "N";
    const std::string exe8 = exeKey();
    // These executables skip the executables-table check and may always run.
    if (oneOf(exe8, {"ROVIVEZA", "KORVOFOL", "KORVOIEX", "KORVOFIS", "KORVOPRO"})) return true;
    // Other executables ask the executables table whether this parameter
    // may start them (it shows its own reason on a refusal).
    std::string tipo;
    const rt::Value ok =
        EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS("C", rt::nameText("V_ARQUIVO_EXECUTAVEL"), rt::Value(param), &tipo);
    // Only an explicit logical false refuses. A nil or other non-logical answer lets the
    // executable run.
    if (ok.isLogical() && !ok.logical()) {
        by_name::alerta("Executar o \"" + rt::nameText("V_ARQUIVO_EXECUTAVEL") + "\" pelo \"" + param +
                        "\", nao e permitido");
        return false;
    }
    return true;
}

void DADOS_SISTEMA_K_VERSAO(std::string_view /*W_ORIGEM*/) {
    RT_ROUTINE("DADOS_SISTEMA_K_VERSAO");
    rt::declareGlobal("V_VERSAO_DBF_POSTGRES_MYSQL", "");
    rt::declareGlobal("V_VERSAO_LINUX_OU_WINDOWS", "");
    rt::declareGlobal("V_DESCR_SERVIDOR_OU_ESTACAO", "");
}

void CONFERIR_ROTINAS_E_DADOS_DO_INICIO(std::string_view /*W_ORIGEM*/) {
    RT_ROUTINE("CONFERIR_ROTINAS_E_DADOS_DO_INICIO");
    // The launcher-started programs, the supervisor and the routine runner
    // have work here; this program only names the supervisor's exclusive
    // file (none of its roles is ever selected for ROVIVEZA).
    const bool launcherStart = rt::nameText("V_DE_ONDE_E_A_ORIGEM") == "C";
    // The start marker "I" is written only for launcher-started processes.
    if (launcherStart) ARQUIVOS__ANTIGO__ARQ_INICIO_FINAL_EXECUCAO("I");
    if ((rt::nameIsYes("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO") ||
         rt::nameIsYes("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005")) &&
        rt::routineExists("SUPEXT_CHAMADO_DA_ROTINA_EXTERNA")) {
        std::vector<rt::Value> args{rt::Value(rt::nameText("V_PARAM_RARUZIZU"))};
        rt::callRoutine("SUPEXT_CHAMADO_DA_ROTINA_EXTERNA", args);
    }
    if ((launcherStart || oneOf(exeKey(), {"KORVO001", "KORVO002", "KORVO003"})) &&
        rt::routineExists("SUPEXT_LIGA_SE_DESLIGADO"))
        rt::callRoutine("SUPEXT_LIGA_SE_DESLIGADO");
    // The path is built from the program folder, VCFGCFG, "cfgsup", the platform letter and
    // ".sys". With "/opt/k/" and a VCFGCFG of "cfg/", it is "/opt/k/cfg/cfgsupl.sys" on Linux.
    rt::setName("V__BACKGROUND_EXTERNO__DBF_EXCLUSIVO",
                programFolder() + rt::nameText("VCFGCFG") + "cfgsup" + (kLinux ? "l" : "w") + ".sys");
}

void ROTINAS_DO_INICIO_RARUZIZU_KORVOVEN_K_VERSAO(std::string_view W_ORIGEM, const rt::Value& W_PARAM_RARUZIZU) {
    RT_ROUTINE("ROTINAS_DO_INICIO_RARUZIZU_KORVOVEN_K_VERSAO");
    // Registered first so that any text evaluated during the rest of start-up can already call
    // MENS, MENSAGEM_NO_RODAPE and NUMERO_DA_VERSAO.
    registerStartupRoutines();
    rt::ScreenScope scope;
    scope.declare("W_FUNCAO_P_EXECUTAR", "");
    // What the shut-down and the error handler read first, then the
    // family-wide groups.
    globals::declareErrorAndConnectionState();
    globals::declare(globals::processIdentity());
    globals::declare(globals::processRole());
    globals::declare(globals::backgroundExecution());
    globals::declare(globals::backgroundSlots());
    globals::declare(globals::firstRunOfDay());
    globals::declare(globals::separators());

    // Who we are.
    const std::string param = W_PARAM_RARUZIZU.isString() ? rt::trimBlanks(W_PARAM_RARUZIZU.str()) : std::string();
    rt::setName("V_PARAM_RARUZIZU", param);
    const OrigemInfo info = INICIO_ATRIBUIR_VARIAVEIS(W_ORIGEM, param, kLinux);
    // Per the header, an unknown origin ends the program through the ordered shut-down. The alert
    // names the origin and this routine.
    if (!info.known) {
        by_name::alerta(std::string(kMsgUnknownOrigin) + "\"" + std::string(W_ORIGEM) + "\" " +
                        std::string(kRoutineName));
        by_name::finalizar();
    }
    // These names must be set before the configuration step, because exeKey and the role decision
    // read them.
    rt::setName("V_ARQUIVO_EXECUTAVEL", info.executavel);
    rt::setName("VUSU", info.vusu);
    rt::setName("V_DE_ONDE_E_A_ORIGEM", info.deOndeOrigem);
    if (info.entrarParaCriarIndices) rt::setName("V_ENTRAR_NO_SISTEMA_PARA_CRIAR_INDICES", "S");
    if (info.rotinasExternas) rt::setName("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "S");
    rt::setName("VLINUX", kLinux);
    // Set to "B", so NUMERO_DA_VERSAO answers kVersionBanco and the station editor's title shows
    // "Banco de Dados".
    rt::setName("V_DBF_OU_BD", "B");
    rt::setName("VLINUXBD", true);
    rt::setName("V_PID_ATUAL", static_cast<long long>(::getpid()));

    VARIAVEIS_INICIAIS__DEFINIR_E_CONFIGURAR(param);
    COMECAR_TELA_INICIAL_K_VERSAO();
    // Station settings are loaded before the first connection, which connects with them.
    KORVO_INI__DADOS_DO_KORVO_INI("I");
    // A database the station settings name but cannot reach ends the run
    // inside; the answer only says whether there was one to reach.
    CONECTAR_NO_INICIO_DO_SISTEMA_NA_DATABASE_DO_BD(rt::Value{}, param);
    std::string p = param;
    std::string rotinaExterna = "N";
    // Cleared after the role decision has consumed it, so later checks see no external-routines
    // start.
    rt::setName("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "N");
    // The may-run check happens only after a connection exists, since the executables table is
    // consulted. A refusal shuts the program down.
    if (!CONSISTE__PARAM_EXECUTAVEL__PODE_EXECUTAR(rt::nameText("V_DBF_OU_BD"), p, info.deOndeOrigem,
                                                   kLinux ? "L" : "W", rotinaExterna))
        by_name::finalizar();
    DADOS_SISTEMA_K_VERSAO(W_ORIGEM);
    CONFERIR_ROTINAS_E_DADOS_DO_INICIO(W_ORIGEM);
}

}  // namespace rvz
