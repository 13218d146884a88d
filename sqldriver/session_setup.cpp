#include "sqldriver/session_setup.h"

#include "sqldriver/control_tables.h"
#include "sqldriver/multilang_registry.h"
#include "sqldriver/switches.h"

namespace rvz {

namespace {

// Sessions the server no longer knows, and this session's own leftovers.
std::string pgsStaleLockPurge(const SR_CONNECTION& c) {
    return "DELETE FROM " + toolsOwnerPrefix(c) +
           "SR_MGMNTLOCKS WHERE SPID_ = (select pg_backend_pid()) OR SPID_ NOT IN (select "
           "pg_stat_get_backend_pid(pg_stat_get_backend_idset()))";
}

void setUpSession(SR_CONNECTION& c, bool mainConnection, bool minimal) {
    if (c.nSystemID == sysid::PostgreSQL && !minimal && mainConnection && c.lUseSequences) {
        rt::Value rows;
        c.Exec("SELECT * FROM SQ_NRECNO", false, true, &rows);
        c.Commit();
    }
    for (const std::string& sql : sessionSettingStatements(c.nSystemID, minimal)) c.Exec(sql, false);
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

}  // namespace

std::vector<std::string> sessionSettingStatements(int id, bool minimal) {
    if (id == sysid::PostgreSQL) {
        std::vector<std::string> s{"SET CLIENT_ENCODING to 'LATIN1'", "SET DateStyle TO 'ISO, MDY'"};
        if (!minimal) s.emplace_back("SET xmloption to 'DOCUMENT'");
        return s;
    }
    if (id == sysid::MySQL || id == sysid::MariaDB) {
        std::vector<std::string> s{"set session autocommit=0;"};
        if (!minimal) {
            s.emplace_back(
                "set session sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), 'STRICT_TRANS_TABLES', "
                "'PIPES_AS_CONCAT')");
            s.emplace_back("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
        }
        return s;
    }
    return {};
}

std::string SR_SETENVSQLDRV(SR_CONNECTION& c) {
    setUpSession(c, true, false);
    if (c.oSqlTransact) setUpSession(*c.oSqlTransact, false, false);
    std::string version = upgradeControlTables(c, readControlVersion(c));
    c.cMgmntVers = version;
    SR_RELOADMLHASH(c);
    return version;
}

std::string SR_SETENVMINIMAL(SR_CONNECTION& c) {
    setUpSession(c, true, true);
    if (c.oSqlTransact) setUpSession(*c.oSqlTransact, false, true);
    return "0";
}

}  // namespace rvz
