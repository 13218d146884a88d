#pragma once
// The retired per-executable run log of the family: one DBF per executable
// and day in VCFGCFG, where each run of the executable appends a start row
// (state "A") and closes it with its end date and time (state "F"), and one
// lock file per executable ("kort201.sys" ... "kort305.sys") that a running
// instance keeps open exclusively.
//
// The entry that used to switch the log on (ARQUIVOS__DBF__UM_POR_DIA__
// CRIAR_GRAVAR) stays retired: it only tells so.  The writers below still
// work for a caller that asks for them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// The files of one executable: the day log's DBF (VCFGCFG + "kord" + number
// + "_" + yyyymmdd + ".dbf"), its three index files (the DBF name without
// ".dbf" + "_" + tag + ".ifn") and the lock file (VCFGCFG + "kort" + number
// + ".sys").  The executables are the suite's korvo001 ... korvo105 (first 8
// characters, any case, with or without ".exe"), numbered 201 ... 305.
struct RunLogFiles {
    std::string dayLog;
    std::vector<std::string> indexFiles;
    std::string lockFile;
};

// False (nothing filled) for an executable outside the table.
bool ARQUIVOS__FORA_G_ABREAR__DADOS_POR_ARQUIVO(std::string_view executable, RunLogFiles& files,
                                                const rt::Date& day = {});
// The files of the running executable (V_ARQUIVO_EXECUTAVEL) for today.
bool ARQUIVOS__DBF_LOCAL__CALCULAR_DADOS(RunLogFiles& files);

// Opens the executable's lock file exclusively (creating it, field campo01
// C80, with one row) and writes who holds it; the file stays open under the
// alias "KORT" + number until the process ends.  False when another process
// holds it or the executable is outside the table.
[[nodiscard]] bool ARQUIVOS__FORA_G_ABREAR__TRAVAR_DO_EXECUTAVEL(std::string_view executable = {});

// Appends this run's start row to today's log of the running executable
// (creating the log and its indexes when missing).  False when the
// executable is outside the table or the log cannot be written.
[[nodiscard]] bool ARQUIVOS__DBF__UM_POR_DIA__GRAVAR();
// Closes this run's open start row (state "A", same executable and process
// id) in the log of the start day or of today: DataFinal, HoraFinal and
// state "F".  False when no such row was found.
bool ARQUIVOS__DBF__UM_POR_DIA__FINALIZAR();

// Retired entries: they show the alert "desativado" / "dbflocal".
[[nodiscard]] bool ARQUIVOS__DBF__UM_POR_DIA__CRIAR_GRAVAR();
bool ARQUIVOS__DBF_LOCAL__INICIO_FINAL_DA_EXECUCAO();
bool ARQUIVOS__DBF_LOCAL__INICIO_FINAL__SOCKET();

}  // namespace rvz
