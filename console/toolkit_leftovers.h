#pragma once
// Toolkit routines of the family that nothing in this program calls: the
// main window's button state and keys, key codes of characters, the older
// stamp line, the key-wait time-out hook, and the routines of the windowed
// programs (button bars, windowed entry fields), which answer here as the
// rest of this build's window routines do: nothing is drawn and a logical
// answer is false.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Clears the main window's button state (V_BOTOES_TELA_INICIAL_ATIVADOS).
void BTN_MENU_HIDE();
// The main window's key: "F2" ... "F12" for the function keys (codes 113 to
// 123 of the key table V_ASCII), a letter upper-cased, "" for other keys.
std::string TECLAS_DA_TELA_OWNDMAIN(const rt::Value& nKey);
// The key code of a character (upper-cased) in V_ASCII ({code, text}
// rows); 0 when the table has no such row.
int CODIGO_ASCII_DO_CARACTER(std::string_view WTECLA);
// The older stamp line at (row, column): "Registrado por " + user code +
// " no dia " + date + " as " + time, from C001, C262 and C263 of the
// alias (the current one when none is given).
void G_USUA(int WAA1, int WAA2, std::string_view WALIAS = {});
// The key-wait time-out hook: runs the routine given (callable text) and
// answers its result; nil when none is given.
rt::Value EXCEDEU_O_TEMPO_DO_TIME_DO_INKEY(std::string_view routine = {});

void registerToolkitLeftoverRoutines();

}  // namespace rvz
