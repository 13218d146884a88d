#pragma once
// The standard-routine runner's run: one row per run in the run log AO9,
// marker files of the run in the current folder, the start actions and the
// checks for new executables, and the daily clean-up on the first run of
// the day.  Only the runner's process reaches it (routine 0004); this
// program never starts as the runner.
#include <string>
#include <string_view>

namespace rvz {

// Marker names and contents of a run started at `dia` ("yyyymmdd") and
// `hora` ("HH:MM:SS") with start text `inicio` (date + "-" + time).
inline constexpr std::string_view kMarcadorDaUltimaExecucao = "korvo005.ng0";
std::string marcadorDaExecucao(std::string_view usuario, std::string_view dia, std::string_view hora);

// The run; `origem` is recorded in the run log.  True.
bool KORVO005__EXECUCAO_KORVO005_EXE(std::string_view origem);

void registerStandardRoutineRunRoutines();

}  // namespace rvz
