#pragma once
// The query log SR_MGMNTLOGCHG: one row per logged statement, written by
// LogQuery when the connection's six-digit log mode asks for it.
#include <string_view>

#include "sqldriver/sqlconnection.h"

namespace rvz {

// Writes one log row for `command` (type "01" by default).  Digit 4 of the
// log mode "1" (or no transaction session) writes on the same session,
// else on the transaction session followed by its commit; digit 1 "1"
// records the call stack.
void LogQuery(SR_CONNECTION& connection, std::string_view command, std::string_view type = "01", int logMode = -1,
              double cost = 0);

// The statement LogQuery sends (exposed for tests).
std::string logQueryStatement(const SR_CONNECTION& connection, std::string_view command, std::string_view type,
                              int logMode, double cost);

}  // namespace rvz
