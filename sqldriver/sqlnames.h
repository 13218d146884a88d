#pragma once
// Mapping of DBF-style file names to SQL table and index names, the
// callbacks through which the program may replace that mapping, and the
// generator of new record numbers.
//
// The catalogue functions and the work area ask the installed table and
// index callbacks; __SR_STARTSQL installs the defaults below and routes the
// catalogue functions' mapping through whatever callback is installed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// Names are mapped by defaultSqlName (catalog_functions.h): drive dropped,
// the directory dropped when it is the current one, ".dbf" -> "_dbf",
// ".ntx"/".cdx" removed, separators and dots -> "_", the last 30
// characters, upper case.

// Table-info array (15 elements): {NAME, {}, "", 2, owner, NIL, "", .T.,
// .T., .T., .F., NIL, NIL, NIL, owner + SR_DBQUALIFY(NAME)}.
rt::Value SR_TABLEATTR(std::string_view file, int nSystemID);
// Index-info array (13 elements): the first five as above, .F., "", .T.,
// .T., .T., .F., NIL, NIL.
rt::Value SR_INDEXATTR(std::string_view file, int nSystemID);

// Callbacks: set answers true when given a code block (then stored).
bool SR_SETTABLEINFOBLOCK(const rt::Value& block);
bool SR_SETINDEXINFOBLOCK(const rt::Value& block);
bool SR_SETNEXTRECORDBLOCK(const rt::Value& block);
rt::Value SR_GETTABLEINFOBLOCK();
rt::Value SR_GETINDEXINFOBLOCK();
rt::Value SR_GETNEXTRECORDBLOCK();

// Default next-record callback: a process-wide counter, incremented, plus one.
std::int64_t SR_NEXTRECORDDEFAULT();

// Installs the default callbacks and routes the catalogue functions'
// name mapping through the installed ones.  Called once when the driver
// starts; calling it again restores the defaults.
void __SR_STARTSQL();

// Appends the filter texts of a table-info style definition {table,
// {texts...}} to `output`, each with "<ALIAS>" replaced
// by the alias (default: the table name quoted for the database), and
// evaluated first when SR_EVALFILTERS is on.  False when the definition is
// not an array of at least two elements starting with a name.
bool SR_SOLVEFILTERS(std::vector<std::string>& output, const rt::Value& definition, std::string alias = {},
                     int nSystemID = -1);

// Registers the parser, generator and mapping routines by name.
void registerSqlGenRoutines();

}  // namespace rvz
