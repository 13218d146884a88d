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
#include <chrono>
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
// The most characters of a table name the driver reads: its mapping keeps
// the last kSqlNameLength characters of a longer name, which then leads to
// another table (the one of those last characters).
inline constexpr std::size_t kSqlNameLength = 30;
// defaultSqlName before that cut: longer than kSqlNameLength, the file's
// name leads the driver to no table of its own.
std::string uncutSqlName(std::string_view file);
// The mapping the catalogue functions use: the installed one, else
// defaultSqlName.  The table-name mapping unit installs its callbacks here.
std::string sqlTableName(std::string_view file);
std::string sqlIndexName(std::string_view file);
void setSqlNameMappers(std::function<std::string(std::string_view)> table,
                       std::function<std::string(std::string_view)> index);

// Whether the table (or a view) of the file is there.  On PostgreSQL and
// MySQL/MariaDB the catalogue of the driver's one schema (the database of
// the owner, or the session's own) answers, by the table's whole name as
// the driver writes it: a table the account may not read, or one another
// session holds locked, is there all the same (opening it then tells the
// server's reason).  Elsewhere a select of no rows from it answers by its
// success.  A question the server did not answer is false.
bool SR_EXISTTABLE(std::string_view file, std::optional<std::string> owner = std::nullopt, ConnArg connection = {});
// The statement SR_EXISTTABLE sends: on PostgreSQL and MySQL/MariaDB one row
// of one text, "S" when the table is there, else "N".
std::string existTableStatement(const SR_CONNECTION& connection, std::string_view file,
                                const std::optional<std::string>& owner = std::nullopt);
// What that statement's outcome (its result code and rows) says.
bool existTableAnswer(const SR_CONNECTION& connection, int rc, const rt::Value& rows);
// What the one cell of its answer says (PostgreSQL and MySQL/MariaDB).
bool existTableAnswer(std::string_view cell);
// The table as the statements on it name it (owner prefix, quoted name):
// the one SR_EXISTTABLE asks about.
std::string existTableTarget(const SR_CONNECTION& connection, std::string_view file,
                             const std::optional<std::string>& owner = std::nullopt);
bool SR_EXISTINDEX(std::string_view indexFile);
bool SR_FILE(std::string_view file);

// Raises the statement error when the drop fails; the control rows are
// wiped only after a successful drop.
bool SR_DROPTABLE(std::string_view table, std::optional<std::string> owner = std::nullopt);
// SR_DROPTABLE's statements: the drop, then the wipes of the control rows.
std::vector<std::string> dropTableStatements(const SR_CONNECTION& connection, std::string_view table,
                                             const std::optional<std::string>& owner = std::nullopt);
// Drops a registered index (by name, physical name or tag) and its
// synthetic columns; the registration goes only once the index is gone.
// On PostgreSQL an index is named in the driver's schema and dropped only
// when the registration's table holds it (another table's is left, and the
// answer is false).
bool SR_DROPINDEX(std::string_view index, std::optional<std::string> owner = std::nullopt);
bool SR_RENAMETABLE(std::string_view oldName, std::string_view newName,
                    std::optional<std::string> owner = std::nullopt);

// Upper-cased, right-trimmed names of the tables of the schema (public /
// the owner; MySQL/MariaDB: the current database), read as listSchemaTables
// reads them: one name cannot fail the list.  A name the session's code page
// cannot write is left out (no statement of the session could name it),
// and the case and trailing blanks of the others are lost: "M132_DBF" and
// "m132_dbf " both come as "M132_DBF".  Code that acts on each table reads
// listSchemaTables instead.
rt::Value SR_LISTTABLES(std::optional<std::string> owner = std::nullopt);
rt::Value ListCatTables(SR_CONNECTION& connection, std::string owner, bool upperCase = true);
// A table of the driver's schema (PostgreSQL) or the current database
// (MySQL/MariaDB) exactly as the server names it: its case and blanks kept,
// in the session's code page.  A name with a character that page lacks has
// no such form (no statement of the session can name it): `name` is then
// empty and `shown` writes it with those characters as <U+20AC>.
struct ListedTable {
    std::string name;
    std::string shown;  // `name`, or the name as a list shows it when it has none
    bool reachable() const { return !name.empty(); }
};
// Every table so, ordered by name; nullopt when the server did not answer
// (the reason in the connection's cSQLError), which an empty schema is not.
std::optional<std::vector<ListedTable>> listSchemaTables(SR_CONNECTION& connection,
                                                         std::optional<std::string> owner = std::nullopt);
// The names listSchemaTables gives that a statement can name (exactTableName).
std::optional<std::vector<std::string>> listTablesAsNamed(SR_CONNECTION& connection,
                                                          std::optional<std::string> owner = std::nullopt);

// Tables registered in SR_MGMNTTABLES.
rt::Value SR_LISTCREATEDTABLES();
// Rows {IDXNAME_, PHIS_NAME_, IDXKEY_, IDXFOR_, IDXCOL_, TAG_, TAGNUM_}.
rt::Value SR_LISTINDEX(std::string_view table);

// PostgreSQL: sets the column default (a number, '' for an empty text, or
// the text); nothing elsewhere.
void SR_SETFIELDDEFAULT(std::string_view table, std::string_view column, const rt::Value& value);


// --- Tables as listed --------------------------------------------------------
// The functions below act on exactly the table listTablesAsNamed named,
// never on the one the file-name mapping would make of its name (which
// turns "bkp_movimentacao_estoque_filial_01" into another table's
// "movimentacao_estoque_filial_01", "m208.dbf" into "m208_dbf", "Vendas"
// into "vendas").  They never raise: a refusal is answered, the server's
// words with it, and a failed statement's transaction is ended so the
// session stays sound.

// True when the driver's mapping of the name gives back exactly this
// table: its work area opens it, and its control tables (SR_MGMNT*) know it
// under this name.  False for a name with capitals, a dot or ":", or past
// the mapping's 30 characters.
bool nameMapsToItself(std::string_view name);
// The listed table named for a statement: PostgreSQL "schema"."Name" (the
// schema the list came from), MySQL/MariaDB `Name` (the current database).
std::string exactTableName(const SR_CONNECTION& connection, std::string_view name,
                           std::optional<std::string> owner = std::nullopt);

// A registered index another table holds: {the index, that table}, each
// as a statement names it.
struct ForeignIndex {
    std::string index, table;
};
struct TableActionResult {
    bool done = false;
    bool lockNotGranted = false;  // another session held a lock it needed
    std::string reason;           // the server's words when not done
    // Indexes a drop left because another table holds them.
    std::vector<ForeignIndex> foreignIndexes;
};
// `lockWait` below: how long the statement that needs the table may wait
// for another session's lock (LockWaitLimit; zero: not at all, so a drop
// never queues ahead of other sessions' readers).

// SELECT of no rows: on success the caller's transaction holds the table's
// read lock until it ends, so what it reads next never waits on the table
// (on PostgreSQL the wait stays bounded for the rest of the transaction).
TableActionResult probeTableAsNamed(SR_CONNECTION& connection, std::string_view name,
                                    std::chrono::milliseconds lockWait);
// DROP TABLE of exactly this table, committed; its control rows go with it
// when the driver knows it under this name (nameMapsToItself).
TableActionResult dropTableAsNamed(SR_CONNECTION& connection, std::string_view name,
                                   std::chrono::milliseconds lockWait);
// Whether the listed table is still there (read from the catalogue, which
// waits on no table lock).
bool tableExistsAsNamed(SR_CONNECTION& connection, std::string_view name);
// The indexes of exactly this table, each {index file, index name, key}:
// those registered in SR_MGMNTINDEXES when the driver knows the table under
// this name, else those the server has (index file "", the server's
// definition as key).
std::vector<std::vector<std::string>> listIndexesAsNamed(SR_CONNECTION& connection, std::string_view name);
// SR_DROPINDEX of a registered index, named exactly as registered (its
// IDXNAME_, whole), but only of its rows that belong to this table, and on
// PostgreSQL only of the indexes this table holds in the driver's schema:
// one another table holds (the registration's table renamed, another made
// under its name) is left, with its registration, and named in
// foreignIndexes.
TableActionResult dropIndexOfTable(SR_CONNECTION& connection, std::string_view table, std::string_view indexName,
                                   std::chrono::milliseconds lockWait);

}  // namespace rvz
