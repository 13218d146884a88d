#pragma once
// Routines of the product family's shared library that screens of the full
// suite call and nothing in this program does: establishment restrictions,
// a key check, the deletion of a plant, a customer's running balance, a
// sale value by price type, the per-user column order of a screen, the
// filter of movement types and the font list of the report designer.
//
// Tables are opened by alias through the catalogue (console/alias_scope.h);
// statements go through the SQL helpers registered by name.
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// --- Establishments ---------------------------------------------------------
// The establishments a screen may show: the codes given (an array of texts
// or one text), else the establishment of the run (VCODIGUNIDA).  Codes are
// trimmed; blank ones and codes that are not letters and digits are dropped.
std::vector<std::string> estabelecimentosDoUsuario(const rt::Value& given = {});

// The SQL condition on the alias's establishment column: alias + ".c037 = ?"
// for one code, alias + ".c037 IN ( ? )" for several; the value (one code,
// or the array of codes) is appended to `params` (made an array when it is
// not one).  "" when no code is given.
std::string G__SO_EST_BD(std::string_view alias, rt::Value& params, const rt::Value& codes);
// The same for the user's establishments; without any, the error "Este
// Usuario Nao esta Associado a Nenhum Estabelecimento" and "".
std::string G_BD_SO_DO_EST(std::string_view alias, rt::Value& params, const rt::Value& codes = {});
// Restricts the open alias to the user's establishments with a filter on
// its C037; without any establishment, the error above and false (false
// too when the alias is not open).
bool G_SO_EST(std::string_view alias, const rt::Value& codes = {});

// --- Checks and writers -------------------------------------------------------
// True when the key is found in the alias's controlling order (an alias
// that was open stays on that row; one that was not is opened for the look
// and closed); else "Nao existe este registro cadastrado neste arquivo..."
// and false.
bool G_CON_ARQ(std::string_view alias, const rt::Value& key);

// Deletes the current plant of NP (code C333): permission "P31" (G_PERMIS),
// "Confirma a Exclusao", refused with "Nao pode excluir, pois possui Local
// dentro desta Planta" while a local of NL names the plant.  True when the
// row was deleted.
bool E_P31();

// Recomputes the running balance (SALDO) of a customer's movements in H4
// (C036 customer, VALOR signed amount, in order of C262 date and C263
// time), inside one transaction.  False when H4 cannot be opened or a
// row cannot be written.
bool M1261_FO_CRE(const rt::Value& customer);

// The sale value of a price type: item `type` (1-based, number or digits)
// of the item's prices; 0 for a type outside the list.
rt::Value G_VALVEN(const rt::Value& prices, const rt::Value& type);

// --- Column order of a screen ---------------------------------------------------
// The columns set up for a screen module: the user's own (AD8: C753 module,
// C001_ user, C831 column, in row order), else the general ones (AD7: C753
// module, C754 column, ordered by C755).  True when a setup was found.
bool VER_SE_TEM_CONFIG_COLUNAS_POR_TELA(std::string_view module, rt::Value& columns);
// The screen's field rows put in the order of that setup (unchanged
// without one).
rt::Value MONTA_ARRAY_COLUNAS_TELA(std::string_view module, const rt::Value& fields);

// --- Movement types ---------------------------------------------------------------
// Filter of TM: the current row is active (C349 "A") and of the chosen kind
// (C350), any kind when none is chosen.
bool FILTRAR_TM_K_FILES4(std::string_view kind = {});

// --- Fonts of the report designer -------------------------------------------------
// Copies AL6 into a new temporary table opened as TMP_AL6, with every row's
// ORIGEM "Tabela no Korvo".  False when AL6 cannot be opened.
bool CRIAR_E_GRAVAR_FONTE_NO_KORVO_K5441();
// A font of TMP_AL6 whose code (the first column) begins "99" is not in AL6
// yet: with write other than "N" it is appended to AL6 under the next code
// and its TMP_AL6 row takes that code and the origin above.  Answers the
// font's code in AL6 ("" when the code is not in TMP_AL6).
std::string GRAVAR_FONTE_NO_KORVO_K5441(const rt::Value& code, std::string_view write = "S");

void registerLibraryLeftoverRoutines();

}  // namespace rvz
