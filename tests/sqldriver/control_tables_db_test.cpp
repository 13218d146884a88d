// Control tables and session set-up against both servers: a new database
// gets every table and the version row, older layouts are upgraded step by
// step, a set-up cut short is completed (and on PostgreSQL never left
// half done), the sessions run with the settings the driver relies on, and the
// query log and multi-language registry work over the tables.
#include "control_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "common/test_files.h"
#include "runtime/clock.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/control_tables.h"
#include "sqldriver/driver_schema.h"
#include "sqldriver/multilang_registry.h"
#include "sqldriver/named_locks.h"
#include "sqldriver/session_setup.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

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

// A set-up cut short (a run killed while it made the tables) left a
// version row that claims the last layout: whatever table is missing is
// made on the next connect, the others and their rows stay.
TEST_P(ControlTables, TablesACutShortSetUpLeftOutAreMadeOnTheNextConnect) {
    int n = connect();
    ASSERT_GT(n, 0);
    SR_CONNECTION& c = conn(n);
    const std::string logChanges = SR_DBQUALIFY("SR_MGMNTLOGCHG", c.nSystemID);
    const auto present = [&](const std::string& t) {
        const std::string name = t == "SR_MGMNTLOGCHG" ? logChanges : t;
        const bool ok = c.Exec("SELECT * FROM " + name + " WHERE 0 = 2", false) == sqlrc::Success;
        c.Commit();
        return ok;
    };
    run(c, "INSERT INTO SR_MGMNTINDEXES ( TABLE_, IDXNAME_ ) VALUES ( 'KEPT', 'KEPT_IDX' )");
    for (const std::vector<std::string>& missing :
         {std::vector<std::string>{"SR_MGMNTLOCKS"}, std::vector<std::string>{"SR_MGMNTLOGCHG"},
          // All but the version table: a first run killed right after it.
          std::vector<std::string>{"SR_MGMNTTABLES", "SR_MGMNTLOCKS", "SR_MGMNTLANG", "SR_MGMNTCONSTRAINTS",
                                   "SR_MGMNTCONSTRSRCCOLS", "SR_MGMNTCONSTRTGTCOLS", "SR_MGMNTLOGCHG"}}) {
        SCOPED_TRACE(missing.front() + (missing.size() > 1 ? " and more" : ""));
        for (const std::string& t : missing) run(c, "DROP TABLE " + (t == "SR_MGMNTLOGCHG" ? logChanges : t));
        int again = connect();
        ASSERT_GT(again, 0);
        EXPECT_EQ(conn(again).cMgmntVers, "MGMNT 1.72");
        for (const std::string& t : controlTableNames()) EXPECT_TRUE(present(t)) << t;
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM SR_MGMNTVERSION"), 1);
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM SR_MGMNTINDEXES WHERE IDXNAME_ = 'KEPT_IDX'"), 1);
        // The lock table works again: a named lock is taken.
        EXPECT_TRUE(takeNamedLocks(conn(again), {"AFTER_REPAIR"}));
        releaseNamedLocks(conn(again), {"AFTER_REPAIR"});
        SR_ENDCONNECTION(again);
    }
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

// On PostgreSQL the set-up is one transaction: a session that dies in the
// middle of it leaves no control table behind, and the next connect makes
// them all.  Here the set-up of another process is held up at the lock
// table (this test creates a table of that name and does not commit) and
// its session ended there by the server.
TEST_P(ControlTables, ASetUpThatDiesHalfwayLeavesNothingOnPostgres) {
    if (!isPg()) GTEST_SKIP() << "MariaDB commits each table statement on its own; the next connect completes it";
    const int raw = connect(100);  // no set-up, no control tables
    ASSERT_GT(raw, 0);
    SR_CONNECTION& r = conn(raw);
    const std::string controlTables =
        "SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename LIKE 'sr_mgmnt%'";
    ASSERT_EQ(r.Exec("CREATE TABLE SR_MGMNTLOCKS ( held INTEGER )", false), sqlrc::Success) << r.cSQLError;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rt::setErrorHandler([](rt::Error&) { return rt::ErrorAction::Default; });
        (void)SR_ADDCONNECTION(GetParam().type, server_.connectionString());
        ::_exit(0);
    }
    const int watch = connect(100);
    ASSERT_GT(watch, 0);
    std::int64_t blocked = 0;
    for (int i = 0; i < 200 && blocked == 0; ++i) {
        rt::Value pid = rows(conn(watch),
                             "SELECT COALESCE(MAX(pid), 0) FROM pg_stat_activity WHERE datname = current_database() "
                             "AND wait_event_type = 'Lock'");
        blocked = pid.size() > 0 ? pid.at(0).at(0).toInt() : 0;
        if (blocked == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(blocked, 0) << "the set-up never reached the lock table";
    rows(conn(watch), "SELECT pg_terminate_backend(" + std::to_string(blocked) + ")");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    r.RollBack();
    EXPECT_EQ(count(r, controlTables), 0);

    const int n = connect();
    ASSERT_GT(n, 0);
    EXPECT_EQ(count(r, controlTables), static_cast<std::int64_t>(controlTableNames().size()));
    EXPECT_EQ(count(r, "SELECT COUNT(*) FROM SR_MGMNTVERSION"), 1);
}

// An account that may connect but not create tables, on a database without
// the control tables (PostgreSQL: the public schema of a new database
// admits its owner alone; MariaDB: an account that may only read).  Its
// connection fails as any other does: nothing stays registered, the active
// connection is the one before, both its server sessions end, and
// "sql1.log" says why.
TEST_P(ControlTables, AConnectionWhoseSetUpFailsLeavesNothingBehind) {
    // Statements of the test's own, on a session without set-up (the
    // database stays without control tables).
    auto exec = [this](const std::string& sql) {
        const int n = connect(100);
        if (n <= 0) return false;
        const int rc = conn(n).Exec(sql, false);
        conn(n).Commit();
        SR_ENDCONNECTION(n);
        return rc == sqlrc::Success;
    };
    const std::string login = "rvz_noddl_" + std::to_string(::getpid());
    const std::string password = "senha x1";
    const bool created = isPg() ? exec("CREATE ROLE " + login + " LOGIN PASSWORD '" + password + "'")
                                : exec("CREATE USER '" + login + "'@'%' IDENTIFIED BY '" + password + "'") &&
                                      exec("GRANT SELECT ON `" + server_.database + "`.* TO '" + login + "'@'%'");
    struct DropLogin {
        std::function<void()> f;
        ~DropLogin() { f(); }
    } dropLogin{[&] { exec(isPg() ? "DROP ROLE " + login : "DROP USER '" + login + "'@'%'"); }};
    ASSERT_TRUE(created);

    std::vector<std::string> heard;
    connectionHooks().connectFailed = [&heard](std::string_view line) { heard.emplace_back(line); };
    struct Unhook {
        ~Unhook() { connectionHooks().connectFailed = nullptr; }
    } unhook;
    testing::ServerInfo limited = server_;
    limited.user = login;
    limited.password = password;
    ASSERT_EQ(SR_CONNECTIONCOUNT(), 0);

    EXPECT_EQ(SR_ADDCONNECTION(GetParam().type, limited.connectionString()), -1);
    EXPECT_EQ(SR_CONNECTIONCOUNT(), 0);
    EXPECT_EQ(SR_GETCNN(1), nullptr);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0) << "no active connection, as before";

    // A server session ends a moment after its client leaves.
    const int watch = connect(100);
    ASSERT_GT(watch, 0);
    auto sessionsOfLogin = [&] {
        return count(conn(watch),
                     isPg() ? "SELECT COUNT(*) FROM pg_stat_activity WHERE usename = '" + login + "'"
                            : "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + login + "'");
    };
    std::int64_t sessions = sessionsOfLogin();
    for (int i = 0; i < 100 && sessions > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sessions = sessionsOfLogin();
    }
    EXPECT_EQ(sessions, 0);
    SR_ENDCONNECTION(watch);

    const std::string log = testing::readFile(scratchFolder() / "sql1.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1)
        << "one line per attempt, the server's words joined: " << log;
    const std::string why = "Session set-up failed: control table SR_MGMNTVERSION could not be created: ";
    EXPECT_NE(log.find(why), std::string::npos) << log;
    EXPECT_NE(log.find(isPg() ? "permission denied for schema public" : "CREATE command denied"), std::string::npos)
        << log;
    EXPECT_EQ(log.find(password), std::string::npos) << log;
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard[0].find(why), std::string::npos) << heard[0];
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// A control table made again by hand with other columns is not the
// driver's to repair (its rows are someone's): the connection fails saying,
// on one line, which table lacks which columns, instead of a statement
// failing later on an unknown column.  Once the table is right again the
// connection works.
TEST_P(ControlTables, AControlTableWithOtherColumnsIsNamedWithTheColumnsItLacks) {
    const int n = connect();
    ASSERT_GT(n, 0);
    SR_CONNECTION& c = conn(n);
    std::vector<std::string> heard;
    connectionHooks().connectFailed = [&heard](std::string_view line) { heard.emplace_back(line); };
    struct Unhook {
        ~Unhook() { connectionHooks().connectFailed = nullptr; }
    } unhook;
    struct Case {
        const char* table;
        const char* columns;  // the table made again with these
        const char* said;
    };
    for (const Case& k : {Case{"SR_MGMNTTABLES", "NAME_ CHAR(50), SIGNATURE_ CHAR(20), TYPE_ CHAR(30)",
                               "control table SR_MGMNTTABLES lacks the columns TABLE_, CREATED_, REGINFO_"},
                          Case{"SR_MGMNTLOCKS", "LOCK_ CHAR(250), WSID_ CHAR(250), LOGIN_TIME_ CHAR(50)",
                               "control table SR_MGMNTLOCKS lacks the column SPID_"}}) {
        SCOPED_TRACE(k.table);
        heard.clear();
        run(c, std::string("DROP TABLE ") + k.table);
        run(c, std::string("CREATE TABLE ") + k.table + " ( " + k.columns + " )");
        EXPECT_EQ(SR_ADDCONNECTION(GetParam().type, server_.connectionString()), -1);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_NE(heard[0].find(k.said), std::string::npos) << heard[0];
        EXPECT_EQ(heard[0].find('\n'), std::string::npos) << heard[0];
        EXPECT_EQ(count(c, std::string("SELECT COUNT(*) FROM ") + k.table), 0) << "left as it was";
        run(c, std::string("DROP TABLE ") + k.table);
        const int again = connect();
        EXPECT_GT(again, 0) << "the missing table is made again";
        SR_ENDCONNECTION(again);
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

// Every session of a PostgreSQL connection works in the driver's schema
// (public, or the global owner's), whatever search_path the database sets:
// the connection's two sessions, the session that makes tables ahead and a
// copy lane each reach that schema's tables by their bare names.  A schema
// that is not there refuses the connection, saying so.
TEST_P(ControlTables, EverySessionWorksInTheDriversSchema) {
    if (!isPg()) GTEST_SKIP() << "schemas are PostgreSQL's";
    {
        const int admin = connect();
        ASSERT_GT(admin, 0);
        SR_CONNECTION& a = conn(admin);
        for (const char* schema : {"s_other", "sales"}) run(a, std::string("CREATE SCHEMA ") + schema);
        for (const char* schema : {"s_other", "sales", "public"})
            run(a, std::string("CREATE TABLE ") + schema + ".lane_probe (a INTEGER)");
        run(a, "ALTER DATABASE " + server_.database + " SET search_path = s_other, public");
        SR_ENDCONNECTION(admin);
    }
    struct Case {
        std::string owner, schema;
    };
    for (const Case& k : {Case{"", "public"}, Case{"Sales", "sales"}}) {
        SCOPED_TRACE(k.schema);
        SR_SETGLOBALOWNER(k.owner);
        const int n = connect();
        ASSERT_GT(n, 0);
        SR_CONNECTION& c = conn(n);
        for (SR_CONNECTION* s : {&c, c.oSqlTransact.get()}) {
            ASSERT_NE(s, nullptr);
            const rt::Value r = rows(*s, "SELECT current_schema()");
            EXPECT_EQ(sqltext::trim(r.at(0).at(0).str()), k.schema);
        }
        std::unique_ptr<AheadSession> ahead = c.OpenAheadSession();
        ASSERT_TRUE(ahead);
        EXPECT_TRUE(ahead->run("CREATE TABLE ahead_probe (a INTEGER)")) << ahead->error();
        ahead.reset();
        std::vector<std::unique_ptr<CopyLane>> lanes = c.OpenCopyLanes(1);
        ASSERT_EQ(lanes.size(), 1u);
        CopyLane& lane = *lanes.front();
        ASSERT_TRUE(lane.begin("COPY lane_probe (a) FROM STDIN")) << lane.error();
        ASSERT_TRUE(lane.data("7\n"));
        ASSERT_TRUE(lane.end());
        while (!lane.ready()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(lane.result()) << lane.error();
        ASSERT_TRUE(lane.commit()) << lane.error();
        lanes.clear();
        EXPECT_EQ(count(c, "SELECT count(*) FROM pg_tables WHERE tablename = 'ahead_probe' AND schemaname = '" +
                               k.schema + "'"),
                  1);
        for (const char* schema : {"s_other", "sales", "public"})
            EXPECT_EQ(count(c, std::string("SELECT count(*) FROM ") + schema + ".lane_probe"),
                      schema == k.schema ? 1 : 0)
                << schema;
        run(c, "DELETE FROM " + k.schema + ".lane_probe");
        SR_ENDCONNECTION(n);
    }

    SR_SETGLOBALOWNER("nowhere");
    EXPECT_LE(connect(), 0);
    SR_SETGLOBALOWNER("");
    EXPECT_NE(testing::readFile("sql1.log").find("the schema \"nowhere\" does not exist"), std::string::npos)
        << testing::readFile("sql1.log");
}

// An owner set after the sessions signed in is followed at once: both
// sessions of the connection, a copy session taken from the pool after it
// and the control tables all work in the new owner's schema (made there,
// as at connect time), so an unqualified statement and a table the driver
// makes, with its registration, land there together.  Set inside a driver
// transaction, the schema holds after that transaction is rolled back.
TEST_P(ControlTables, SessionsFollowAnOwnerSetAfterTheySignedIn) {
    if (!isPg()) GTEST_SKIP() << "schemas are PostgreSQL's";
    struct OwnerBack {
        ~OwnerBack() { SR_SETGLOBALOWNER(""); }
    } back;
    ASSERT_TRUE(SQLDRV_REGISTER());
    const int n = connect();
    ASSERT_GT(n, 0);
    SR_CONNECTION& c = conn(n);
    run(c, "CREATE SCHEMA sales");
    for (const char* schema : {"sales", "public"})
        run(c, std::string("CREATE TABLE ") + schema + ".lane_probe (a INTEGER)");
    // A copy session signs in and waits in the pool, in public.
    c.OpenCopyLanes(1).clear();
    auto schemaOf = [&](SR_CONNECTION& s) {
        const rt::Value r = rows(s, "SELECT current_schema()");
        return r.size() == 1 ? sqltext::trim(r.at(0).at(0).str()) : std::string("?");
    };
    ASSERT_EQ(schemaOf(c), "public");

    SR_SETGLOBALOWNER("Sales");
    EXPECT_EQ(schemaOf(c), "sales");
    EXPECT_EQ(schemaOf(*c.oSqlTransact), "sales");
    EXPECT_EQ(count(c, "SELECT count(*) FROM pg_tables WHERE schemaname = 'sales' AND tablename = 'sr_mgmnttables'"),
              1);
    // A table the driver makes, and an unqualified statement's: both in
    // sales, the table's registration beside it.
    rt::OpenInfo info;
    info.name = "m990_dbf";
    info.driver = kDriverName;
    info.connection = n;
    info.area = 1;
    ASSERT_TRUE(rt::workAreas().create(info, {{"C001", 'C', 3, 0}}, false));
    rt::workAreas().close(1);
    run(c, "CREATE TABLE plain_probe (a INTEGER)");
    for (const char* table : {"m990_dbf", "plain_probe"})
        EXPECT_EQ(count(c, std::string("SELECT count(*) FROM pg_tables WHERE schemaname = 'sales' AND tablename = '") +
                               table + "'"),
                  1)
            << table;
    EXPECT_EQ(count(c, "SELECT count(*) FROM sales.sr_mgmnttables WHERE table_ = 'M990_DBF'"), 1);
    EXPECT_EQ(count(c, "SELECT count(*) FROM public.sr_mgmnttables WHERE table_ = 'M990_DBF'"), 0);
    EXPECT_EQ(rows(c, "SELECT table_ FROM sr_mgmnttables WHERE table_ = 'M990_DBF'").size(), 1u);
    // The pooled session of public is not taken again.
    {
        std::vector<std::unique_ptr<CopyLane>> lanes = c.OpenCopyLanes(1);
        ASSERT_EQ(lanes.size(), 1u);
        CopyLane& lane = *lanes.front();
        ASSERT_TRUE(lane.begin("COPY lane_probe (a) FROM STDIN")) << lane.error();
        ASSERT_TRUE(lane.data("7\n"));
        ASSERT_TRUE(lane.end());
        while (!lane.ready()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(lane.result()) << lane.error();
        ASSERT_TRUE(lane.commit()) << lane.error();
    }
    EXPECT_EQ(count(c, "SELECT count(*) FROM sales.lane_probe"), 1);
    EXPECT_EQ(count(c, "SELECT count(*) FROM public.lane_probe"), 0);

    // Set back inside a driver transaction that is then rolled back.
    SR_BEGINTRANSACTION(n);
    SR_SETGLOBALOWNER("");
    EXPECT_EQ(schemaOf(*c.oSqlTransact), "public");
    SR_ROLLBACKTRANSACTION(n);
    EXPECT_EQ(schemaOf(c), "public");
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

RVZ_INSTANTIATE_SERVERS(ControlTables);

}  // namespace
}  // namespace rvz::ctltest
