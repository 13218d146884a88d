#pragma once
// Table structure evolution: the catalogue's dictionary lookup of a DBF
// file, creating a table that a build needs, adding, widening and dropping
// fields, and bringing a table's indexes in line with the catalogue.
//
// Field lists are arrays of rows {name, type, width, decimals}; a row may
// carry more elements in the layout of the SQL driver's table creation
// (element 10: rank of the field in the primary key).  Names compare
// trimmed and in upper case.  A table of the suite with the code m226 is
// the SQL table "m226_dbf"; its index bag is "m226_dbf_x" with the tags
// "01", "02" ... in the order of the catalogue's index list.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Whether the SQL table of a code exists.  The code itself is the SQL
// name when "_" is among its last four characters (a "." there counts as
// "_"), otherwise code + "_dbf".
bool TABELAS__EXISTE(std::string_view code);
// The SQL table name TABELAS__EXISTE asks for.
std::string nomeSqlDoCodigo(std::string_view code);

// The catalogue's dictionary lookup by DBF file name ("m001.dbf").  Answers
// the field list adjusted to the table's primary key (the given list when
// the file is not a catalogue table); `fields` receives the same list.
// found is "S" for a catalogue table, else "N" (the other outputs are then
// empty).
rt::Value TABELAS__OBTER_DADOS(std::string_view file, rt::Value& fields, std::string& alias, int& index,
                               std::string& key, std::string& description, std::string& found);

// Position (1-based) of a field in a field list, 0 when absent; compared
// trimmed and in upper case.
int TABELAS__PROCURAR_CAMPO(std::string_view name, const rt::Value& fields);

// The field list in which every field named by the unique key gets a tenth
// element, its position in the key (the driver makes those the primary
// key).  The key fields come from uniqueKeyNames, or from primaryKey split
// on "+" when that list is empty.  Nothing changes while the screen value
// W_K_ABREAR_EXECUTAR_ESTA_ROTINA exists and is "N".  New rows are made:
// the caller's list is left as it was.
rt::Value TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY(rt::Value& primaryKey, const rt::Value& fields,
                                                 const rt::Value& uniqueKeyNames);

// True when the component at `position` (1-based) of a key expression
// split on "+" (double quotes ignored) is the field, compared trimmed and
// in upper case.
bool ACHOU_CAMPO_NA_CHAVE(std::string_view field, int position, std::string_view key);

// DBCREATE(name, fields, "SQLDRV") with the whole rows: the run-time's
// create carries only name, type, width and decimals, so a list with
// primary-key ranks goes to the driver's create directly.  The table is
// created on the active connection and left closed.  True when it exists
// afterwards.
[[nodiscard]] bool criarTabelaSql(std::string_view name, const rt::Value& fields);

// Creates a table when it is missing.  outside "N" (default): a catalogue
// table (code "m226"), created as an SQL table and opened once through the
// catalogue so that its indexes exist.  outside "S": kind "D" makes the DBF
// file folder + code (+ ".dbf" unless addExtension is "N"), any other kind
// the SQL table code + "_dbf" (or the code itself when addExtension is
// "N"); it is then opened with `indexes` (key expressions) through the
// generic opener.  The alias is closed afterwards.
void TABELAS__INCLUIR_TABELA(std::string_view code, const rt::Value& fields, std::string_view outside = "N",
                             const rt::Value& indexes = {}, std::string_view alias = {}, std::string_view kind = {},
                             std::string_view folder = {}, std::string_view addExtension = "S");

// Adds the absent fields of fieldsToAdd, adds or resizes those of
// fieldsToChange (the type is never changed), removes fieldsToDrop, through
// the driver's structure change; with adjustIndexes "S" the table's
// indexes are then dropped and built again from the catalogue.  A missing
// table is reported and left alone (true).  False when the table exists
// but cannot be opened.
bool TABELAS__ALTERAR_TABELA(std::string_view code, const rt::Value& fieldsToAdd, const rt::Value& fieldsToChange = {},
                             std::string_view adjustIndexes = "N", std::string_view aliasForIndexes = {},
                             const rt::Value& fieldsToDrop = {}, std::string_view quiet = "N");

// Adds one field, retrying up to 20 times a second apart (a table in use
// by others cannot be altered).  A mandatory field ("S") that still fails
// asks the operator to leave or go on trying.  "S" when the field exists
// afterwards.
std::string TABELAS__INCLUIR_UM_CAMPO_SE_NAO_EXISTE(std::string_view alias, std::string_view code,
                                                    std::string_view field, std::string_view type, int width,
                                                    int decimals, std::string_view mandatory = "N");

// Makes a table match a full field list: missing fields added, fields of
// another type, width or decimals changed.  False (after an alert) when the
// table does not open or a field is still missing.
bool ATUALIZAR_A_TABELA_K_VERSAO(std::string_view code, std::string_view alias, const rt::Value& fields);

// Index check and repair against the catalogue.  The answer's first
// character is "S" when the table's indexes differ from the catalogue's,
// "N" when they agree; the rest is the log (lines ended by CR LF).
std::string TABELAS__AJUSTAR_INDICES(std::string_view code, std::string_view alias, std::string_view writeNote = "N",
                                     std::string_view checkOnly = "N", std::string_view exclusive = "N",
                                     std::string_view quiet = "N", std::string_view dropAndRecreate = "N");

// Registers the routines of table structure evolution by name (the
// catalogue's dictionary lookup calls TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY
// through the registry).
void registerStructureRoutines();

}  // namespace rvz
