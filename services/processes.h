#pragma once
// Running processes: the process list, liveness tests, ending processes,
// the current process id and the "is this program already running" test.
//
// A process list row is {name, pid, parent pid, user, domain}, the same on
// every platform the suite runs on.  Here the list is read from /proc: the
// name is the program name taken from the command line (upper case, as the
// suite compares it), the user is the owner's login name (upper case; the
// numeric uid when the account has no name) and the domain is always "".
//
// Processes are ended with kill(2) on the pid itself; no shell is involved.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

struct ProcessRow {
    std::string name;  // upper-cased program name
    std::int64_t pid = 0;
    std::int64_t ppid = 0;
    std::string user;    // upper-cased login name of the owner
    std::string domain;  // always "" here
};

// The program name shown for a command: trimmed, "[" and "]" removed, a
// leading "./" removed, the part before the first blank, and the part after
// the last "/" of that.  "/usr/bin/korvo001 -x" gives "korvo001";
// "[kworker/0:1]" gives "0:1".
std::string programNameFromCommand(std::string_view command);

// Reads every running process.  Returns 0 (success), 2 when /proc cannot be
// listed or 3 when not one process could be read.
int readProcessList(std::vector<ProcessRow>& rows, std::string_view onlyName = {});

// The row as the suite's array {name, pid, ppid, user, domain}.
rt::Value processRowValue(const ProcessRow& row);

// C_PROCESSO_LISTA_ATIVOS / WIN_GETPROCESSLIST: appends the rows (only those
// whose name equals `name` ignoring case when given) to the array.  Codes:
// 0 success, 1 first argument not an array, 2 list not readable, 3 no row.
int C_PROCESSO_LISTA_ATIVOS(rt::Value& array, const rt::Value& name = {});

// All processes ("T"), or those whose upper-cased name equals exe1/exe2
// (len 0) or begins with their first len characters; the matches of each
// filter are counted into count1/count2.  Neither: an alert and {}.
rt::Value PROCESSOS__ID__PROCESSOS_ATIVOS(std::string_view all, const rt::Value& exe1 = {}, const rt::Value& len1 = {},
                                          rt::Value* count1 = nullptr, const rt::Value& exe2 = {},
                                          const rt::Value& len2 = {}, rt::Value* count2 = nullptr);

// True when a row of `list` (the full list when `list` is not a non-empty
// array) has the pid; `executable` gets that row's upper-cased name ("" when
// none) and `list` the array that was searched.
bool PROCESSOS__ID__PID_ESTA_ATIVO(const rt::Value& pid, rt::Value* list = nullptr, std::string* executable = nullptr);

std::int64_t PROCESSOS__ID__OBTER_O_ATUAL();
// Parent pid of this process from the list; 0 when not found.
std::int64_t PROCESSOS__ID__OBTER_PROCESSO_PAI();

// Sends SIGTERM to the pid.  False when the pid is not a positive number
// (never signals process groups or "every process"), is gone or may not be
// signalled.
bool PROCESSOS__ID__MATAR_PROCESSO(const rt::Value& pid);

// Ends every process whose upper-cased name contains one of the names:
// action "A" an array of names, "E" one name.  "T" (every executable of the
// suite from the executables table) is not available in this program and
// raises a run-time error.  Never ends this process itself.  Answers how
// many processes were signalled.
int PROCESSOS__ID__SE_RODANDO_FINALIZA_EXECUTAVEIS(std::string_view action, const rt::Value& names);

// Watches a pid: sleeps `interval` seconds between looks; ends it once it
// has run past `limit` seconds since the call (reason "T").  When the pid is
// gone, reason "F" (a gone pid is not signalled: it may have been reused).
// True in both cases; false when it ran over time and could not be ended.
bool PROCESSOS__ID__PID_CONTROLE_POR_TEMPO(const rt::Value& pid, double limit, std::string* reason, double interval);
// One look with the elapsed time given: ends it when elapsed > limit ("T",
// true when the signal went out); gone: "F", true; within the limit: false.
bool PROCESSOS__ID__PID_CONFERE_POR_TEMPO(const rt::Value& pid, double elapsed, double limit, std::string* reason);

// True when another holder already has the named lock.  The lock is a file
// "<name>.lck" in the folder of RVZ_LOCK_DIR, else $XDG_RUNTIME_DIR, else
// /tmp (name reduced to letters, digits, "_", "-" and "."), held with
// flock(2).  The first test in a process takes the lock and keeps it until
// the process ends, so a second test of the same name is true.
bool ISEXERUNNING(std::string_view name);

// The folder of the ISEXERUNNING lock files.
std::string runningLockFolder();

void registerProcessRoutines();

}  // namespace rvz
