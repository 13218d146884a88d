#pragma once
// What a server's error code says a refused statement was refused for
// (RefusalKind, sqlconnection.h): one table per server, read by its driver
// as a statement fails.  Only the codes a row earns by its own values are
// the row's; a code that tells of a lock or a cancelled statement is
// passing; every other code is about the statement itself, whatever values
// it carried.
#include <string_view>

#include "sqldriver/sqlconnection.h"

namespace rvz {

// PostgreSQL, by SQLSTATE ("" = no code: the driver's own refusal).
RefusalKind pgsRefusalKind(std::string_view sqlState);
// MySQL/MariaDB, by error number (0 = none).
RefusalKind mysRefusalKind(unsigned errorNumber);

// The server said the table (or the schema or database holding it) does
// not exist: PostgreSQL 42P01 and 3F000, MySQL/MariaDB 1146 and 1049.
bool refusalSaysNoSuchTable(const Refusal& refusal);

}  // namespace rvz
