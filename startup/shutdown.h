#pragma once
// The ordered shut-down: every fatal path of the program and every
// supervisor that finishes ends the process here.  It stops the background
// work, closes the tables and the named connections, releases the global
// settings and quits.  Each step runs only when what it needs exists, so it
// may be called at any point of the start-up; an error raised by a step is
// swallowed (the shut-down never re-enters the error handler) and the next
// step runs.  The terminal is given back by the quit hooks.
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// With W_PERGUNTAR "S" asks first and returns false when the operator
// refuses; otherwise runs the shut-down and does not return.  A shut-down
// without the question is a fatal path and exits with status 1; one the
// operator confirmed exits with the run's status (0 unless a failure set
// it).  WERRO is not used.
bool FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO(const rt::Value& W_PERGUNTAR = {}, const rt::Value& WERRO = {});

// The shut-down itself; does not return.
[[noreturn]] void FINALIZAR_SISTEMA__FUNCOES_PARA_TODOS(int exitStatus = 1);

// The same shut-down for supervisors and routine runners that finished
// their work: no question, the run's own exit status.
[[noreturn]] void FINALIZAR_SISTEMA_ZAZARAV_OU_001_002_003();

// Asks as above; when refused, shows the main window's button bar again
// (BTN_MENU_SHOW: the console build draws none, it sets the button state)
// and returns false.
bool ENCERRAR_O_SISTEMA_K_FILES4();

// The question (stored in the program's single-byte code page).
inline constexpr std::string_view kPerguntaFinalizar = "Confirma Finalizar a Execu\xE7\xE3o do Sistema";

// Registers the shut-down routines by name.
void registerShutdownRoutines();

}  // namespace rvz
