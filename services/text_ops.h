#pragma once
// Small text and array operations used all over the suite: cutting a text
// before or after a marker, replacing or removing up to three search texts
// in one pass, fixed-width padding, splitting a text into fields, and
// copying, deleting and filling array rows.
//
// Texts are single-byte; positions count from 1.  Flags are the one-letter
// "S"/"N" strings: anything other than "S" counts as "N".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// Cuts the text at the first occurrence of `fromStart` or, when that is not
// given (nil or ""), at the last occurrence of `fromEnd`.  `include` keeps
// the marker in the result, `takeAfter` takes the part after the cut
// instead of the part before.  Allowed characters, when not empty, filter
// the result (order kept).
std::string TEXTO__PEGA_INICIO_OU_FINAL_ATE_UM_CODIGO(std::string_view text, const rt::Value& fromStart,
                                                      const rt::Value& fromEnd = {}, std::string_view include = "N",
                                                      std::string_view takeAfter = "N", std::string_view allowed = {});

// One search group of the replace / remove pass.  from/to limit where a
// match may start (replace only); 0 = from the first / to the last position.
struct SearchGroup {
    bool use = false;
    std::string search;
    std::string replace;
    std::int64_t from = 0;
    std::int64_t to = 0;
};

// One left-to-right pass over the text: at each position the used groups
// are tried in order (case-insensitive); a match writes the replacement and
// jumps past the matched text, otherwise the character is copied.  Groups
// with an empty search text are skipped.
std::string substituirNoTexto(std::string_view text, const std::vector<SearchGroup>& groups, bool withRange = true);
// The registry forms take the flat argument lists of the routines:
//   TEXTO__SUBSTITUIR_NO_TEXTO(text, use1, search1, replace1, from1, to1, ... x3)
//   TEXTO__RETIRAR_DO_TEXTO(text, use1, search1, spare1, ... x3)
std::string TEXTO__SUBSTITUIR_NO_TEXTO(std::span<const rt::Value> args);
std::string TEXTO__RETIRAR_DO_TEXTO(std::span<const rt::Value> args);

// The value cut or blank-padded on the right to `size`; nil becomes "NIL".
std::string TEXTO__AJUSTAR_TAMANHO(const rt::Value& value, std::int64_t size);

// The trimmed value right-aligned in `width` (cut to its first `width`
// characters when longer); a blank value gives the default unchanged.
rt::Value RETORNA_ALINHADO_A_DIREITA(const rt::Value& value, const rt::Value& deflt, std::int64_t width);

// The text before the first "PWD" (any case): what may be shown or logged
// of a connection string.
std::string TIRAR_A_SENHA_DO_PARAMETRO(std::string_view text);

// Splits the text at every field separator (and line separator when one is
// given) into the list of field texts, in order.  A separator at the very
// end closes the last field without adding an empty one; an empty text has
// no fields; an empty field separator leaves the text as one field.
rt::Value TEXTO__ARRAY_DE_CAMPOS_POR_SEPARADOR(std::string_view text, std::string_view fieldSep,
                                               std::int64_t fieldsPerRow = 0, std::string_view lineSep = {});
// Appends the first `count` gathered fields to the list (the splitter's
// step; a nil list becomes a new array).
void TEXTO__ARRAY_DE_CAMPOS_ADICIONA_ARRAY(rt::Value& list, const rt::Value& gathered, std::int64_t count);

// Appends to `destination` copies of `rows` rows (0 = 1) of `origin` from
// `firstRow`; every copy has as many cells as the first copied row.  Rows
// past the origin's end are not copied.
void ARRAY__COPIAR_LINHAS_ENTRE_ARRAYS(const rt::Value& origin, rt::Value& destination, std::int64_t firstRow,
                                       std::int64_t rows = 1);

// Deletes from `main` the rows named by item 2 of each row of `positions`,
// walking `positions` from its last row to its first; positions outside
// the main list's current length are skipped.
void ARRAY__EXCLUIR_LINHAS_ARRAY_01_COM_POSICOES_DO_ARRAY_02(rt::Value& main, const rt::Value& positions);

// Stores the value into rows first..last: the whole row when column is 0,
// else that cell.  Rows and cells that do not exist are left alone.
void CONTEUDO_ARRAY(const rt::Value& array, std::int64_t column, std::int64_t firstRow, std::int64_t lastRow,
                    const rt::Value& value);

// The wrapper stripping of screen column lists: upper-cases the text and
// takes out "STR(", "STRZERO(", "ALLTRIM(STR(", "ALLTRIM(", "STRTR(",
// "LEFT(", "DTOC(", "G_DDATA(" with their further arguments and closing
// brackets, then removes every occurrence of `remove`.
std::string GRIDS_TELAS_STR_E_OUTROS_DESCONSIDERAR(std::string_view text);
std::string SUBSTITUIR_NA_STRING_K_VERSAO(std::string_view text, std::string_view remove = {},
                                          std::string_view replacement = {});

// Re-orders rows of `fields` (first item = name) by the names in `columns`
// (each stripped as above): rows found come first in the columns' order,
// the rest follow in their order.  A name not found shows an alert.
rt::Value ORDENAR_ARRAY_POR_ARRAY(const rt::Value& fields, const rt::Value& columns, std::string_view remove = {});

// Self-test screen of the marker cutter: the fixed samples with marker
// "UU" from the start and from the end in the four include/take-after
// combinations, one line each, until a key.
void TEXTO__PEGA_INICIO_FINAL_TESTAR();

// Registers the routines of this unit by name (out-arguments as
// by-reference slots).
void registerTextOpsRoutines();

}  // namespace rvz
