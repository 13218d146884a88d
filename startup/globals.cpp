// Initial values of the family-wide global settings, one list per group.
#include "startup/globals.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "runtime/clock.h"
#include "runtime/names.h"
#include "startup/startup_sequence.h"

namespace rvz::globals {
namespace {

using rt::Value;

std::tm localNow() {
    const auto now = std::chrono::system_clock::to_time_t(rt::clock().now());
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

// Today as yyyymmdd and the time as hhmmss, by the program's clock.
std::string todayDigits() {
    // Each of the three clock helpers calls localNow itself and reads the clock afresh; tm_year
    // counts from 1900 and tm_mon from 0, so 5 March 2024 prints as "20240305".
    const std::tm tm = localNow();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string timeDigits() {
    const std::tm tm = localNow();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Same fields as timeDigits, colon-separated, e.g. "14:07:09"; familyState appends this form after
// todayDigits in V_LOGIN_USU.
std::string timeColons() {
    const std::tm tm = localNow();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Julian day of a civil date (proleptic Gregorian).
rt::Date julianOf(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    // year/month/day builds a civil date, and sys_days counts days from 1970-01-01, which is
    // Julian day 2440588.
    const sys_days days{year{y} / month{m} / day{d}};
    // Worked case: 2022-11-10 is 19306 days after the epoch, so the stored value is 19306 +
    // 2440588 = 2459894.
    return rt::Date{static_cast<std::int32_t>(days.time_since_epoch().count() + 2440588)};
}

Value emptyList() { return Value::array(); }

}  // namespace

// Each group function builds a fresh list of name/initial-value pairs, and nothing is declared
// until the list is passed to declare, so a caller may inspect or filter it first.
std::vector<Setting> errorAndConnectionState() {
    // V_DATA_HORA_INICIO_DO_ZAZARAV is stamped when this list is built, as yyyymmdd_hhmmss; every
    // connection handle starts at 0, the value CONECTAR_COM_KORVO_INI and MAIN treat as "no
    // connection".
    return {
        {"V__K_ERROR_SYS__PROPRIO__ATIVADO", "N"},
        {"V_ERROR_LOG__PODE_EXECUTAR_ERROR_SYS", "S"},
        {"V_ERROR_LOG__QTDE_VEZES_RECURSIVO", 0},
        {"V__MONITOR_DE_EXECUCAO__ALIAS", "MoniExec"},
        {"V_DATA_HORA_INICIO_DO_ZAZARAV", todayDigits() + "_" + timeDigits()},
        {"V_DE_ONDE_E_A_ORIGEM", " "},
        {"NCNN", 0},
        {"N_CNN_OUTRA_DATABASE", 0},
        {"N_CNN_RETAGUARDA", 0},
        {"N_CNN_DO_PDV", 0},
        {"N_CNN_LOCKS", 0},
        {"N_CNN_SITE_KORVO", 0},
        {"VTASK_ATUALIZACAO", 0},
        {"VIDLE_ATUALIZACAO", 0},
    };
}

// V_PID_ATUAL holds this process's id from getpid, widened to long long for the setting's value.
std::vector<Setting> processIdentity() {
    return {
        {"V_PARAM_RARUZIZU", ""},
        {"V_ARQUIVO_EXECUTAVEL", ""},
        {"VUSU", ""},
        {"VLINUX", false},
        {"VLINUXBD", true},
        {"V_DBF_OU_BD", "B"},
        {"W_DBF_BD", "B"},
        {"W_DOS_OU_WINDOWS", "D"},
        {"V_PID_ATUAL", static_cast<long long>(::getpid())},
        {"V_FAZ_ATUA", "N"},
        {"V_ENTRAR_NO_SISTEMA_PARA_CRIAR_INDICES", "N"},
        {"V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG", "N"},
        {"VSQLDRV_DBFCDX", "SQLDRV"},
        {"V_USAR_ARQ_IMP_EXP_DE_OUTRA_DATABASE", "N"},
        {"V_RET_DADOS_INDICES_DA_TABELA", "N"},
        {"W__NAO_SAIR_DO_SISTEMA_ESQUEMA__BD", "S"},
    };
}

// Function-local static: built once on first call and then shared by reference with every later
// caller.
const std::vector<std::string_view>& roleFlagNames() {
    static const std::vector<std::string_view> names = {
        "V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001",
        "V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005",
        "V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO",
        "V_EXECUTANDO_ROTINA_EXTERNA_DO_ZAZARAV",
        "V_EXECUTANDO_ROTINA_EXTERNA_DO_K_CONFIG",
        "V_PODE_EXECUTAR_ROTINAS_EXTENAS",
        "V__SUPEXT_PODE_ATIVAR_E_USAR",
        "V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR",
        "V__SUPERVISOR__SOCKET__PODE_ATIVAR_E_USAR",
        "V__BKG_RELOGIO_PODE_USAR",
    };
    return names;
}

std::vector<Setting> processRole() {
    std::vector<Setting> out;
    // Every role flag starts as "N", one setting per name in roleFlagNames and in the same order.
    for (const auto name : roleFlagNames()) out.push_back({name, "N"});
    return out;
}

// The external and internal supervisors each get their own interval, active flag, task and list
// entries; the two lists start as empty arrays built by emptyList.
std::vector<Setting> backgroundExecution() {
    return {
        // external supervisor
        {"V__BACKGROUND_EXTERNO__INTERVALO", 10},
        {"V__BACKGROUND_EXTERNO__ATIVO", "N"},
        {"V__BACKGROUND_EXTERNO__PID", 0},
        {"V__BACKGROUND_EXTERNO__TASK", 0},
        {"V__BKG__IDLE", 0},
        {"V__BACKGROUND_EXTERNO__AU90_RECNO", 0},
        {"V__BACKGROUND_EXTERNO__AU92_RECNO", 0},
        {"V__BACKGROUND_EXTERNO__ARRAY", emptyList()},
        {"V__BACKGROUND_EXTERNO__ROTINAS_A_EXECUTAR", emptyList()},
        {"V__BACKGROUND_EXTERNO__DBF_EXCLUSIVO", ""},
        {"V_BACKGROUND_TESTE", "N"},
        // internal supervisor
        {"V__BACKGROUND_INTERNO__INTERVALO", 15},
        {"V__BACKGROUND_INTERNO__ATIVO", "N"},
        {"VBKGRSUPINT", emptyList()},
        {"V__BKG__TASK", 0},
        {"V__SUP_INTERNA__COLUNAS", 17},
        {"V__BKG_SEQ", 1},
        {"VBKGRAVULPOSI", 0},
        // run monitor
        {"V__MONITOR_DE_EXECUCAO__ATIVAR", "N"},
        {"V_MONITOR_DE_EXECUCAO__SEGUNDOS", 0},
        // supervisor executables
        {"V__KORVO004__SUPERVISOR__WINDOWS", "dorvek6d.com"},
        {"V__KORVO004__SUPERVISOR__LINUX", "dorvek6b.com"},
    };
}

// The slot numbers run from 1 to 9 with no gaps.
std::vector<Setting> backgroundSlots() {
    return {
        {"VBKG_DECORRIDO", 1}, {"VBKG_REGRESSIV", 2}, {"VBKG_SUPER", 3},     {"VBKG_RELOGIO", 4},  {"VBKG_SOCKET", 5},
        {"VBKG_DBFLOCAL", 6},  {"VBKG_SUPEXT", 7},    {"VBKG_RASTROEXE", 8}, {"VBKG_K_CONFIG", 9},
    };
}

std::vector<Setting> firstRunOfDay() {
    return {
        {"V_PRIMEIRA_EXECUCAO_DO_DIA", "N"},
        // the standard-routine runner's last run: status, date, time
        {"V_EXECUTOU_O_KORVO005_S_N_NO_KCON_KWIN_KCOL", "A"},
        {"V_EXECUTOU_O_KORVO005_DATA_NO_KCON_KWIN_KCOL", rt::Date{}},
        {"V_EXECUTOU_O_KORVO005_HORA_NO_KCON_KWIN_KCOL", ""},
    };
}

std::vector<Setting> separators() {
    return {
        {"V_SEPARADOR_01", "/+\\-="},
        {"V_SEPARADOR_02", "=_-/\\"},
        {"V_SEPARADOR_03", "//-+="},
    };
}

// MAIN later sets V_SENHA_B_D, V_SENHA_ARQUIVOS_VERSOES_NO_SITE and V_SENHA_DO_ZIP again from this
// list, after the start-up sequence, so these are the values those three names end up holding.
std::vector<Setting> keysAndSite() {
    static constexpr std::string_view kSenhaSite = "Q rt#7&_Lm w p42";
    // The zip password is the site password followed by a fixed literal;
    // it is put together here, at run time, so it never stands whole in the
    // executable's text.
    std::string zip(kSenhaSite);
    zip += "8jV!w2Qe";
    return {
        {"V_SENHA_B_D", "plum_vexa_trowd"},
        {"V_SENHA_ARQUIVOS_VERSOES_NO_SITE", std::string(kSenhaSite)},
        {"V_SENHA_DO_ZIP", zip},
        {"V_ALFABETO", "ABCDEFGHIJKLMNOPQRSTUVXZYW"},
        // maker-site exchange: filled by the update subsystem when it is used
        {"V__SITE_KORVO__TIPO_DO__BD", ""},
        {"V__SITE_KORVO__IP_BANCO__DADOS", ""},
        {"V__SITE_KORVO__USER_ROOT__BD", ""},
        {"V__SITE_KORVO__SENHA_ROOT__BD", ""},
        {"V__SITE_KORVO__DATABASE__BD", ""},
        // FTP host and account of the maker site (blank: the site database's)
        {"V__SITE_KORVO__HOST_FTP", ""},
        {"V__SITE_KORVO__USUARIO_FTP", ""},
        {"V_SENHA_SITE_KORVO", ""},
        {"V_CRIPTOGRAFIA_SENHA_SITE_KORVO", "plum_vexa_trowd"},
        {"V_DIRETORIO_NO_SITE", ""},
        {"V_DIRETORIO_NOVO_NO_SITE", ""},
        {"V_DIRETORIO_02_NO_SITE", ""},
        {"V_DIRETORIO_VERSOES_SITE", ""},
        {"V_SEPARADOR_CAMPO_NOVO_SITE", "|"},
        {"V_FINAL_LINHA_NOVO_SITE", "\r\n"},
    };
}

// The separator chosen here is appended to every folder name, so each path ends with it.
std::vector<Setting> versionAndFolders(bool linux) {
    const std::string s = linux ? "/" : "\\";
    const std::string tmp = "tmp" + s, relat = "relat" + s, backup = "backup" + s, xml = "xml" + s;
    // With linux true, tmp is "tmp/", config is "tmp/cfg/", and the VCFG* entries below become,
    // for example, "tmp/cfg.sys/" and "tmp/cfg/cfg.sys/".
    const std::string config = tmp + "cfg" + s;
    const std::string sys = "cfg.sys" + s;
    // The version is read once and used for all three version settings, so they always agree.
    const std::string version = NUMERO_DA_VERSAO("");
    return {
        {"VBARRALINUX", s},
        {"VTMP", tmp},
        {"VRELAT", relat},
        {"VBACKUP", backup},
        {"VXML", xml},
        {"VCONFIG", config},
        {"VCFGTMP", tmp + sys},
        {"VCFGCFG", config + sys},
        {"VCFGBKP", backup + sys},
        {"VCFGXML", xml + sys},
        {"VDBF", ""},
        {"VNTX", ""},
        {"VRDDCDX", false},
        {"V_DEFINE_VERSAO", version},
        {"WVVERSAO", version},
        // build stamp of this executable
        {"V_DATA_COMPILACAO", julianOf(2022, 11, 10)},
        {"V_HORA_COMPILACAO", std::string(kBuildTime)},
        {"V_VERSAO_COMPILACAO", version},
        {"V_LINUX_OU_DOS_OU_WINDOWS", linux ? "L" : "D"},
    };
}

// V_TEMPO_PADRAO_ALERTA is 2 for a silent process and 180 otherwise.
std::vector<Setting> messageBoxes(bool silentProcess) {
    return {
        {"V_CORES_PADRAO_ALERTA", "I/G+,W+/B"},
        {"V_TEMPO_PADRAO_ALERTA", silentProcess ? 2 : 180},
    };
}

// Each row is {character code, text, class}: "L" for lower case, "U" for upper case and "N" for
// the rest.
rt::Value asciiTable() {
    rt::Array rows;
    auto row = [&rows](int code, std::string text, const char* cls) {
        rows.push_back(rt::arr({code, std::move(text), cls}));
    };
    for (int c = 'a'; c <= 'z'; ++c) row(c, std::string(1, static_cast<char>(c)), "L");
    for (int c = 'A'; c <= 'Z'; ++c) row(c, std::string(1, static_cast<char>(c)), "U");
    for (int c = '0'; c <= '9'; ++c) row(c, std::string(1, static_cast<char>(c)), "N");
    // F2 to F12 take codes 111 + f, so F2 is 113 and F12 is 123; with 26 + 26 + 10 letters and
    // digits that makes 73 rows.
    for (int f = 2; f <= 12; ++f) row(111 + f, "F" + std::to_string(f), "N");
    return Value::array(std::move(rows));
}

// V_LOGIN_USU reads VUSU when this list is built, so its value depends on whether VUSU was
// declared and filled beforehand.
std::vector<Setting> familyState() {
    // VGLOBAL starts as an array of 130 slots, each holding a default-constructed value.
    rt::Array slots(130);
    return {
        {"V_ENTER", "\r\n"},
        {"V_SEPARADOR", " = "},
        {"V_TECLAS_RESERVADAS", "ORCTU"},
        {"AUTPLI", false},
        {"W_SEQ_DE_MENSAGEM", 1},
        {"WINDEXAR", "N"},
        {"WSEQUE", 1},
        {"WPAR_IMET", 1},
        {"WCODIGESTAB", "  "},
        {"VCODIGUNIDA", "  "},
        {"V_LOGIN_USU", rt::nameText("VUSU") + todayDigits() + timeColons()},
        {"VGLOBAL", Value::array(std::move(slots))},
        {"W_TINOFISC", 36},
        {"WALMOXA", 20},
        {"V_SOFT_SEEK_ON", true},
        {"V_SOFT_SEEK_OFF", false},
        {"V_ASCII", asciiTable()},
        {"V_ZERO", 0},
        {"VCOR_PADRAO", "W+/G"},
        {"VCOR_MENU", "W/B+"},
        {"VCOR_FMENU", "W+/GR"},
        {"VCOR_STATUS", "W+/R"},
    };
}

std::vector<Setting> stationSettings() {
    static constexpr std::string_view names[] = {
        "V_KORVO_INI_TIPO_BD",
        "V_KORVO_INI_USER_ROOT_BD",
        "V_KORVO_INI_SENHA_ROOT_BD",
        "V_KORVO_INI_DATABASE_BD",
        "V_KORVO_INI_IP_BANCO_DADOS",
        "V_KORVO_INI_DIRETORIO",
        "V_KORVO_INI_SERVIDOR_OU_ESTACAO",
        "V_KORVO_INI_IP_SERVIDOR",
        "V_KORVO_INI_LETRAMAPEAMENTO",
        "V_KORVO_INI_COMPARTILHAMENTO",
        "V_KORVO_INI_DIR_SERVIDOR",
        "V_KORVO_INI_MANTERMAPEAMENTO",
        "V_KORVO_INI_ATUALIZACAOAUTOMATICAMANUAL",
        "V_KORVO_INI_ATUAL_RARUZIZU",
        "V_KORVO_INI_NOME_DO_PC",
        "V_KORVO_INI_CODIGO_ESTACAO",
        "V_KORVO_INI_TEM_ACESSO_SITE_KORVO",
        "V_KORVO_INI_GATEWAY",
        "V_KORVO_INI_IP_DO_PC_SE_FIXO",
        "V_KORVO_INI_PC_LINUX_OU_WINDOWS",
        "V_KORVO_INI_IP_PC_LOCAL",
        "V_KORVO_INI_ROTA_LINUX",
        "V_KORVO_INI_CODIGO_DO_PC",
    };
    std::vector<Setting> out;
    // All 23 station settings start empty; CONECTAR_COM_KORVO_INI reads five of them (type, user,
    // password, database, host).
    for (const auto n : names) out.push_back({n, ""});
    return out;
}

// Declares every setting in list order, each by name with its initial value.
void declare(const std::vector<Setting>& group) {
    for (const auto& s : group) rt::declareGlobal(s.name, s.value);
}

// Only the error-and-connection group has a shortcut like this one; callers declare every other
// group through declare.
void declareErrorAndConnectionState() { declare(errorAndConnectionState()); }

}  // namespace rvz::globals
