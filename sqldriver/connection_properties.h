#pragma once
// Per-connection properties the application sets: the site and user names
// written into the query log, the log mode and the lock wait.  Each answers
// the previous value and sets the new one when given.
#include <optional>
#include <string>

#include "sqldriver/connection_arg.h"

namespace rvz {

std::string SR_SETAPPSITE(ConnArg connection = {}, std::optional<std::string> site = std::nullopt);
std::string SR_SETAPPUSER(ConnArg connection = {}, std::optional<std::string> user = std::nullopt);
int SR_SETCONNECTIONLOGCHANGES(ConnArg connection = {}, std::optional<int> mode = std::nullopt);
// Always stores the argument.
int SR_SETALOCKWAIT(ConnArg connection, int seconds);

}  // namespace rvz
