/*
 * Asks the connection's own session, its second, its load session and then the tables-ahead one,
 * and answers the first loss found, or "" when none is.
 */
#include "sqldriver/session_watch.h"

#include <memory>

#include "sqldriver/tables_ahead.h"

namespace rvz {

std::string endedSession(SR_CONNECTION& c) {
    if (c.sessionClosedByServer()) return "the server closed the connection's session";
    if (c.oSqlTransact && c.oSqlTransact->sessionClosedByServer())
        return "the server closed the connection's second session (control tables and named locks)";
    if (SR_CONNECTION* load = c.ExistingLoadConnection(); load && load->sessionClosedByServer())
        return "the server closed the connection's load session (LOAD DATA LOCAL)";
    // A TablesAhead no longer held anywhere fails the lock and is not asked.
    if (const std::shared_ptr<TablesAhead> ahead = c.tablesAhead.lock())
        if (const std::string why = ahead->lost(); !why.empty())
            return "the session that makes the next tables is gone: " + why;
    return {};
}

}  // namespace rvz
