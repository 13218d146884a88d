#pragma once
// Index check and repair over every suite table of the active connection:
// the indexes the database holds against those the catalogue prescribes,
// a browse of the tables that differ, and rebuilding one table's indexes.
// Module code "M52".
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// One row of the check's work list.
struct LinhaDeIndices {
    std::string arquivo;    // table code without "_dbf" ("m003")
    std::string alias;      // the catalogue's alias, "" outside it
    std::string ajustou;    // "S" indexes differ, "N" agree
    std::string primary;    // "S" a field's width differs (primary-key check only)
    std::string descricao;  // the check's log, or "NNao Achou a Tabela " + table
};

// The check itself, without screens: every table of the driver's schema
// except the driver's own ("SR..."), checked with TABELAS__AJUSTAR_INDICES
// without creating anything.  Only a name the driver's file-name mapping
// gives back unchanged is checked (the driver keeps indexes of no other):
// "M132_DBF", "m132_dbf " or a name the session's code page cannot write
// is counted in the progress lines and passed by, never checked as the
// driver's m132_dbf, and one such name does not keep the others from the
// check.  With `chavePrimaria` the fields are compared too.
// `progresso` (may be empty) gets each progress line and answers false to
// stop.
std::vector<LinhaDeIndices> conferirIndicesDasTabelas(bool chavePrimaria,
                                                      const std::function<bool(const std::string&)>& progresso = {});

// Menu entries: confirm, check, browse the tables that differ.
bool CONFERIR_E_AJUSTAR_INDICES_K_BD();
bool AJUSTAR_INDICES_PRIMARY_KEY__K_BD();

// Browse buttons over the current browse row.
void INDICES_TABELA_K_BD();
void INDICES_NO_KORVO_K_BD();
void INDICES_FILTRAR_K_BD();
// Reindexar: drops the table's indexes and has the catalogue's opener build
// them again.  Without arguments it takes the current browse row.  A table
// whose catalogue entry lists no index keeps its indexes.  True when the
// indexes were dropped and rebuilt.
bool INDICES_PARA_FILTRAR_K_BD(std::string_view table, std::string_view alias, std::string_view bag);
bool INDICES_PARA_FILTRAR_K_BD();
bool RECRIAR_INDICES_DE_UMA_TABELA(std::string_view code, std::string_view alias);

// True when a field of the catalogue's list has another width in the
// table's list (fields compared by name, trimmed, upper case).
bool CONFERIR_E_ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA(std::string_view code, const rt::Value& catalogueFields,
                                                   std::string_view primaryKey, const rt::Value& currentFields);

// Drops the bag upper(table) + "_X" and then each index named in the list
// (names, or rows whose first element is the name).
void APAGAR_INDICES_K_BD(std::string_view table, const rt::Value& indexes);
// The driver's index rows of a table sorted by tag.
rt::Value ARRAY_COM_OS_INDICES_DA_TABELA_K_BD(std::string_view table);
// Whether the field is a component / the first component of a key
// expression split on "+" (on "," when it has no "+"), trimmed, upper case.
bool TEM_O_CAMPO_NO_INDICE_K_BD(std::string_view field, std::string_view key);
bool E_O_PRIMEIRO_CAMPO_DO_INDICE_K_BD(std::string_view field, std::string_view key);

// Whether the database refuses a second row with a table's primary key:
// two rows with the key of the last row (of test values on an empty table)
// are written, each in its own transaction, and removed again.  False when
// the table has no primary key in the catalogue or is missing.
bool TEM_PRIMARY_KEY_CHAVE(std::string_view code, std::string_view alias);

// The components of a key expression (split on "+", or on "," when it has
// no "+"), trimmed and in upper case.
std::vector<std::string> keyComponentsOf(std::string_view key);

void registerIndexCheckRoutines();

}  // namespace rvz
