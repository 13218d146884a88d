#pragma once
// The error dialogue's buttons.  The suite's window programs show the
// error in a dialogue whose buttons call these routines by name; this
// console program asks through the handler's choice prompt instead, and
// the routines stay for the callers that reach them.  They act on the last
// error the handler brought to the operator (its title and message lines).
//
//   ERROR_LOG__BOTAO_RETRY    result true, dialogue closed, back to the caller
//   ERROR_LOG__BOTAO_DEFAULT  result false, dialogue closed, back to the caller
//   ERROR_LOG__BOTAO_QUIT     no result, dialogue closed; the end of the
//                             program unless the handler was asked to stay
//   ERROR_LOG__BOTAO_VER_ERRO the error written to a file of its own
//                             (VTMP + user code + 5-digit sequence +
//                             ".kor"), then back or the end as for Quit
// Each sets the handler's depth back to 0.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

struct DialogoDeErro {
    bool aberto = false;
    std::string titulo;               // the one-line error message
    std::vector<std::string> linhas;  // the level message, line by line
    std::optional<bool> resultado;    // true Retry, false Default, none Quit
};

// The dialogue's state (one per process).
DialogoDeErro& dialogoDeErro();
// The handler records the error it brings to the operator.
void lembrarErroDoDialogo(std::string titulo, std::string_view mensagem);

rt::Value ERROR_LOG__BOTAO_RETRY();
rt::Value ERROR_LOG__BOTAO_DEFAULT();
rt::Value ERROR_LOG__BOTAO_QUIT();
// Answers the file written ("" when it could not be written).
std::string ERROR_LOG__BOTAO_VER_ERRO();

void registerErrorDialogRoutines();

}  // namespace rvz
