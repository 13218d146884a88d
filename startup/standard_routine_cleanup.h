#pragma once
// Daily clean-up of the standard-routine runner: first-run-of-the-day
// markers in "tmp", stale temporary files, and the pattern deletion every
// clean-up step goes through.  The whole run (run log, markers of the run,
// update checks) is KORVO005__EXECUCAO_KORVO005_EXE in
// standard_routine_run.h.
#include <chrono>
#include <string>

namespace rvz {

// Deletes the files of `folder` ("" = current) whose names match `pattern`
// ("*" and "?", case-insensitive); when minutes > 0 only those last written
// more than that many minutes ago.  Returns how many were deleted.
int APAGAR_ARQUIVOS_K_VERSAO(const std::string& pattern, const std::string& folder, int minutes);

// "yyyymmdd" of a moment, local time.
std::string dayStamp(std::chrono::system_clock::time_point when);

// True when none of the launchers' and the runner's markers for `day`
// exists in `tmpFolder`.
bool noFirstRunMarkerToday(const std::string& tmpFolder, const std::string& day);

// Sets the global V_PRIMEIRA_EXECUCAO_DO_DIA ("S"/"N"): "S" only for the
// standard-routine runner on its first run of the day on this computer.
void CONTROLES_DA_PRIMEIRA_EXECUCAO_DO_DIA_NESTE_PC();

// Deletes the ".pri" markers of `tmpFolder` dated before `day` or without a
// readable date; returns how many.
int prunePriMarkers(const std::string& tmpFolder, const std::string& day);

// The temporary-file clean-up below `folder` ("" = current).
void cleanTemporaryFiles(const std::string& folder);

// Step of the run on the first run of the day: prune old markers, write
// today's marker for `exe` (holding exe + "__" + startText) unless present,
// clean temporary files, and drop "*.kor" when more than 40 "*.txt" pile up.
void firstRunOfDayCleanup(const std::string& folder, const std::string& exe, const std::string& startText);

// Registers the clean-up routines and the run by name.
void registerStandardRoutineRoutines();

}  // namespace rvz
