#pragma once
// Hot-key letters of a screen's buttons: every button gets a letter of its
// own, taken from its caption where it can, and its caption shows it with
// "&" in front.
//
// A button row is the data-entry form's: item 1 the hot-key letter, item 2
// the caption ("&Gravar"), item 3 the function, then the form's flags.
// Letters come from the global alphabet V_ALFABETO, less the letters kept
// for the screen's own keys (V_TECLAS_RESERVADAS).
#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// The letter (upper-cased) is in the alphabet and not reserved.
bool PODE_ESTE_CARACTER_K_FILES4(std::string_view letter);
// Another button than row `except` (1-based; 0 = none) has the letter.
bool TEM_ESTA_TECLA_EM_OUTRO_BOTAO(const rt::Value& buttons, std::string_view letter, std::size_t except = 0);
// The caption without its "&", then "&" put before the first occurrence of
// the letter (either case); a caption without the letter stays unmarked.
std::string AJUSTA_NOME_DO_BOTAOBAR_K_FILES4(std::string_view caption, std::string_view letter);
// A new letter for button `index` (1-based) whose letter another button has
// or that may not be used: the next usable letter of its caption after the
// current one, else of the alphabet.  The row takes it (and its caption the
// mark); "" when every letter is taken.
std::string MUDAR_A_TECLA_DO_BOTAO(const rt::Value& buttons, std::size_t index);
// The same for a button without a letter: the first usable letter of its
// caption, else of the alphabet.
std::string MUDA_A_TECLA_VAZIA_DO_BOTAO(const rt::Value& buttons, std::size_t index);
// Gives every button, in order, a letter unique on the screen: the one its
// caption marks with "&", else its item 1, else the first letter of the
// caption, changed as above when it may not be used or is taken.  Answers
// the same list.
rt::Value CALCULA_TECLA_DE_ATALHO_E_DESCRICAO_DOS_BOTOES(const rt::Value& buttons);
// Appends `count` empty rows (as wide as the list's rows) to the list.
void ADD_WARRAY_VAZIOS(const rt::Value& buttons, int count);
// Appends the rows, each cut or filled with empty texts to the list's width.
void ADD_ARRAY_AJUSTADOS(const rt::Value& buttons, const rt::Value& rows);

}  // namespace rvz
