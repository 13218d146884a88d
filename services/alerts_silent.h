#pragma once
// The silent variants of the alert box, the developer notices, the notice
// of a switched-off module, the empty message routines kept for callers,
// and the "constructed variable" error several services raise so that the
// error handler reports the call stack under a telling name.
#include <string>
#include <string_view>

#include "runtime/error.h"
#include "runtime/value.h"

namespace rvz {

// The alert, unless the process runs routines for the routine runner or is
// the standard-routine runner: then nothing is shown.  Saves the screen,
// sounds 900 Hz for 10 ticks, ALERTA(message), restores the screen.
void G_ERRO_WIN(std::string_view message);

// Developer notices: ALERTA(message) only while their developer switch is
// "S" and the program is not unattended.
//   DESENV_ALERTA    W_SO_PARA_O_DESENV
//   DESENV_AVISO     V_SOMENTE_PARA_O_DESENV
//   DESENV_01_AVISO  V_01_SOMENTE_PARA_O_DESENV
//   DESENV_02_AVISO  V_02_SOMENTE_PARA_O_DESENV
//   DESENV_03_AVISO  V_03_SOMENTE_PARA_O_DESENV
void DESENV_ALERTA(std::string_view message);
void DESENV_AVISO(std::string_view message);
void DESENV_01_AVISO(std::string_view message);
void DESENV_02_AVISO(std::string_view message);
void DESENV_03_AVISO(std::string_view message);

// Notice for a module that has been switched off.  With sair "N" it shows
// only for the developer (developer-only "S" and V_SOMENTE_PARA_O_DESENV
// "S") and then asks whether to run the module (the answer is the result);
// any other sair shows the notice, raises the error named by `erro` and ends
// the run through the ordered shut-down.
bool KORVO_DESABILITADO_AVISO_K_VERSAO(std::string_view erro, std::string_view sair = "S",
                                       std::string_view soDesenv = "N");

// Empty routines kept for their callers.
rt::Value CONTADOR_PARA_SAIR_DA_MENSAGEM();
rt::Value MENS_BOTAO(std::string_view message = {});
rt::Value UPDCAPTION();

// Raises the run-time's "variable does not exist" error for a name built by
// the caller ("w_erro_nao_conseguiu_travar_registro_no_arquivo_US"): the
// error handler's report then names what went wrong and where it was
// called from.  Answers the handler's choice.
rt::ErrorAction erroVariavelConstruida(const std::string& name);

// Registers the routines of this unit by name.
void registerAlertsSilentRoutines();

}  // namespace rvz
