#pragma once
// When the daily and the monthly routines are due.  The configuration rows
// keep the last run: CG1 C118 date, C119 start time, C121 "I" running /
// "F" finished for the daily one; CG6 C144, C145, C147 for the monthly one.
#include <chrono>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// The last run of a routine as the configuration row keeps it.
struct UltimaExecucao {
    rt::Date data;         // empty: never ran
    std::string inicio;    // "HH:MM:SS"
    std::string situacao;  // "I" running, "F" finished
};

// A run that stays "I" longer than this is taken as dead and started again.
inline constexpr int kMinutosRodandoSemTerminar = 60;

// Daily: due when today is later than the last run's date, or when the
// last run started today, is still "I" and started more than 60 minutes
// ago.
bool rotinaDiariaVencida(const UltimaExecucao& ultima, std::chrono::system_clock::time_point agora);
// Monthly: due when the month of today is later than the month of the last
// run, or when the last run of this month is still "I" and started more
// than 60 minutes ago.
bool rotinaMensalVencida(const UltimaExecucao& ultima, std::chrono::system_clock::time_point agora);

// Reads the first rows of CG1 and CG6 and says whether each routine is due
// ("S"/"N").
void VERIFICA_SE_EXECUTA_ROTINAS_DIARIA_E_MENSAL(std::string& diaria, std::string& mensal);

}  // namespace rvz
