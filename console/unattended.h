#pragma once
// Unattended runs: the process runs routines for the routine runner
// (V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001 "S") or the program runs its
// scheduled export or backup (W_EXP_DBF / W_GERAR_BKP "S").  Nobody watches
// the screen then: messages that would wait for the operator are written to
// stderr and to the run's log file instead of waiting.
#include <string>
#include <string_view>

namespace rvz {

bool runIsUnattended();

// Appends a line to the run's log ("relat/roviveza_<start stamp>.log", the
// folder from VRELAT) and writes it to stderr.
void logUnattended(std::string_view text);

// Path of the run's log file.
std::string unattendedLogPath();

}  // namespace rvz
