#pragma once
// The process-wide registry of multi-language columns, rebuilt from the
// control table SR_MGMNTLANG on every connect.  Keys are the upper-case
// table name padded to 50 and the column name padded to 50.
#include "runtime/value.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {

// Reads SR_MGMNTLANG (no error message), commits, rebuilds the registry.
void SR_RELOADMLHASH(SR_CONNECTION& connection);
// Adds one row {TABLE_, COLUMN_, TYPE_, LEN_, DEC_}.
void ADDTOMLHASH(const rt::Value& row);
// The registered row, or nil.
rt::Value GETMLHASH(std::string_view table, std::string_view column);

}  // namespace rvz
