#pragma once
// The data-entry form (LER_CAMPOS): labels and entry fields drawn from a
// field-definition array, read, validated, confirmed, and then either a
// caller's function runs with the values (dialog mode "D") or the values are
// written into the alias's table with the user/date/time stamp (modes "I"
// insert, "A" alter), inside a transaction.
//
// Field-definition rows (1-based columns): 1 label, 2 value (edited in
// place), 3 picture, 6 must-validate flag, 7 validation text, 8 table field,
// 9 value expression, 10 entry condition, 11 description expression,
// 18/19 label row/column, 20/21 entry row/column, 24 state ("S" editable,
// "N" shown, "A" always read-only, "B" hidden), 28 line step ("2".."4", "S"
// same line), 30 "E" numbers left-aligned.
//
// Texts naming functions are callable text: an expression when they hold
// "(", else a routine called without arguments.  Validation, entry and
// description texts are expressions that may also be a bare routine name.
// While the form runs, WSAYINC (the same array), WSAYSAY, WALIAS, WORDEM,
// WNUMERICO and WTAMANHO are screen values the texts can read.
#include <optional>
#include <span>
#include <string>

#include "runtime/value.h"

namespace rvz {

struct LerCampos {
    std::string WPAR1 = "D";         // "D" dialog, "I" insert, "A" alter, "V" view
    std::string WPAR2;               // title
    rt::Value WSAYINC1;              // field-definition array
    std::string W1ALIAS;             // table alias (modes I/A)
    std::string WMODULO;             // screen code for the title line and the screen log
    int W1ORDEM = 1;                 // order used to look keys up
    std::string W1NUMERICO;          // "N": numeric key stored zero-padded
    int W1TAMANHO = 0;               // width of that padding
    std::string WFUNCAO_P_EXECUTAR;  // run on confirmation
    std::string WTITULO_BOTAO = "&Gravar";
    std::optional<std::string> WCONFIRMA;  // the form's own question
    rt::Value WSAYSAY1;                    // constant labels {text, row, col}
    std::string WFUN_TELA_;                // run before each drawing
    int WDOS = 0;                          // first row of the fields (0 = rows of the array)
    std::string W_FUNCAO_SAIR = "m_ler_campos_sair";
    std::string WC001 = "c001", WC262 = "c262", WC263 = "c263";
    int WLIN_C262 = 22, WCOL_C263 = 5;
    rt::Value WBOTOES_BTNBAR;        // buttons
    std::string WPULAR;              // separator on the key line
    int WNRODECODIGOS = 0;           // leading key fields
    std::string WFUN_CONSIS_INCLUS;  // must answer true before an insert/alteration
    std::string W_NAO_GRAVAR_LOG = "N";
    std::string W_VISU_EXEC_FUNC = "N";
    // Window corners; when any is missing the form takes the whole screen.
    std::optional<int> W_DOS_LINHA1, W_DOS_COLUNA1, W_DOS_LINHA2, W_DOS_COLUNA2;
    std::string WLINHADUPLA = "N";
    std::string WSEMSUBTITULO;
    std::string W__NAO_EXECUTAR_FUNCAO_SAIR = "N";
    std::string W_DOS_COR_INVERSA = "N";
    std::string W_FUNCAO_APOS_TELA;  // run once after the first drawing
    std::string W_LOG_AUTORIZACAO_PARA_ADICIONAR;
};

// Runs the form; answers (and sets WOK_TELA_LE_CAMPOS to) whether it was
// confirmed.  A write that fails is rolled back, shown and answers false.
bool LER_CAMPOS(const LerCampos& args);
// The 42-argument form of the registry (answers nil).
rt::Value LER_CAMPOS(std::span<rt::Value> args);

// End-of-form validation of the editable fields.
bool CONSIST_(const rt::Value& WSAYINC, std::string_view WPAR1, int WNRO_DE_CODIGOS = 0);
// The confirmation step.  `perguntou` tells that the form asked its own
// question already; `consisInclus` is the inclusion check of modes I/A.
bool LE_FUNCAO_OK(std::string_view WPAR1, std::string_view WFUNCAO_P_EXECUTAR, bool perguntou,
                  std::string_view consisInclus = {});

// A validation, entry or description text: an expression, or a routine
// name called without arguments.
rt::Value avaliarTextoDoCampo(std::string_view texto);

void registerFormRoutines();

}  // namespace rvz
