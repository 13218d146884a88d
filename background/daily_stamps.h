#pragma once
// Next-run stamps of the periodic checks of other subsystems, kept in a
// field of the first CG1 row per check: the moment the check may run again
// as "yyyymmdd" + "HH:MM:SS" + 20 blanks.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

struct ChecagemPeriodica {
    std::string_view codigo;
    std::string_view descricao;
    int intervaloMinutos;
    std::string_view campo;  // field of CG1
};

// The check of that code; nullopt for an unknown code.
std::optional<ChecagemPeriodica> checagemPeriodica(std::string_view codigo);

// The stamp for a run at `data` `hora`: that moment + the check's interval.
// "" for an unknown check or an unreadable time.
std::string carimboDaProximaExecucao(std::string_view codigo, rt::Date data, std::string_view hora);
// Whether `agora` is past a stamp; an empty or invalid stamp gives false.
bool carimboPermiteRodar(std::string_view carimbo, std::chrono::system_clock::time_point agora);

// Writes the check's next-run stamp into the first CG1 row (appended only
// when the table is empty), under the row lock.  False for an unknown
// check or when CG1 cannot be opened.
[[nodiscard]] bool ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__GRAVAR(std::string_view codigo, rt::Date data,
                                                                 std::string_view hora);
// True when the check's stamp is set, valid and now is later than it.
bool ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR(std::string_view codigo);

}  // namespace rvz
