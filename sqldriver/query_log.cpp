/*
 * Builds and runs the INSERT that logs one statement into SR_MGMNTLOGCHG. logQueryStatement
 * assembles the row from the connection's session id, user and site, this process's pid, a
 * timestamp and an excerpt of the statement. LogQuery decides which session runs it: the main
 * session, or the transaction session, where it is committed at once and stays apart from the main
 * transaction.
 */
#include "sqldriver/query_log.h"

#include <unistd.h>

#include <cmath>

#include "runtime/clock.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"

namespace rvz {

using namespace sqltext;

namespace {

std::string ownerPrefix(const SR_CONNECTION& c) {
    std::string owner = SR_GETGLOBALOWNER();
    if (owner.empty()) owner = c.cOwner;
    // A trailing dot is added so the owner can prefix the table: "acct" becomes "acct.", and no
    // owner means no prefix.
    if (!owner.empty() && owner.back() != '.') owner += '.';
    return owner;
}

// Cost is rounded to a whole number, halves away from zero, so 2.5 becomes 3.
std::string number(double n) { return str(rt::Value(static_cast<long long>(std::llround(n))).numInfo()); }

}  // namespace

std::string logQueryStatement(const SR_CONNECTION& c, std::string_view command, std::string_view type, int logMode,
                              double cost) {
    const int id = c.nSystemID;
    // The log mode is read as six digits with leading zeros, so 1 becomes "000001". A '1' in the
    // first digit adds the call stack; otherwise the column gets NULL.
    std::string digits = strZero(logMode < 0 ? c.nLogMode : logMode, 6);
    auto literal = [id](const std::string& text) { return SR_SUBQUOTED('C', rt::Value(text), id); };
    // The stamp is the date as dtos text, then the time text, then milliseconds since midnight as
    // 8 digits.
    std::string stamp =
        dtos(rt::today()) + rt::timeText() + strZero(static_cast<std::int64_t>(rt::secondsSinceMidnight() * 1000.0), 8);
    // The table is named as the SQL work area names the tables it creates.
    return "INSERT INTO " + ownerPrefix(c) + SR_DBQUALIFY("SR_MGMNTLOGCHG", id) +
           " (SPID_, WPID_, TYPE_, APPUSER_, TIME_, QUERY_, CALLSTACK_, SITE_, CONTROL_, COST_ ) VALUES ( " +
           SR_VAL2CHAR(c.uSid) + "," + std::to_string(static_cast<long>(::getpid())) + ", " +
           literal(std::string(type)) + "," + literal(c.cAppUser) + "," + literal(stamp) + "," +
           SR_SUBQUOTED('M', rt::Value(statementExcerpt(command)), id) + "," +
           (digits[0] == '1' ? SR_SUBQUOTED('C', rt::Value(SR_GETSTACK()), id) : std::string(" NULL")) + "," +
           literal(c.cSite) + ", NULL, " + number(cost) + " )";
}

void LogQuery(SR_CONNECTION& c, std::string_view command, std::string_view type, int logMode, double cost) {
    // A negative logMode means the connection's own mode is used.
    int mode = logMode < 0 ? c.nLogMode : logMode;
    std::string digits = strZero(mode, 6);
    std::string sql = logQueryStatement(c, command, type, mode, cost);
    // Mode 100 gives "000100", whose digit 3 is '1', so the row goes through the main session;
    // mode 1000 gives "001000" and, when there is a transaction session, goes there.
    if (digits[3] == '1' || !c.oSqlTransact) {
        c.Execute(sql, false, std::nullopt, "01", true);
        c.FreeStatement();
    } else {
        SR_CONNECTION& tx = *c.oSqlTransact;
        tx.Execute(sql, false, std::nullopt, "01", true);
        tx.FreeStatement();
        tx.Commit();
    }
}

}  // namespace rvz
