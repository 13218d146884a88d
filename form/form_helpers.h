#pragma once
// Companions of the data-entry form: the validators that fields name in
// their validation texts, the form's frame, the value formatter and the
// stamp line.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Numbers through the picture "@ " + mask (trimmed when W_ALINHA is "E"),
// dates as their text in the current date format, anything else unchanged
// (as text when it is text; other values come back through rt::Value).
rt::Value TRANSF_CAMPO(const rt::Value& WCONTEUDO, std::string_view WMASCARA,
                       std::string_view W_ALINHA_NROS_A_ESQUERDA = {});
// The shown text of TRANSF_CAMPO (logicals as "T"/"F", nil as "").
std::string transfCampoTexto(const rt::Value& WCONTEUDO, std::string_view WMASCARA,
                             std::string_view W_ALINHA_NROS_A_ESQUERDA = {});

// The window of a form: cleared rectangle, box, title and rule lines.
// WSEMSUBTITULO "P" puts the title on the top border; "S" leaves out the
// subtitle.  Always true.
bool G_DIALOG(int W_Y1, int W_X1, int W_Y2, int W_X2, std::string_view WSUBTIT, std::string_view WTIT,
              std::string_view WFUNDO = "N", std::string_view WLINHADUPLA = "N", std::string_view WSEMSUBTITULO = "N");
// Title line as G_TELA, then "32_bits" at row 2, column 71.
void G_TELA_NEW(std::string_view WAA, std::string_view WBB);

// Validation of a one-letter choice among WTECLAS (texts in WRETORNO).
// Mode "E" answers the text (or " ") instead of showing it.
rt::Value G_CON_SN(int WL1, int WC1, const rt::Value& WAA, const rt::Value& WTECLAS, const rt::Value& WRETORNO,
                   std::string_view WPAR1 = {}, std::string_view WFUNCAO_APOS = {},
                   std::string_view WRETORNACARACTER = "N", std::string_view WFUNCAO_ANTES = {},
                   std::string_view W_EXEC_FUNCAO_VALID_QDO_SETA_P_CIMA = "N");
// Validation of a text field: not empty unless WPAR2 is "S"; then the
// optional function decides (it reads the value as W_CAMPO_CARACTER_G_CONSTR).
bool G_CONSTR(const rt::Value& WPAR1, std::string_view WPAR2 = "N", std::string_view WFUNCAO_PARA_EXECUTAR = {});
// The last key was Up / Esc.
bool G_SETA_P_CIMA();
bool G_ESC_27();
// Clears AUTPLI (the table lookup of F2 acts only while it is true).
void VOLTA_F2_K_FILES1();

// "Registrado por <user name> no dia <date> as <time>" for the current
// record of WAA2, at (WAA3, WAA4).  The user table's position and the
// selected area come back.
void G_USUA1(std::string_view WAA1, std::string_view WAA2, int WAA3, int WAA4, std::string_view WAA5,
             std::string_view WAA6);

// Callable text of the form's function arguments: an expression when it
// holds "(", else a routine called without arguments; empty text gives nil.
rt::Value chamarTexto(std::string_view texto);

}  // namespace rvz
