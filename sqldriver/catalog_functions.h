#pragma once
// Catalogue functions of the driver for code that works on whole tables:
// existence tests that stand in for file tests, dropping and renaming
// tables and indexes together with their control-table rows, and listing
// tables and registered indexes.
//
// Table and index names may be given as DBF-style file names; they are
// mapped to SQL names first (see sqlTableName / sqlIndexName).  Names reach
// statements only through SR_DBQUALIFY, texts only as quoted literals.
// Probes that may fail run under a savepoint (execGuarded), so they never
// spoil the caller's open transaction.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"
#include "sqldriver/connection_arg.h"

namespace rvz {

// File name -> SQL table name (upper case): drive dropped, the directory
// dropped when it is the current one, lower-cased, ".dbf" -> "_dbf",
// ".ntx"/".cdx" removed, separators and dots -> "_", the last 30
// characters, upper-cased.  "C:\data\M001.DBF" run in "data" -> "M001_DBF".
std::string defaultSqlName(std::string_view file);
// The mapping the catalogue functions use: the installed one, else
// defaultSqlName.  The table-name mapping unit installs its callbacks here.
std::string sqlTableName(std::string_view file);
std::string sqlIndexName(std::string_view file);
void setSqlNameMappers(std::function<std::string(std::string_view)> table,
                       std::function<std::string(std::string_view)> index);

bool SR_EXISTTABLE(std::string_view file, std::optional<std::string> owner = std::nullopt, ConnArg connection = {});
bool SR_EXISTINDEX(std::string_view indexFile);
bool SR_FILE(std::string_view file);

// Raises the statement error when the drop fails; the control rows are
// wiped only after a successful drop.
bool SR_DROPTABLE(std::string_view table, std::optional<std::string> owner = std::nullopt);
// Drops a registered index (by name, physical name or tag) and its
// synthetic columns; the registration goes only once the index is gone.
bool SR_DROPINDEX(std::string_view index, std::optional<std::string> owner = std::nullopt);
bool SR_RENAMETABLE(std::string_view oldName, std::string_view newName,
                    std::optional<std::string> owner = std::nullopt);

// Upper-cased names of the tables of the schema (public / the owner).
rt::Value SR_LISTTABLES(std::optional<std::string> owner = std::nullopt);
rt::Value ListCatTables(SR_CONNECTION& connection, std::string owner, bool upperCase = true);
// The same names as the server holds them, their case kept: a statement on
// one of them names it so (quotedAsNamed).
std::vector<std::string> listTablesAsNamed(std::optional<std::string> owner = std::nullopt);
// Tables registered in SR_MGMNTTABLES.
rt::Value SR_LISTCREATEDTABLES();
// Rows {IDXNAME_, PHIS_NAME_, IDXKEY_, IDXFOR_, IDXCOL_, TAG_, TAGNUM_}.
rt::Value SR_LISTINDEX(std::string_view table);

// PostgreSQL: sets the column default (a number, '' for an empty text, or
// the text); nothing elsewhere.
void SR_SETFIELDDEFAULT(std::string_view table, std::string_view column, const rt::Value& value);

}  // namespace rvz
