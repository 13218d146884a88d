/*
 * Lists, checks and ends processes by reading /proc directly, and keeps single-instance locks with
 * flock. readProcess parses one /proc/<pid> entry into a ProcessRow holding the upper-cased
 * program name, pid, parent pid and owner name. readProcessList walks the numeric entries of /proc
 * into such rows, which the PROCESSOS__ID__ routines filter, search or signal. Pids arrive as
 * run-time values that may be numbers or digit texts and are read through pidOf. Ending a process
 * sends SIGTERM; the timed control polls a pid until it is gone or its limit passes.
 * registerProcessRoutines exposes all of this under several names and writes outputs back into
 * argument slots.
 */
#include "services/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "services/alerta.h"

namespace rvz {
namespace {

constexpr std::string_view kSemFiltro = "Nao Foi Selecionado Todos e nem o Campo 01 e o Campo 02";

// Trims blanks, tabs, CR and LF at both ends; text made only of these gives "".
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// The pid of a value: a number, or a text of digits.  0 when neither.
std::int64_t pidOf(const rt::Value& v) {
    if (v.isNumber()) return v.toInt();
    if (v.isString()) {
        const std::string t = trim(v.str());
        // Only plain digits, at most 18 of them, so stoll cannot overflow. A sign, an inner blank
        // or "12a" gives 0.
        if (t.empty() || t.size() > 18 || !std::all_of(t.begin(), t.end(), ::isdigit)) return 0;
        return std::stoll(t);
    }
    return 0;
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    // Reads until end of stream rather than by file size, which also works for /proc files.
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

std::string userName(uid_t uid) {
    static std::map<uid_t, std::string> cache;
    // Names are cached per uid for the life of the process, so a later rename of an account is not
    // seen.
    if (auto it = cache.find(uid); it != cache.end()) return it->second;
    std::string name;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 when there is no fixed limit; a 16384-byte buffer is used then.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) name = found->pw_name;
    else name = std::to_string(uid);
    return cache[uid] = rt::UPPER(name);
}

// One process from /proc/<pid>; false when it vanished meanwhile.
bool readProcess(std::int64_t pid, ProcessRow& row) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string stat;
    if (!readFile(dir + "/stat", stat)) return false;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so
    // it ends at the last ")".
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    // State and parent pid follow the last ")"; if parsing fails, ppid stays 0.
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    std::int64_t ppid = 0;
    rest >> state >> ppid;

    std::string cmdline;
    readFile(dir + "/cmdline", cmdline);
    // A missing cmdline leaves it empty. The NUL separators between arguments become blanks:
    // "/usr/bin/foo\0-x\0" becomes "/usr/bin/foo -x ".
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    // Kernel threads have no command line: shown as "[comm]" like other tools do.
    const std::string command = trim(cmdline).empty() ? "[" + comm + "]" : cmdline;

    struct stat st {};
    // stat of the directory gives the owning uid; failure means the process vanished between the
    // reads.
    if (::stat(dir.c_str(), &st) != 0) return false;
    row.name = rt::UPPER(programNameFromCommand(command));
    row.pid = pid;
    row.ppid = ppid;
    row.user = userName(st.st_uid);
    // No domain exists here, so it is always empty.
    row.domain.clear();
    return true;
}

bool alive(std::int64_t pid) {
    if (pid <= 0) return false;
    ProcessRow row;
    if (!readProcess(pid, row)) return false;
    // A zombie has ended; only its parent's wait is missing.
    std::string stat;
    if (readFile("/proc/" + std::to_string(pid) + "/stat", stat)) {
        const auto close = stat.rfind(')');
        // The state letter sits two characters after the last ")" (a blank, then the letter), so a
        // stat of "1 (a) Z 0" counts as not alive.
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return false;
    }
    return true;
}

bool terminate(std::int64_t pid) {
    // Never 0 or negative (process groups, every process) and never ourselves.
    if (pid <= 0 || pid == static_cast<std::int64_t>(::getpid())) return false;
    // True only means the signal was delivered, not that the process has ended.
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

std::string pad10(std::int64_t n) {
    std::string s = std::to_string(n);
    // Zero-pads to 10 digits so pids compare as fixed-width text: 42 gives "0000000042". Longer
    // numbers stay as they are.
    return s.size() < 10 ? std::string(10 - s.size(), '0') + s : s;
}

}  // namespace

std::string programNameFromCommand(std::string_view command) {
    std::string s = trim(command);
    // Brackets are removed anywhere, so "[kthreadd]" gives "kthreadd".
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '[' || c == ']'; }), s.end());
    s = trim(s);
    if (s.rfind("./", 0) == 0) s.erase(0, 2);
    // The command is cut at the first blank before the last slash is sought, so " ./bin/korvo005
    // -x" gives "korvo005". A path holding a blank is cut inside the path.
    if (const auto blank = s.find(' '); blank != std::string::npos) s.erase(blank);
    if (const auto slash = s.rfind('/'); slash != std::string::npos) s.erase(0, slash + 1);
    return s;
}

// Codes: 2 when /proc cannot be opened, 3 when no process could be read, else 0, even when the
// name filter matched nothing. Rows are appended after any already in the vector, and the filter
// must equal the upper-cased program name.
int readProcessList(std::vector<ProcessRow>& rows, std::string_view onlyName) {
    DIR* d = ::opendir("/proc");
    if (!d) return 2;
    const std::string want = rt::UPPER(std::string(onlyName));
    bool any = false;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        // Only numeric entries are processes; entries such as "self" are skipped.
        if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
        ProcessRow row;
        // A process that ends during the walk is skipped.
        if (!readProcess(std::stoll(n), row)) continue;
        any = true;
        if (!want.empty() && row.name != want) continue;
        rows.push_back(std::move(row));
    }
    ::closedir(d);
    return any ? 0 : 3;
}

rt::Value processRowValue(const ProcessRow& row) {
    // Array layout {name, pid, ppid, user, domain}; PID_ESTA_ATIVO reads the pid at index 1 and
    // the name at index 0.
    return rt::arr({row.name, rt::Value::integer(row.pid), rt::Value::integer(row.ppid), row.user, row.domain});
}

int C_PROCESSO_LISTA_ATIVOS(rt::Value& array, const rt::Value& name) {
    // Code 1 when the output is not an array; found rows are appended to the caller's array.
    if (!array.isArray()) return 1;
    std::vector<ProcessRow> rows;
    const int code = readProcessList(rows, name.isString() ? trim(name.str()) : std::string());
    for (const auto& r : rows) array.arr()->push_back(processRowValue(r));
    return code;
}

rt::Value PROCESSOS__ID__PROCESSOS_ATIVOS(std::string_view all, const rt::Value& exe1, const rt::Value& len1,
                                          rt::Value* count1, const rt::Value& exe2, const rt::Value& len2,
                                          rt::Value* count2) {
    RT_ROUTINE("PROCESSOS__ID__PROCESSOS_ATIVOS");
    // "T" lists every process. Otherwise a filter with a positive length keeps its first len
    // characters and matches names that start with them, while a filter without one must equal the
    // whole name. Exe1 "korvo" with len 3 matches both "KORVO001" and "KORPS".
    const bool everything = rt::UPPER(trim(all)) == "T";
    auto filter = [](const rt::Value& exe, const rt::Value& len) {
        std::string f = exe.isString() ? rt::UPPER(trim(exe.str())) : std::string();
        const std::int64_t n = len.isNumber() ? len.toInt() : 0;
        if (n > 0 && static_cast<std::size_t>(n) < f.size()) f.resize(static_cast<std::size_t>(n));
        return std::pair{f, n > 0};
    };
    const auto [f1, prefix1] = filter(exe1, len1);
    const auto [f2, prefix2] = filter(exe2, len2);
    // The counts are set to 0 first, so the early return below leaves them at zero.
    if (count1) *count1 = 0;
    if (count2) *count2 = 0;
    rt::Value result = rt::Value::array();
    // With no filter and no "T", an alert is shown and an empty array is answered.
    if (!everything && f1.empty() && f2.empty()) {
        // Through the registry when the program registered it, so a caller
        // that replaced the alert (silent runs) is honoured.
        if (rt::routineExists("ALERTA")) {
            std::vector<rt::Value> a{std::string(kSemFiltro)};
            rt::callRoutine("ALERTA", a);
        } else {
            ALERTA(kSemFiltro);
        }
        return result;
    }
    std::vector<ProcessRow> rows;
    readProcessList(rows);  // a failed list is an empty list
    std::int64_t n1 = 0, n2 = 0;
    auto matches = [](const std::string& name, const std::string& f, bool prefix) {
        if (f.empty()) return false;
        return prefix ? name.rfind(f, 0) == 0 : name == f;
    };
    for (const auto& r : rows) {
        const std::string name = rt::UPPER(r.name);
        const bool m1 = matches(name, f1, prefix1);
        const bool m2 = matches(name, f2, prefix2);
        // A process that matches both filters counts in both counts but is listed once; with "T"
        // the counts still count only filter matches.
        n1 += m1;
        n2 += m2;
        if (everything || m1 || m2) result.arr()->push_back(processRowValue(r));
    }
    if (count1) *count1 = rt::Value::integer(n1);
    if (count2) *count2 = rt::Value::integer(n2);
    return result;
}

bool PROCESSOS__ID__PID_ESTA_ATIVO(const rt::Value& pid, rt::Value* list, std::string* executable) {
    // A non-empty array passed in is searched as given. An empty or missing one is filled from
    // /proc and written back through list.
    rt::Value rows = list && list->isArray() && list->size() > 0 ? *list : rt::Value::array();
    if (rows.size() == 0) {
        std::vector<ProcessRow> all;
        readProcessList(all);
        for (const auto& r : all) rows.arr()->push_back(processRowValue(r));
    }
    // Both sides are compared as padded text, so a pid given as "00042" or as 42 finds the row
    // with pid 42. A non-numeric pid becomes 0.
    const std::string want = pad10(pidOf(pid));
    bool found = false;
    std::string exe;
    for (const auto& r : *rows.arr()) {
        if (pad10(pidOf(r.at(1))) == want) {
            found = true;
            exe = rt::UPPER(r.at(0).str());
            break;
        }
    }
    if (executable) *executable = exe;
    if (list) *list = rows;
    return found;
}

std::int64_t PROCESSOS__ID__OBTER_O_ATUAL() { return static_cast<std::int64_t>(::getpid()); }

std::int64_t PROCESSOS__ID__OBTER_PROCESSO_PAI() {
    ProcessRow row;
    // Answers 0 when this process's own /proc entry cannot be read.
    return readProcess(PROCESSOS__ID__OBTER_O_ATUAL(), row) ? row.ppid : 0;
}

bool PROCESSOS__ID__MATAR_PROCESSO(const rt::Value& pid) { return terminate(pidOf(pid)); }

int PROCESSOS__ID__SE_RODANDO_FINALIZA_EXECUTAVEIS(std::string_view action, const rt::Value& names) {
    RT_ROUTINE("PROCESSOS__ID__SE_RODANDO_FINALIZA_EXECUTAVEIS");
    std::vector<std::string> wanted;
    const std::string a = rt::UPPER(trim(action));
    // "T" raises a run-time error, and answers 0 if raise returns.
    if (a == "T") {
        rt::Error e;
        e.genCode = rt::gencode::NoFunc;
        e.subSystem = "RVZ";
        e.operation = "PROCESSOS__ID__SE_RODANDO_FINALIZA_EXECUTAVEIS";
        e.description = "Acao \"T\" nao disponivel neste programa (sem tabela de executaveis)";
        rt::raise(std::move(e));
        return 0;
    } else if (a == "A" && names.isArray()) {
        for (const auto& n : *names.arr())
            if (n.isString() && !trim(n.str()).empty()) wanted.push_back(rt::UPPER(trim(n.str())));
    } else if (a == "E" && names.isString() && !trim(names.str()).empty()) {
        wanted.push_back(rt::UPPER(trim(names.str())));
    }
    // Any other action, or no usable name, ends nothing.
    if (wanted.empty()) return 0;
    std::vector<ProcessRow> rows;
    readProcessList(rows);
    int ended = 0;
    for (const auto& r : rows) {
        // The match is a substring of the upper-cased program name, so "KORVO" ends KORVO001 and
        // KORVO002 alike. This process can also match, but terminate refuses its own pid.
        const bool hit = std::any_of(wanted.begin(), wanted.end(),
                                     [&](const std::string& w) { return r.name.find(w) != std::string::npos; });
        if (hit && terminate(r.pid)) ++ended;
    }
    // Counts only the processes that accepted the signal.
    return ended;
}

bool PROCESSOS__ID__PID_CONFERE_POR_TEMPO(const rt::Value& pid, double elapsed, double limit, std::string* reason) {
    const std::int64_t p = pidOf(pid);
    // Answers true when waiting can stop: with reason "F" when the pid is gone, or with "T" when
    // it was signalled after running over time.
    if (!alive(p)) {
        // Gone already: nothing to end.  The pid is not signalled, since it
        // may belong to an unrelated process by now.
        if (reason) *reason = "F";
        return true;
    }
    // Strictly greater: an elapsed time equal to the limit keeps waiting.
    if (elapsed > limit) {
        if (reason) *reason = "T";
        // A process that may not be signalled is still running: not ended.
        return terminate(p);
    }
    return false;
}

bool PROCESSOS__ID__PID_CONTROLE_POR_TEMPO(const rt::Value& pid, double limit, std::string* reason, double interval) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    // The poll interval is at least 50 ms, so zero or negative intervals do not spin.
    const auto pause = std::chrono::duration<double>(std::max(interval, 0.05));
    for (;;) {
        // Sleeps before each check. With limit 2 and interval 0.5 the checks fall near 0.5, 1.0,
        // 1.5 and 2.0, and the one near 2.5 sends the signal; if sending fails, the answer is
        // false.
        std::this_thread::sleep_for(pause);
        const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        if (PROCESSOS__ID__PID_CONFERE_POR_TEMPO(pid, elapsed, limit, reason)) return true;
        if (elapsed > limit) return false;  // over time but could not be ended
    }
}

std::string runningLockFolder() {
    // Lock folder: RVZ_LOCK_DIR, else XDG_RUNTIME_DIR, else /tmp. An empty variable counts as
    // unset.
    for (const char* var : {"RVZ_LOCK_DIR", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return "/tmp";
}

bool ISEXERUNNING(std::string_view name) {
    // Descriptors stay open for the life of the process, like the handle of
    // a named mutex: the lock is released only when the process ends.
    static std::map<std::string, int> held;
    std::string key;
    // Only letters, digits, "_", "-" and "." are kept, and leading dots are dropped, so the key
    // never holds a slash: "../Korvo 1" gives "KORVO1".
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') key += c;
    while (!key.empty() && key.front() == '.') key.erase(0, 1);
    if (key.empty()) key = "_";
    key = rt::UPPER(key);
    // A key this process already locks answers true, since the program counts as running.
    if (held.count(key)) return true;
    const std::string path = runningLockFolder() + "/rvz_" + key + ".lck";
    // O_NOFOLLOW refuses a symbolic link at the path. A failed open answers false, so without a
    // usable lock folder every instance counts as not running.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Non-blocking, so this never waits: a lock held by another process answers true.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return true;
    }
    held[key] = fd;
    // The first holder answers false: no other instance is running.
    return false;
}

void registerProcessRoutines() {
    using A = std::span<rt::Value>;
    auto at = [](const A& a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); };
    auto text = [](const A& a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    auto num = [](const A& a, std::size_t i) { return i < a.size() && a[i].isNumber() ? a[i].num() : 0.0; };

    rt::registerRoutine("PROCESSOS__ID__PROCESSOS_ATIVOS", [=](A a) -> rt::Value {
        rt::Value c1, c2;
        rt::Value r = PROCESSOS__ID__PROCESSOS_ATIVOS(text(a, 0), at(a, 1), at(a, 2), &c1, at(a, 4), at(a, 5), &c2);
        // The counts go back into argument slots 3 and 6 as outputs.
        if (a.size() > 3) a[3] = c1;
        if (a.size() > 6) a[6] = c2;
        return r;
    });
    rt::registerRoutine("PROCESSOS__ID__PID_ESTA_ATIVO", [=](A a) -> rt::Value {
        rt::Value list = at(a, 1);
        std::string exe;
        const bool r = PROCESSOS__ID__PID_ESTA_ATIVO(at(a, 0), &list, &exe);
        // The searched or filled list, and the executable name found, go back into slots 1 and 2.
        if (a.size() > 1) a[1] = list;
        if (a.size() > 2) a[2] = exe;
        return r;
    });
    rt::registerRoutine(
        "PROCESSOS__ID__OBTER_O_ATUAL", [](A) { return rt::Value::integer(PROCESSOS__ID__OBTER_O_ATUAL()); }, true);
    // Aliases that all answer the current pid.
    for (const char* n : {"C_PROCESSO_PID_DO_ATUAL", "PID_ATUAL_WINDOWS", "PID_ATUAL_LINUX"})
        rt::registerRoutine(
            n, [](A) { return rt::Value::integer(PROCESSOS__ID__OBTER_O_ATUAL()); }, true);
    rt::registerRoutine(
        "PROCESSOS__ID__OBTER_PROCESSO_PAI", [](A) { return rt::Value::integer(PROCESSOS__ID__OBTER_PROCESSO_PAI()); },
        true);
    rt::registerRoutine("PROCESSOS__ID__MATAR_PROCESSO", [=](A a) -> rt::Value {
        PROCESSOS__ID__MATAR_PROCESSO(at(a, 0));
        return {};
    });
    for (const char* n : {"WIN_KILLPROCESS", "C_PROCESSO_PID_MATAR"})
        rt::registerRoutine(
            n, [=](A a) -> rt::Value { return at(a, 0).isNumber() && PROCESSOS__ID__MATAR_PROCESSO(at(a, 0)); });
    for (const char* n : {"C_PROCESSO_LISTA_ATIVOS", "WIN_GETPROCESSLIST"})
        rt::registerRoutine(n, [=](A a) -> rt::Value {
            // With no argument the answer is 1, the same as for a non-array.
            if (a.empty()) return 1;
            return C_PROCESSO_LISTA_ATIVOS(a[0], at(a, 1));
        });
    rt::registerRoutine("PROCESSOS__ID__SE_RODANDO_FINALIZA_EXECUTAVEIS", [=](A a) -> rt::Value {
        // The number of processes ended is dropped; the routine answers empty.
        PROCESSOS__ID__SE_RODANDO_FINALIZA_EXECUTAVEIS(text(a, 0), at(a, 1));
        return {};
    });
    rt::registerRoutine("PROCESSOS__ID__PID_CONTROLE_POR_TEMPO", [=](A a) -> rt::Value {
        std::string reason;
        // The interval is the fourth argument; the reason goes back into the third.
        const bool r = PROCESSOS__ID__PID_CONTROLE_POR_TEMPO(at(a, 0), num(a, 1), &reason, num(a, 3));
        if (a.size() > 2) a[2] = reason;
        return r;
    });
    rt::registerRoutine("PROCESSOS__ID__PID_CONFERE_POR_TEMPO", [=](A a) -> rt::Value {
        std::string reason;
        const bool r = PROCESSOS__ID__PID_CONFERE_POR_TEMPO(at(a, 0), num(a, 1), num(a, 2), &reason);
        if (a.size() > 3) a[3] = reason;
        return r;
    });
    rt::registerRoutine("ISEXERUNNING", [=](A a) -> rt::Value { return ISEXERUNNING(text(a, 0)); });
}

}  // namespace rvz
