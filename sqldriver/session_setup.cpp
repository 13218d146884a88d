#include "sqldriver/session_setup.h"

#include <cctype>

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

// The database's own encoding (empty when it cannot be read).
std::string pgsServerEncoding(SR_CONNECTION& c) {
    rt::Value rows;
    if (c.Exec("SHOW server_encoding", false, true, &rows) != sqlrc::Success || rows.size() == 0) return {};
    const rt::Value& v = rows.at(0).at(0);
    return v.isString() ? v.str() : std::string();
}

void setUpSession(SR_CONNECTION& c, bool mainConnection, bool minimal) {
    if (c.nSystemID == sysid::PostgreSQL && !minimal && mainConnection && c.lUseSequences) {
        rt::Value rows;
        c.Exec("SELECT * FROM SQ_NRECNO", false, true, &rows);
        c.Commit();
    }
    const std::string clientEncoding =
        c.nSystemID == sysid::PostgreSQL ? pgsClientEncoding(pgsServerEncoding(c)) : std::string("LATIN1");
    for (const std::string& sql : sessionSettingStatements(c.nSystemID, minimal, clientEncoding)) c.Exec(sql, false);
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

std::string pgsClientEncoding(std::string_view serverEncoding) {
    // PostgreSQL converts between a single-byte encoding and UTF8, but not
    // between two different single-byte ones (LATIN1 and WIN1252 refuse each
    // other): such a database is spoken to in its own encoding, which passes
    // the suite's single-byte texts through unchanged.
    static const char* const kSingleByte[] = {
        "SQL_ASCII", "LATIN1",  "LATIN2",  "LATIN3",     "LATIN4",     "LATIN5",     "LATIN6",     "LATIN7",
        "LATIN8",    "LATIN9",  "LATIN10", "WIN866",     "WIN874",     "WIN1250",    "WIN1251",    "WIN1252",
        "WIN1253",   "WIN1254", "WIN1255", "WIN1256",    "WIN1257",    "WIN1258",    "ISO_8859_5", "ISO_8859_6",
        "ISO_8859_7", "ISO_8859_8", "KOI8R", "KOI8U"};
    std::string e;
    for (char ch : serverEncoding)
        if (ch != ' ') e += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const char* known : kSingleByte)
        if (e == known) return e;
    return "LATIN1";
}

std::vector<std::string> sessionSettingStatements(int id, bool minimal, std::string_view clientEncoding) {
    if (id == sysid::PostgreSQL) {
        std::vector<std::string> s{"SET CLIENT_ENCODING to '" + pgsClientEncoding(clientEncoding) + "'",
                                   "SET DateStyle TO 'ISO, MDY'"};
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
