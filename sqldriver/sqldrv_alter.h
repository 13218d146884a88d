#pragma once
// Structure functions of the driver over the current SQL work area: bring
// an open table to a new field list (SR_CHANGESTRUCT), read its field list
// and name, and the forwards to its constraint and not-null operations.
//
// Each forward does nothing and answers its stated value when the current
// area is not an SQL work area.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Brings the table open in the current area to `newStructure` (rows in the
// create layout {name, type, length, decimals, [nullable], ...}): columns
// changed in place where the database can, re-created where not, added and
// dropped; then the table is reopened in the same area under the same alias
// with its order and record.  Misuse raises the library run-time error.
// True when every change went through; false when a change was refused
// (it would have lost values, or the types cannot be converted) or failed,
// each reason written to "changestruct.log".  On MariaDB each column's
// change is committed on its own: a false result may follow changes that
// did go through.
bool SR_CHANGESTRUCT(const rt::Value& tableName, const rt::Value& newStructure);

// The field list of the current SQL work area ({name, type, len, dec,
// nullable, ...} per column); an empty array otherwise.
rt::Value SR_DBSTRUCT();
// The table name of the current SQL work area, "" otherwise.
std::string SR_WORKAREAFILENAME();

// The work area's CreateConstraint / DropConstraint with its table name
// first.
void SR_CREATECONSTRAINT(const rt::Value& sourceColumns, std::string_view targetTable, const rt::Value& targetColumns,
                         std::string_view name);
void SR_DROPCONSTRAINT(std::string_view name, bool cascade = true, std::string_view type = {});
// The work area's not-null operation, then the table-information cache is
// cleared; false when the current area is not an SQL work area.
bool SR_ADDRULENOTNULL(std::string_view column);
bool SR_DROPRULENOTNULL(std::string_view column);

// Makes the functions above callable by name (once; later calls do
// nothing).  Done when the driver's constraint unit is linked in.
bool registerStructureFunctions();

}  // namespace rvz
