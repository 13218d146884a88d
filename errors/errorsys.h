#pragma once
// The run-time error handler: every run-time error of the process reaches
// ERROR_LOG__INICIO_ERRORSYS through the callback ERRORSYS installs.  It
// writes the error log files and the error-log row, tells the operator,
// and either ends the program (non-zero exit) or, when the operator may
// retry or take the default, hands the answer back to the failing
// operation.  It works with no table open, no connection and during the
// shut-down, and a failure inside it ends in the two log files (nested
// error) instead of looping.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace rvz {

// Installs the handler as the process-wide error callback and registers the
// module's routines by name.  The program calls it before anything else.
void ERRORSYS();

// The handler.  Through the callback only the error is given.  `naoSair`
// "S": hand control back instead of ending the program; `dentroDoBd` "S":
// the error arose inside a database routine (only the log files are
// written).  Answers true for Retry, false for Default, nullopt for the
// other ways out that return; every other way out ends the program.
std::optional<bool> ERROR_LOG__INICIO_ERRORSYS(const rt::Error& error, std::string_view naoSair = {},
                                               std::string_view dentroDoBd = {});

// Two older handlers kept in the module, reached by nothing in this
// program: twins of the one above that first show an alert naming
// themselves and ask in "W+/R,W+/B" with the alert time
// V_TEMPO_PADRAO_ALERTA.  ERRORDIALOG entered again from inside itself
// says "Erro Dentro da Rotina ErrorSys() ..." and ends the program.
std::optional<bool> TESTE_SYS(const rt::Error& error, std::string_view naoSair = {}, std::string_view dentroDoBd = {});
std::optional<bool> ERRORDIALOG(const rt::Error& error, std::string_view naoSair = {},
                                std::string_view dentroDoBd = {});

// Exit status 1 and the end of the program (the installed way out).
void FINALIZAR_SISTEMA_NO_ERRORSYS();

// The choice prompt: the description (lines separated by CR) and the
// options, in the colours and with the time-out in seconds (empty / 0: the
// alert's defaults, no limit); answers the 1-based option or 0 when the
// operator leaves it.
int escolherOpcao(std::string_view descricao, const std::vector<std::string>& opcoes, std::string_view cores = {},
                  double segundos = 0);

// How the handler leaves the process and prints (tests replace them).
struct SaidasDoTratador {
    // Ends the program with the status; must not return.  Default: the
    // ordered shut-down.
    std::function<void(int status)> encerrar;
    // Prints lines on the console (the direct call that does not leave).
    std::function<void(const std::vector<std::string>& lines)> imprimir;
};
// Installs outputs (empty members keep the defaults); answers the previous.
SaidasDoTratador definirSaidas(SaidasDoTratador saidas);

// Names of the handler's globals.
inline constexpr std::string_view kDepthGlobal = "V_ERROR_LOG__QTDE_VEZES_RECURSIVO";
inline constexpr std::string_view kMayRunGlobal = "V_ERROR_LOG__PODE_EXECUTAR_ERROR_SYS";
// "V__MENSAGEM__" + level in three digits + "__LOG__ERRO".
std::string nomeDaMensagemDoNivel(int level);

// Registers the module's routines by name.
void registerErrorRoutines();

}  // namespace rvz
