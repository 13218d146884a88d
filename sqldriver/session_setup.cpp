#include "sqldriver/session_setup.h"

#include <cctype>
#include <chrono>
#include <thread>

#include "runtime/strfuncs.h"
#include "sqldriver/control_tables.h"
#include "sqldriver/driver_schema.h"
#include "sqldriver/multilang_registry.h"
#include "sqldriver/named_locks.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/switches.h"

namespace rvz {

namespace {

// The log line of a connection whose control tables could not be had in
// the schema it follows: + schema + ": " + why.
constexpr const char* kSchemaNotFollowed = "Control tables not available in the driver's schema ";

// Sessions the server no longer knows, and this session's own leftovers.
std::string pgsStaleLockPurge(const SR_CONNECTION& c) {
    return "DELETE FROM " + toolsOwnerPrefix(c) +
           "SR_MGMNTLOCKS WHERE SPID_ = (select pg_backend_pid()) OR SPID_ NOT IN (select "
           "pg_stat_get_backend_pid(pg_stat_get_backend_idset()))";
}

// The database's own encoding (empty when it cannot be read).
std::string pgsServerEncoding(SR_CONNECTION& c) {
    rt::Value rows;
    if (c.Exec("SHOW server_encoding", false, true, &rows) != sqlrc::Success || rows.size() == 0) return {};
    const rt::Value& v = rows.at(0).at(0);
    return v.isString() ? v.str() : std::string();
}

// The session's unqualified names reach the driver's schema, whatever the
// server, the database or the role put in its search_path; first, so that
// nothing below reaches another schema's table, and committed at once, so
// that no failed statement after it takes it back.
void holdToDriverSchema(SR_CONNECTION& c) {
    if (c.nSystemID != sysid::PostgreSQL) return;
    c.HoldSchema(schemaStatement(driverSchema(c)));
}

void setUpSession(SR_CONNECTION& c, bool mainConnection, bool minimal) {
    holdToDriverSchema(c);
    // Whether record numbers come from sequences is the active connection's
    // setting (the new one itself when it is the first).
    if (c.nSystemID == sysid::PostgreSQL && !minimal && mainConnection && SR_USESEQUENCES()) {
        rt::Value rows;
        c.Exec("SELECT * FROM SQ_NRECNO", false, true, &rows);
        c.Commit();
    }
    const std::string clientEncoding =
        c.nSystemID == sysid::PostgreSQL ? pgsClientEncoding(pgsServerEncoding(c)) : std::string("LATIN1");
    for (const std::string& sql : sessionSettingStatements(c.nSystemID, minimal, clientEncoding)) c.Exec(sql, false);
    for (const std::string& sql : sessionKeepingStatements(c.nSystemID, c.nVersion)) c.Exec(sql, false);
    if (c.nSystemID == sysid::PostgreSQL) {
        c.Commit();
        if (!minimal) {
            c.Exec(pgsStaleLockPurge(c), false);
            c.Commit();
        }
    } else if (c.nSystemID == sysid::Firebird) {
        c.Commit();
    }
}

// Two programs that connect at the same moment to a database without the
// control tables would both create them, and each would drop what the
// other just made (a duplicate type on PostgreSQL, a missing version table
// on MySQL).  The version check and the upgrade therefore run under a lock
// of the database, held by the main session and let go right after.  A
// set-up takes well under a second; should the lock not come within the
// bound, the set-up runs all the same, as it would without a lock.
class ControlSetupLock {
public:
    explicit ControlSetupLock(SR_CONNECTION& c) : c_(c) {
        if (c.nSystemID == sysid::PostgreSQL) {
            const auto until = std::chrono::steady_clock::now() + kWait;
            // Only a "no" is waited for: a statement that fails gets no
            // better by asking again.
            std::string got;
            while ((got = answer("SELECT pg_try_advisory_lock(" + std::string(kPgsKey) + ")")) == "f" &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held_ = got == "t";
        } else if (c.nSystemID == sysid::MySQL || c.nSystemID == sysid::MariaDB) {
            held_ =
                answer("SELECT GET_LOCK(" + myName() + ", " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kWait).count()) + ")") == "1";
        }
    }
    ~ControlSetupLock() {
        if (!held_) return;
        if (c_.nSystemID == sysid::PostgreSQL) answer("SELECT pg_advisory_unlock(" + std::string(kPgsKey) + ")");
        else answer("SELECT RELEASE_LOCK(" + myName() + ")");
    }
    ControlSetupLock(const ControlSetupLock&) = delete;
    ControlSetupLock& operator=(const ControlSetupLock&) = delete;

private:
    // "SRMGMNT" in ASCII: a key of its own among the database's advisory locks.
    static constexpr const char* kPgsKey = "23452914929192532";
    static constexpr std::chrono::seconds kWait{60};

    std::string myName() const {
        return SR_SUBQUOTED('C', rt::Value(serverLockName(c_, "SR_MGMNT_SETUP")), c_.nSystemID);
    }
    // The first cell of a one-row answer as text; the statement is
    // committed (session-level locks outlive the transaction).
    std::string answer(const std::string& sql) {
        rt::Value rows;
        const int rc = c_.Exec(sql, false, true, &rows);
        c_.Commit();
        if ((rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo) || rows.size() == 0) return {};
        const rt::Value& v = rows.at(0).at(0);
        if (v.isLogical()) return v.logical() ? "t" : "f";
        if (v.isNumber()) return std::to_string(v.toInt());
        return v.isString() ? v.str() : std::string();
    }

    SR_CONNECTION& c_;
    bool held_ = false;
};

}  // namespace

std::string pgsClientEncoding(std::string_view serverEncoding) {
    // PostgreSQL converts between a single-byte encoding and UTF8, but not
    // between two different single-byte ones (LATIN1 and WIN1252 refuse each
    // other): such a database is spoken to in its own encoding, which passes
    // the suite's single-byte texts through unchanged.
    static const char* const kSingleByte[] = {
        "SQL_ASCII", "LATIN1",     "LATIN2",     "LATIN3",     "LATIN4",     "LATIN5",  "LATIN6",
        "LATIN7",    "LATIN8",     "LATIN9",     "LATIN10",    "WIN866",     "WIN874",  "WIN1250",
        "WIN1251",   "WIN1252",    "WIN1253",    "WIN1254",    "WIN1255",    "WIN1256", "WIN1257",
        "WIN1258",   "ISO_8859_5", "ISO_8859_6", "ISO_8859_7", "ISO_8859_8", "KOI8R",   "KOI8U"};
    std::string e;
    for (char ch : serverEncoding)
        if (ch != ' ') e += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const char* known : kSingleByte)
        if (e == known) return e;
    return "LATIN1";
}

std::vector<std::string> sessionSettingStatements(int id, bool minimal, std::string_view clientEncoding) {
    if (id == sysid::PostgreSQL) {
        // Plain literals keep a backslash as it is (the driver doubles only
        // quotes in them), whatever the database or the role says.
        std::vector<std::string> s{"SET CLIENT_ENCODING to '" + pgsClientEncoding(clientEncoding) + "'",
                                   "SET DateStyle TO 'ISO, MDY'", "SET standard_conforming_strings TO on"};
        if (!minimal) s.emplace_back("SET xmloption to 'DOCUMENT'");
        return s;
    }
    if (id == sysid::MySQL || id == sysid::MariaDB) {
        std::vector<std::string> s{"set session autocommit=0;"};
        if (!minimal) {
            s.emplace_back(std::string("set session sql_mode = '") + kMySqlSessionMode + "'");
            s.emplace_back("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
        }
        return s;
    }
    return {};
}

std::string mySqlSessionStart() {
    std::string sql =
        std::string("SET NAMES ") + kMySqlCharacterSet + ", SESSION sql_mode = '" + kMySqlSessionMode + "'";
    for (const MySqlSessionVariable& v : kMySqlSessionVariables)
        sql += std::string(", SESSION ") + v.name + " = " + v.value;
    return sql + ", " + mySqlSessionKeeping();
}

std::string mySqlSessionKeeping() {
    // The longest wait both servers take (a year); MariaDB's own time-outs
    // for a session idle in a transaction in a comment that MariaDB 10.3
    // and later run and MySQL passes over, so one text serves both.
    return "SESSION wait_timeout = 31536000 /*M!100300 , SESSION idle_transaction_timeout = 0, "
           "SESSION idle_readonly_transaction_timeout = 0, SESSION idle_write_transaction_timeout = 0 */";
}

std::vector<std::string> sessionKeepingStatements(int id, int version) {
    if (id == sysid::PostgreSQL) {
        std::string settings;
        if (version >= 90600) settings += "set_config('idle_in_transaction_session_timeout', '0', false)";
        if (version >= 140000) settings += ", set_config('idle_session_timeout', '0', false)";
        if (settings.empty()) return {};
        return {"SELECT " + settings};
    }
    // MySQL/MariaDB: with every session's first statement (mySqlSessionKeeping).
    return {};
}

std::string SR_SETENVSQLDRV(SR_CONNECTION& c) {
    setUpSession(c, true, false);
    if (c.oSqlTransact) setUpSession(*c.oSqlTransact, false, false);
    // A schema the account cannot use makes nothing of the driver work.
    if (std::string refused = schemaRefusal(c, false); !refused.empty()) {
        c.cSQLError = refused;
        return {};
    }
    std::string version, why;
    {
        ControlSetupLock serialised(c);
        version = upgradeControlTables(c, readControlVersion(c));
        why = c.cSQLError;
    }
    if (version.empty()) {
        // The database lacks control tables this account may not make.
        c.cSQLError = why;
        return version;
    }
    c.cMgmntVers = version;
    SR_RELOADMLHASH(c);
    return version;
}

void followDriverSchema(SR_CONNECTION& c) {
    if (c.nSystemID != sysid::PostgreSQL) return;
    holdToDriverSchema(c);
    if (c.oSqlTransact) holdToDriverSchema(*c.oSqlTransact);
    // A connection that keeps control tables (the full set-up ran) finds
    // them in the schema it works in now, as it would had the owner been
    // set before it connected.  They are made on the second session, which
    // holds no transaction of the caller's.
    if (c.cMgmntVers.empty()) return;
    SR_CONNECTION& on = c.oSqlTransact ? *c.oSqlTransact : c;
    if (on.nTransacCount > 0) return;
    const std::string schema = driverSchema(c);
    if (std::string refused = schemaRefusal(on, false); !refused.empty()) {
        SR_MSGLOGFILE({rt::Value(std::string(kSchemaNotFollowed) + schema + ": " + refused)});
        return;
    }
    on.Exec(pgsStaleLockPurge(on), false);
    on.Commit();
    std::string version, why;
    {
        ControlSetupLock serialised(on);
        version = upgradeControlTables(on, readControlVersion(on));
        why = on.cSQLError;
    }
    if (version.empty()) {
        SR_MSGLOGFILE({rt::Value(std::string(kSchemaNotFollowed) + schema + ": " + rt::oneLine(why))});
        return;
    }
    c.cMgmntVers = version;
    SR_RELOADMLHASH(on);
}

void followDriverSchema() {
    forEachConnection([](SR_CONNECTION& c) { followDriverSchema(c); });
}

std::string SR_SETENVMINIMAL(SR_CONNECTION& c) {
    setUpSession(c, true, true);
    if (c.oSqlTransact) setUpSession(*c.oSqlTransact, false, true);
    return "0";
}

}  // namespace rvz
