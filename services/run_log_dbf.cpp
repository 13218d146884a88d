/*
 * Keeps a per-day table of program runs for the numbered KORVO executables, plus a lock file per
 * program. Every file name derives from the executable's number through
 * ARQUIVOS__FORA_G_ABREAR__DADOS_POR_ARQUIVO. The GRAVAR routine creates the day table and its
 * three indexes when missing, then appends an open row "A" with start date, time and pid.
 * FINALIZAR later finds that row by executable and pid and marks it "F" with the end time.
 * TRAVAR_DO_EXECUTAVEL holds the lock file open exclusively in an area aliased KORT plus the
 * number, for as long as that area stays open.
 */
#include "services/run_log_dbf.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/rdd.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/commands.h"
#include "services/files.h"
#include "services/processes.h"

namespace rvz {
namespace {

constexpr std::string_view kDriver = "DBFNTX";
constexpr std::string_view kAliasDia = "UMPORDIA";
// Program numbers 1 to 105 map to file numbers 201 to 305 by adding kFileOffset.
constexpr int kFirstExecutable = 1, kLastExecutable = 105, kFileOffset = 200;
constexpr std::string_view kAberta = "A", kFinalizada = "F";

struct Tag {
    const char* name;
    const char* key;
};
// Each tag is built into its own index file, paired by position with RunLogFiles::indexFiles.
constexpr std::array<Tag, 3> kTags = {{{"001", "executavel+NrodoPid"},
                                       {"002", "executavel+dtos(DataInicio)+HoraInicio"},
                                       {"003", "dtos(DataInicio)+HoraInicio"}}};

rt::Value dayLogStructure() {
    // Each field is {name, type, width, decimals}; HORAINICIO and HORAFINAL hold six characters,
    // the time without colons.
    auto f = [](const char* n, const char* t, int w) { return rt::arr({n, t, w, 0}); };
    return rt::arr({f("SITUACAO", "C", 1), f("DATAINICIO", "D", 8), f("HORAINICIO", "C", 6), f("NRODOPID", "C", 12),
                    f("EXECUTAVEL", "C", 30), f("NOMCOMPARQ", "C", 90), f("DATAFINAL", "D", 8),
                    f("HORAFINAL", "C", 6)});
}

// 201 ... 305 for korvo001 ... korvo105; nullopt for any other program.
std::optional<int> fileNumber(std::string_view executable) {
    // Only the first eight characters count, and there must be eight. "korvo042.exe" gives
    // "KORVO042", number 42, file 242, while "KORVO000", "KORVO1" and "KORVO10A" give nullopt.
    const std::string key = rt::UPPER(rt::trimBlanks(executable)).substr(0, 8);
    if (key.size() != 8 || key.compare(0, 5, "KORVO") != 0) return std::nullopt;
    int n = 0;
    for (char c : key.substr(5)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < kFirstExecutable || n > kLastExecutable) return std::nullopt;
    return n + kFileOffset;
}

std::string runningExecutable() { return rt::trimBlanks(rt::nameText("V_ARQUIVO_EXECUTAVEL")); }
std::string pidText() { return std::to_string(PROCESSOS__ID__OBTER_O_ATUAL()); }
// The colons are removed, so a time text such as 14:05:09 becomes 140509 and fits the
// six-character hour fields.
std::string hhmmss() { return rt::STRTRAN(rt::timeText(), ":", ""); }

// Opens a file of this log in a new area; a sharing conflict answers false
// instead of reaching the error handler (another process holds the file).
bool openQuietly(const std::string& path, std::string_view alias, bool shared) {
    rt::OpenInfo info;
    info.name = path;
    info.alias = std::string(alias);
    info.shared = shared;
    info.driver = std::string(kDriver);
    // A free area is taken, so areas the caller already has open are not reused.
    info.area = rt::workAreas().freeArea();
    bool opened = false;
    // Errors raised by the open are caught by rt::protect; either an error or a false answer from
    // use counts as failure.
    const std::optional<rt::Error> err = rt::protect([&] { opened = rt::workAreas().use(info); });
    return opened && !err;
}

void makeFolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return;
    std::error_code ec;
    // Errors go to ec and are ignored; a path with no '/' creates no folder.
    std::filesystem::create_directories(path.substr(0, slash), ec);
}

// Creates the day log with its three index files when it is missing.
bool ensureDayLog(const RunLogFiles& files) {
    // An existing day table is taken as complete; its index files are not checked.
    if (fileExists(files.dayLog)) return true;
    makeFolderOf(files.dayLog);
    rt::AreaSelect keep(rt::workAreas().current());
    if (!rt::dbCreate(files.dayLog, dayLogStructure(), kDriver)) return false;
    // The table is opened exclusively to build the indexes and closed afterwards; later writers
    // open it shared.
    if (!openQuietly(files.dayLog, kAliasDia, false)) return false;
    rt::WorkArea* w = rt::currentArea();
    bool ok = w != nullptr;
    for (std::size_t i = 0; ok && i < kTags.size(); ++i) {
        rt::OrderCreateInfo order;
        // indexFiles must hold one path per tag, as DADOS_POR_ARQUIVO fills it.
        order.bag = files.indexFiles[i];
        order.tag = kTags[i].name;
        order.keyText = kTags[i].key;
        ok = w->orderCreate(order);
    }
    // The table is closed even when an index failed; the answer reports the failure.
    rt::workAreas().closeAlias(kAliasDia);
    return ok;
}

// Opens the day log shared with its indexes; the caller closes kAliasDia.
bool openDayLog(const RunLogFiles& files) {
    if (!fileExists(files.dayLog) || !openQuietly(files.dayLog, kAliasDia, true)) return false;
    rt::WorkArea* w = rt::currentArea();
    for (const std::string& index : files.indexFiles)
        if (fileExists(index)) w->orderListAdd(index);
    return true;
}

void retiredAlert(const char* text) {
    // Nothing is shown when no ALERTA routine is registered.
    if (!rt::routineExists("ALERTA")) return;
    std::array<rt::Value, 1> a{text};
    rt::callRoutine("ALERTA", a);
}

}  // namespace

bool ARQUIVOS__FORA_G_ABREAR__DADOS_POR_ARQUIVO(std::string_view executable, RunLogFiles& files, const rt::Date& day) {
    const std::optional<int> n = fileNumber(executable);
    if (!n) return false;
    const std::string folder = rt::nameText("VCFGCFG");
    const std::string number = std::to_string(*n);
    // VCFGCFG is joined with no separator added, so it must end with one. For korvo042 the names
    // are kord242_<yyyymmdd>.dbf, index files kord242_<yyyymmdd>_001.ifn to _003.ifn and lock file
    // kort242.sys. An empty day means today.
    const std::string base = folder + "kord" + number + "_" + rt::DTOS(day.empty() ? rt::today() : day);
    files.dayLog = base + ".dbf";
    files.indexFiles.clear();
    for (const Tag& t : kTags) files.indexFiles.push_back(base + "_" + t.name + ".ifn");
    files.lockFile = folder + "kort" + number + ".sys";
    return true;
}

bool ARQUIVOS__DBF_LOCAL__CALCULAR_DADOS(RunLogFiles& files) {
    return ARQUIVOS__FORA_G_ABREAR__DADOS_POR_ARQUIVO(runningExecutable(), files);
}

bool ARQUIVOS__FORA_G_ABREAR__TRAVAR_DO_EXECUTAVEL(std::string_view executable) {
    RT_ROUTINE("ARQUIVOS__FORA_G_ABREAR__TRAVAR_DO_EXECUTAVEL");
    const std::string exe = executable.empty() ? runningExecutable() : rt::trimBlanks(executable);
    RunLogFiles files;
    if (!ARQUIVOS__FORA_G_ABREAR__DADOS_POR_ARQUIVO(exe, files)) return false;
    // The number exists here because DADOS_POR_ARQUIVO succeeded for the same name.
    const std::string alias = "KORT" + std::to_string(*fileNumber(exe));
    // An area already open under this alias means this process holds the lock already.
    if (rt::workAreas().byAlias(alias)) return true;  // this process holds it already
    rt::AreaSelect keep(rt::workAreas().current());
    if (!fileExists(files.lockFile)) {
        makeFolderOf(files.lockFile);
        if (!rt::dbCreate(files.lockFile, rt::arr({rt::arr({"CAMPO01", "C", 80, 0})}), kDriver)) return false;
    }
    // The file is opened exclusively, so while another process keeps it open this fails and the
    // answer is false. The area is left open, which keeps the lock.
    if (!openQuietly(files.lockFile, alias, false)) return false;
    // A new lock file gets its single row; later runs overwrite that row with executable, pid,
    // date and time.
    if (rt::lastRec() == 0) rt::dbAppend();
    rt::dbGoTop();
    rt::fieldPutByName("CAMPO01", rt::Value(exe + " " + pidText() + " " + rt::DTOS(rt::today()) + " " + hhmmss()));
    rt::dbCommit();
    return true;
}

bool ARQUIVOS__DBF__UM_POR_DIA__GRAVAR() {
    RT_ROUTINE("ARQUIVOS__DBF__UM_POR_DIA__GRAVAR");
    RunLogFiles files;
    if (!ARQUIVOS__DBF_LOCAL__CALCULAR_DADOS(files) || !ensureDayLog(files)) return false;
    rt::AreaSelect keep(rt::workAreas().current());
    if (!openDayLog(files)) return false;
    // A failed append writes nothing, but the table is still closed.
    const bool ok = rt::dbAppend();
    if (ok) {
        rt::fieldPutByName("SITUACAO", rt::Value(std::string(kAberta)));
        rt::fieldPutByName("DATAINICIO", rt::Value(rt::today()));
        rt::fieldPutByName("HORAINICIO", rt::Value(hhmmss()));
        rt::fieldPutByName("NRODOPID", rt::Value(pidText()));
        rt::fieldPutByName("EXECUTAVEL", rt::Value(runningExecutable()));
        rt::fieldPutByName("NOMCOMPARQ", rt::Value(MYRUN__PATH_CAMINHO_DO_ARQUIVO() + runningExecutable()));
        rt::dbCommit();
        rt::dbUnlock();
    }
    rt::workAreas().closeAlias(kAliasDia);
    return ok;
}

bool ARQUIVOS__DBF__UM_POR_DIA__FINALIZAR() {
    RT_ROUTINE("ARQUIVOS__DBF__UM_POR_DIA__FINALIZAR");
    const std::string exe = rt::UPPER(runningExecutable());
    const std::string pid = pidText();
    // The run may have started on an earlier day than it ends.
    std::vector<rt::Date> days{rt::today()};
    const std::string started = rt::nameText("V_DATA_HORA_INICIO_DO_ZAZARAV");
    // Only the first eight characters are read, as a yyyymmdd date; a shorter or unreadable text
    // leaves only today.
    if (started.size() >= 8 && !rt::STOD(started.substr(0, 8)).empty() && rt::STOD(started.substr(0, 8)) != rt::today())
        days.insert(days.begin(), rt::STOD(started.substr(0, 8)));
    rt::AreaSelect keep(rt::workAreas().current());
    for (const rt::Date& day : days) {
        RunLogFiles files;
        if (!ARQUIVOS__FORA_G_ABREAR__DADOS_POR_ARQUIVO(exe, files, day) || !openDayLog(files)) continue;
        std::int64_t open = 0;
        // Every row is scanned; when several open rows match, the last one in scan order is the
        // one closed.
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) {
            const auto text = [](std::string_view f) { return rt::trimBlanks(rt::fieldGetByName(f).str()); };
            if (rt::UPPER(text("EXECUTAVEL")) == exe && text("NRODOPID") == pid && text("SITUACAO") == kAberta)
                open = rt::recNo();
        }
        bool closed = false;
        // A row that cannot be located or locked stays open, and the next day in the list is
        // tried.
        if (open > 0 && rt::dbGoTo(open) && rt::dbRLock()) {
            rt::fieldPutByName("DATAFINAL", rt::Value(rt::today()));
            rt::fieldPutByName("HORAFINAL", rt::Value(hhmmss()));
            rt::fieldPutByName("SITUACAO", rt::Value(std::string(kFinalizada)));
            rt::dbCommit();
            rt::dbUnlock();
            closed = true;
        }
        rt::workAreas().closeAlias(kAliasDia);
        // Stops at the first day that closed a row; the answer is false when none did.
        if (closed) return true;
    }
    return false;
}

// The retired routines only raise an alert. Their answers differ: false here, true for
// INICIO_FINAL_DA_EXECUCAO and false for the socket one.
bool ARQUIVOS__DBF__UM_POR_DIA__CRIAR_GRAVAR() {
    retiredAlert("desativado");
    return false;
}
bool ARQUIVOS__DBF_LOCAL__INICIO_FINAL_DA_EXECUCAO() {
    retiredAlert("dbflocal");
    return true;
}
bool ARQUIVOS__DBF_LOCAL__INICIO_FINAL__SOCKET() {
    retiredAlert("dbflocal");
    return false;
}

}  // namespace rvz
