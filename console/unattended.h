#pragma once
// Who is at the keyboard.  The start-up and the supervisors record the
// process's role in global flags:
//   routines for a supervisor    V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001 "S"
//   a program the launcher runs  V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG "S"
//   the standard-routine runner  V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005 "S"
//   a scheduled job              W_EXP_DBF / W_GERAR_BKP "S" (this program's
//                                own unattended export or backup)
// Nobody answers the screen in any of these roles; the predicates below
// differ in how much the program still shows or waits for.  Whether to show,
// wait or log is asked through them; the flags are read directly only where
// a role decides what a process does.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

bool runsRoutinesForSupervisor();
bool runsForLauncher();
bool runsStandardRoutines();
bool runsScheduledJob();

// Routines for a supervisor or a scheduled job: a message that would wait
// for the operator is written to stderr and to the run's log instead.
bool runIsUnattended();
// Routines for a supervisor or a program the launcher runs: alerts are
// dropped without a trace.
bool alertsAreSilent();
// Any of the four roles: nothing is drawn, and waits and stops that would
// need the operator are logged instead.
bool runShowsNoScreen();
// An unattended run, a program the launcher runs, or a started console with
// neither a terminal nor scripted keys (a pipe): the error handler asks
// nobody and writes its log files instead.
bool noOperatorAtTerminal();

// While alive, the process counts as running routines for a supervisor and
// as a program the launcher runs, so nothing it calls shows or waits; the
// two flags get their earlier values back at the end (absent ones "N").
class SilentRoles {
public:
    SilentRoles();
    ~SilentRoles();
    SilentRoles(const SilentRoles&) = delete;
    SilentRoles& operator=(const SilentRoles&) = delete;

private:
    std::optional<rt::Value> routines_;
    std::optional<rt::Value> launcher_;
};

// Appends a line to the run's log ("relat/roviveza_<start stamp>.log", the
// folder from VRELAT) and writes it to stderr, "roviveza: " first; the
// text's own line breaks become "; " (messageOnOneLine).
void logUnattended(std::string_view text);

// Path of the run's log file.
std::string unattendedLogPath();

}  // namespace rvz
