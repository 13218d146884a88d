// Control tables and session set-up against both servers: a new database
// gets every table and the version row, older layouts are upgraded step by
// step, the sessions run with the settings the driver relies on, and the
// query log and multi-language registry work over the tables.
#include "control_fixture.h"

#include "runtime/clock.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/control_tables.h"
#include "sqldriver/multilang_registry.h"
#include "sqldriver/session_setup.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"

namespace rvz::ctltest {
namespace {

using ControlTables = ControlTest;

TEST_P(ControlTables, EmptyDatabaseGetsEveryTableAndTheVersionRow) {
    int n = connect();
    ASSERT_GT(n, 0);
    SR_CONNECTION& c = conn(n);
    EXPECT_EQ(c.cMgmntVers, "MGMNT 1.72");
    ASSERT_EQ(controlTableNames().size(), 9u);
    // The query log is named as driver tables are (lower case on MariaDB),
    // the other control tables in upper case.
    for (const std::string& t : controlTableNames())
        EXPECT_TRUE(t == "SR_MGMNTLOGCHG" ? SR_EXISTTABLE(t) : c.Exec("SELECT * FROM " + t, false) == 0) << t;
    c.Commit();

    rt::Value version = rows(c, "SELECT VERSION_, SIGNATURE_ FROM SR_MGMNTVERSION");
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(sqltext::trim(version.at(0).at(0).str()), "MGMNT 1.72");
    EXPECT_EQ(version.at(0).at(1).str().substr(0, 9), sqltext::dtos(rt::today()) + " ");

    // The query log is registered as a driver table.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ = 'SR_MGMNTLOGCHG'"), 1);
    // A server process id of 7 digits fits the lock table.
    run(c, "INSERT INTO SR_MGMNTLOCKS ( LOCK_, WSID_, SPID_ ) VALUES ( 'x', 'y', 4194304 )");
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM SR_MGMNTLOCKS WHERE SPID_ = 4194304"), 1);

    // A second connect finds the tables and leaves the version row alone.
    int again = connect();
    ASSERT_GT(again, 0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM SR_MGMNTVERSION"), 1);
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

// A database at an older layout version is brought to the last one, running
// only the steps above its mark: rows of tables a step does not recreate
// survive, tables a step recreates start empty.
TEST_P(ControlTables, OlderVersionsAreUpgradedStepByStep) {
    struct Case {
        const char* found;
        bool tablesRowSurvives;  // SR_MGMNTTABLES recreated below 1.03
        bool locksRowSurvives;   // SR_MGMNTLOCKS recreated below 1.65
    };
    const Case cases[] = {
        {"MGMNT 1.02", false, false},
        {"MGMNT 1.60", true, false},
        {"MGMNT 1.72", true, true},
    };
    int n = connect();
    ASSERT_GT(n, 0);
    SR_CONNECTION& c = conn(n);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.found);
        run(c, std::string("UPDATE SR_MGMNTVERSION SET VERSION_ = '") + k.found + "'");
        run(c, "DELETE FROM SR_MGMNTTABLES");
        run(c, "INSERT INTO SR_MGMNTTABLES ( TABLE_ ) VALUES ( 'OLD_TABLE' )");
        run(c, "INSERT INTO SR_MGMNTINDEXES ( TABLE_, IDXNAME_ ) VALUES ( 'OLD_TABLE', 'OLD_IDX' )");
        run(c, "DELETE FROM SR_MGMNTLOCKS");
        // Held by a live session, so no dead-session purge removes it.
        run(c, "INSERT INTO SR_MGMNTLOCKS ( LOCK_, WSID_, SPID_ ) VALUES ( 'OLD', 'W', " +
                   std::to_string(c.uSid.toInt()) + " )");
        // An older lock table held process ids of 6 digits at most.
        run(c, isPg() ? "ALTER TABLE SR_MGMNTLOCKS ALTER COLUMN SPID_ TYPE NUMERIC(6)"
                      : "ALTER TABLE SR_MGMNTLOCKS MODIFY SPID_ DECIMAL(6)");

        int m = connect();
        ASSERT_GT(m, 0);
        EXPECT_EQ(conn(m).cMgmntVers, "MGMNT 1.72");
        EXPECT_EQ(sqltext::trim(rows(c, "SELECT VERSION_ FROM SR_MGMNTVERSION").at(0).at(0).str()), "MGMNT 1.72");
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ = 'OLD_TABLE'"), k.tablesRowSurvives);
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM SR_MGMNTLOCKS WHERE LOCK_ = 'OLD'"), k.locksRowSurvives);
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM SR_MGMNTINDEXES WHERE IDXNAME_ = 'OLD_IDX'"), 1)
            << "the index registry is never recreated above 1.02";
        EXPECT_TRUE(SR_EXISTTABLE("SR_MGMNTLOGCHG"));
        run(c, "INSERT INTO SR_MGMNTLOCKS ( LOCK_, WSID_, SPID_ ) VALUES ( 'BIG', 'W', 4194304 )");
        run(c, "DELETE FROM SR_MGMNTINDEXES");
        SR_ENDCONNECTION(m);
    }
}

TEST_P(ControlTables, SessionsRunWithTheDriversSettings) {
    if (isPg()) {
        // A database whose owner turned standard strings off: there a
        // backslash in a plain literal would escape the closing quote.
        const int owner = connect();
        ASSERT_GT(owner, 0);
        run(conn(owner), "ALTER DATABASE \"" + server_.database + "\" SET standard_conforming_strings = off");
        SR_ENDCONNECTION(owner);
    }
    int n = connect();
    ASSERT_GT(n, 0);
    SR_CONNECTION& c = conn(n);
    for (SR_CONNECTION* s : {&c, c.oSqlTransact.get()}) {
        if (isPg()) {
            EXPECT_EQ(sqltext::upper(rows(*s, "SELECT current_setting('client_encoding')").at(0).at(0).str()),
                      "LATIN1");
            EXPECT_EQ(rows(*s, "SELECT current_setting('DateStyle')").at(0).at(0).str().substr(0, 3), "ISO");
            EXPECT_EQ(rows(*s, "SELECT current_setting('standard_conforming_strings')").at(0).at(0).str(), "on");
        } else {
            EXPECT_EQ(rows(*s, "SELECT @@SESSION.sql_mode").at(0).at(0).str(), kMySqlSessionMode);
        }
    }
    EXPECT_EQ(sqltext::trim(rows(c, "SELECT 'a' || 'b'").at(0).at(0).str()), "ab");
    const std::string trail = "x\\', 'injected";
    EXPECT_EQ(rows(c, "SELECT " + SR_SUBQUOTED('C', rt::Value(trail), c.nSystemID)).at(0).at(0).str(), trail);
    // Over-long text and out-of-range numbers are refused, never cut.
    run(c, "CREATE TABLE rvz_strict ( c CHAR(3), n NUMERIC(4,1) )");
    EXPECT_NE(c.Exec("INSERT INTO rvz_strict ( c ) VALUES ( 'abcdef' )", false), sqlrc::Success);
    c.RollBack();
    EXPECT_NE(c.Exec("INSERT INTO rvz_strict ( n ) VALUES ( 123456 )", false), sqlrc::Success);
    c.RollBack();
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM rvz_strict"), 0);
}

TEST_P(ControlTables, QueryLogAndMultiLanguageRegistry) {
    int n = connect();
    ASSERT_GT(n, 0);
    SR_CONNECTION& c = conn(n);
    run(c,
        "INSERT INTO SR_MGMNTLANG ( TABLE_, COLUMN_, TYPE_, LEN_, DEC_ ) VALUES ( 'CUSTOMER', 'NAME', 'C', '10', '0' "
        ")");
    SR_RELOADMLHASH(c);
    rt::Value row = GETMLHASH("customer", "name");
    ASSERT_TRUE(row.isArray());
    EXPECT_EQ(sqltext::trim(row.at(2).str()), "C");
    EXPECT_TRUE(GETMLHASH("customer", "other").isNil());

    // Log mode digit 6: statements other than SELECT are logged before they
    // run, through the transaction session; texts with quotes arrive whole.
    c.cAppUser = "o'brien";
    c.nLogMode = 1;
    run(c, "CREATE TABLE rvz_logged ( c CHAR(10) )");
    run(c, "INSERT INTO rvz_logged ( c ) VALUES ( 'it''s' )");
    c.nLogMode = 0;
    rt::Value logged =
        rows(c, "SELECT APPUSER_, QUERY_, SPID_ FROM sr_mgmntlogchg WHERE QUERY_ LIKE 'INSERT INTO rvz_logged%'");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(sqltext::trim(logged.at(0).at(0).str()), "o'brien");
    EXPECT_EQ(logged.at(0).at(1).str(), "INSERT INTO rvz_logged ( c ) VALUES ( 'it''s' )");
    EXPECT_EQ(logged.at(0).at(2).toInt(), c.uSid.toInt());
}

RVZ_INSTANTIATE_SERVERS(ControlTables);

}  // namespace
}  // namespace rvz::ctltest
