// Connections through the scripted fake driver: connection strings, the
// registry, statement execution with its error path, fetch modes, automatic
// commit and the statement trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/scratch_folder.h"
#include "common/sql_fake_driver.h"
#include "common/test_files.h"
#include "runtime/error.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/switches.h"
#include "sqldriver/utilslang.h"

namespace rvz {
namespace {

using testing::fakeScript;
using testing::kFakeType;

// Looks for an entry that matches the whole statement exactly in the fake driver's statement log.
// Tests check entries with a "T:" prefix to see what the transaction session sent, so a statement
// must be spelled the way the driver sends it, prefix included.
bool logHas(const std::string& statement) {
    const auto& log = fakeScript().log;
    return std::find(log.begin(), log.end(), statement) != log.end();
}

// Each test runs inside its own scratch folder, so sqlerror.log and sqltrace.log are read fresh
// and no test sees another test's output.
class SqlConnection : public ::testing::Test {
protected:
    // The scratch folder is entered first so that log files land in it. SR_END then closes any
    // connection an earlier test left open, and only after that are the switches and the fake's
    // script reset.
    void SetUp() override {
        dir_.enter();
        SR_END();
        resetDriverSwitches();
        testing::resetFake();
    }
    // lFreezed is static and shared by every connection. It is cleared here as well, so a test
    // that fails between freezing and unfreezing cannot freeze the tests after it.
    void TearDown() override {
        SR_END();
        SR_CONNECTION::lFreezed = false;
    }
    // Clearing the log after connecting hides the set-up statements sent during connect (the
    // encoding and the field catalogue query), so each test sees only its own statements.
    SR_CONNECTION& open(const std::string& cs = "HST=h;DTB=d;UID=u") {
        int n = SR_ADDCONNECTION(kFakeType, cs);
        // This is EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
        // functions that return void.
        EXPECT_GT(n, 0);
        fakeScript().log.clear();
        return *SR_GETCNN(n);
    }
    testing::ScratchFolder dir_{"rvz_sqlconn"};
};

TEST_F(SqlConnection, ConnectionStringValues) {
    struct Case {
        std::string cs, user, password, host;
        int port;
    };
    // Repeated HST and user keys are joined ("HST=a;HST=b" gives "ab", "usr=a;UIID=b" gives "ab").
    // A key with no "=" adds nothing. Keys are trimmed and case-insensitive, spaces inside a value
    // are kept, server feeds the host, and unknown keys such as zzz are dropped.
    const Case cases[] = {
        {"HST=a;HST=b", "", "", "ab", 0},
        {"UID", "", "", "", 0},
        {"UID=x;UID", "x", "", "", 0},
        {"PWD=a=b", "", "a=b", "", 0},  // a password keeps everything after the first "="
        {" uid =joe;;PWD= p w'\\= ;PRT=5433;server=s", "joe", " p w'\\= ", "s", 5433},
        {"usr=a;UIID=b;pwd=c;zzz=ignored", "ab", "c", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cs);
        ASSERT_GT(SR_ADDCONNECTION(kFakeType, c.cs), 0);
        EXPECT_EQ(fakeScript().user, c.user);
        EXPECT_EQ(fakeScript().password, c.password);
        EXPECT_EQ(fakeScript().host, c.host);
        EXPECT_EQ(fakeScript().port, c.port);
        // A port that is not given stays 0.
        SR_END();
    }
    // Unlike HST, a repeated CHARSET keeps only its last value. OWNER gains a trailing dot so it
    // can prefix table names (see "own." in the commit test). COMPRESS=s reads as true and
    // CLUSTER=no as false.
    SR_CONNECTION& c = open("CHARSET=x;CHARSET=y;OWNER=sch;COMPRESS=s;CLUSTER=no;TABLESPACE_DATA=td");
    EXPECT_EQ(c.cCharSet, "y");
    EXPECT_EQ(c.cOwner, "sch.");
    EXPECT_TRUE(c.lCompress);
    EXPECT_FALSE(c.lCluster);
    EXPECT_EQ(c.cDsnTblData, "td");
}

TEST_F(SqlConnection, ValuesThatCannotBeCarriedAreRefusedAndPasswordsMasked) {
    // ";" separates fields, so a password containing it cannot be carried. The error names the
    // field but must not repeat any part of the value.
    auto err = checkConnectionValue("PWD", "sec;ret");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message.find("sec"), std::string::npos);
    EXPECT_NE(err->message.find("password"), std::string::npos);
    // "=", quotes, spaces and a backslash can all be carried inside a password.
    EXPECT_FALSE(checkConnectionValue("PWD", "a = b 'c' \\"));
    // The whole PWD value is replaced, including the text after its inner "=", and other fields
    // are left untouched.
    EXPECT_EQ(maskConnectionString("HST=h;PWD=x=y;UID=u"), "HST=h;PWD=******;UID=u");

    SR_CONNECTION& c = open("HST=h;PWD=S3cr3t=x!;UID=u");
    EXPECT_EQ(c.connectString().find("S3cr3t"), std::string::npos);
    // The fake answers any statement starting with "ALTER" with return code -1 and an error text
    // that repeats the password. Neither the raised description nor sqlerror.log may keep it; the
    // log shows stars in its place.
    fakeScript().answers.push_back({"ALTER", -1, "cannot set S3cr3t=x!", {}, {}, false});
    auto raised = rt::protect([&] { c.Exec("ALTER USER u PASSWORD 'S3cr3t=x!'"); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->description.find("S3cr3t"), std::string::npos);
    std::string log = rvz::testing::readFile("sqlerror.log");
    EXPECT_NE(log.find("******"), std::string::npos);
    EXPECT_EQ(log.find("S3cr3t"), std::string::npos);
}

TEST_F(SqlConnection, FailuresToConnect) {
    // An empty string, types 2 and 9, and a driver that refuses the connection all return -1. The
    // registry then stays empty with no active connection.
    EXPECT_EQ(SR_ADDCONNECTION(kFakeType, ""), -1);
    EXPECT_EQ(SR_ADDCONNECTION(2, "HST=h"), -1);
    EXPECT_EQ(SR_ADDCONNECTION(9, "HST=h"), -1);
    fakeScript().failConnect = true;
    EXPECT_EQ(SR_ADDCONNECTION(kFakeType, "HST=h"), -1);
    EXPECT_EQ(SR_CONNECTIONCOUNT(), 0);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
    std::string log = rvz::testing::readFile("sqlerror.log");
    EXPECT_NE(log.find("Invalid connection string :"), std::string::npos);
    // The rejected type number is written padded with spaces after the colon.
    EXPECT_NE(log.find("Invalid connection type in SR_AddConnection() :         2"), std::string::npos);
}

TEST_F(SqlConnection, AddConnectionSetsUpBothSessions) {
    // The first connection gets number 1.
    int n = SR_ADDCONNECTION(kFakeType, "HST=h");
    ASSERT_EQ(n, 1);
    SR_CONNECTION* c = SR_GETCONNECTION();
    // A connection of the fake type opens a second, transaction session and sets lCounter on it.
    ASSERT_TRUE(c->oSqlTransact);
    EXPECT_TRUE(c->oSqlTransact->lCounter);
    EXPECT_EQ(c->nID, 1);
    EXPECT_EQ(c->nConnectionType, kFakeType);
    // Both sessions receive the encoding statement, but only the main session reads the field
    // catalogue.
    EXPECT_TRUE(logHas("SET CLIENT_ENCODING to 'LATIN1'"));
    EXPECT_TRUE(logHas("T:SET CLIENT_ENCODING to 'LATIN1'"));
    EXPECT_TRUE(
        logHas("SELECT FIELD_TABLE, FIELD_NAME, FIELD_TYPE, FIELD_PREC, FIELD_DEC FROM TOP_FIELD WHERE "
               "FIELD_TYPE != 'X' ORDER BY FIELD_TABLE, FIELD_NAME"));
    EXPECT_EQ(c->nTCCompat, 2);

    // Query-only types have one session and no control-table set-up.
    int q = SR_ADDCONNECTION(kFakeType + 100, "HST=h");
    EXPECT_TRUE(SR_GETCNN(q)->lQueryOnly);
    EXPECT_FALSE(SR_GETCNN(q)->oSqlTransact);
}

TEST_F(SqlConnection, RegistryNumbersAndActiveConnection) {
    // Numbers are given in the order connections are added. The first connection stays active
    // until the active number changes.
    ASSERT_EQ(SR_ADDCONNECTION(kFakeType, "HST=1"), 1);
    ASSERT_EQ(SR_ADDCONNECTION(kFakeType, "HST=2"), 2);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 1);
    // Number 0 and the unused number 3 are refused with -1, and the active connection stays as it
    // was.
    EXPECT_EQ(SR_SETACTIVECONNECTION(0), -1);
    EXPECT_EQ(SR_SETACTIVECONNECTION(3), -1);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 1);
    EXPECT_FALSE(SR_CHECKCNN(3));

    fakeScript().log.clear();
    // Ending connection 1 rolls back and closes its transaction session before closing the main
    // session. Connection 2 keeps its number and becomes active, and slot 1 reads as null.
    ASSERT_TRUE(SR_ENDCONNECTION(1));
    EXPECT_TRUE(logHas("T:ROLLBACK"));
    EXPECT_TRUE(logHas("T:END"));
    EXPECT_TRUE(logHas("END"));
    EXPECT_EQ(SR_GETCNN(2)->cHost, "2");
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 2);
    EXPECT_EQ(SR_GETCNN(1), nullptr);

    // Asking SR_GETCONNECTION for an ended number raises error 99 from SR_CheckConnection(),
    // whereas SR_GETCNN just returns null.
    auto err = rt::protect([] { SR_GETCONNECTION(1); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, 99);
    EXPECT_EQ(err->operation, "SR_CheckConnection()");
    EXPECT_EQ(err->description, SR_MSG(7) + " - RollBack executed.");
}

TEST_F(SqlConnection, EndingInAnyOrderKeepsTheActiveNumberLive) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(SR_ADDCONNECTION(kFakeType, "HST=h"), i + 1);
    // After ending 2 out of 1..3, the highest remaining number (3) becomes active, not the first.
    SR_ENDCONNECTION(2);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 3);
    SR_ENDCONNECTION(3);  // the hole at 2 goes with it
    // Trailing empty slots are trimmed, so the count drops to 1 and the next connection added
    // reuses number 2.
    EXPECT_EQ(SR_CONNECTIONCOUNT(), 1);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 1);
    EXPECT_TRUE(SR_CHECKCNN());
    EXPECT_EQ(SR_ADDCONNECTION(kFakeType, "HST=h"), 2);
    SR_END();
    // After SR_END there is no active number, and SR_GETCNN() without a number returns null.
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
    EXPECT_EQ(SR_GETCNN(), nullptr);
}

TEST_F(SqlConnection, StatementErrorRollsBackLogsAndRaises) {
    SR_CONNECTION& c = open();
    // The fake answers any statement starting with "SELECT bad" with -1 and the given error text.
    fakeScript().answers.push_back({"SELECT bad", -1, "relation does not exist", {}, {}, true});
    auto err = rt::protect([&] { c.Exec("SELECT bad FROM x"); });
    ASSERT_TRUE(err);
    // The raised error has code 99, severity 2, retry allowed and no default, and names the driver
    // as its subsystem. Its description joins the driver text, the statement, both handles and the
    // return code with CRLF, and ends with the rollback note.
    EXPECT_EQ(err->genCode, 99);
    EXPECT_EQ(err->severity, 2);
    EXPECT_TRUE(err->canRetry);
    EXPECT_FALSE(err->canDefault);
    EXPECT_EQ(err->subSystem, "SR_FAKE");
    EXPECT_EQ(err->description,
              "SQLExecDirect Error\r\nrelation does not exist\r\nCommand sent to database : \r\nSELECT bad FROM x"
              "\r\nSteatment handle  : 1\r\nConnection handle : 7\r\nRetCode           : -1\r\n - RollBack executed.");
    // There are exactly two entries, the failing statement and then ROLLBACK, so the rollback
    // follows at once with nothing in between.
    ASSERT_EQ(fakeScript().log.size(), 2u);
    EXPECT_EQ(fakeScript().log[1], "ROLLBACK");
    EXPECT_NE(rvz::testing::readFile("sqlerror.log").find("relation does not exist"), std::string::npos);

    // Without messages the error text is kept and nothing is raised.
    EXPECT_FALSE(rt::protect([&] { EXPECT_EQ(c.Exec("SELECT bad", false), -1); }));
    // With messages off, Exec returns the driver's return code and keeps the error text and code
    // on the connection for the caller.
    EXPECT_EQ(c.cSQLError, "relation does not exist");
    EXPECT_EQ(c.nRetCode, -1);

    // A long statement is shown by its head and its length, in the error
    // and in the log.
    std::string longCommand = "SELECT bad " + std::string(20000, 'x');
    // The log is removed so the size check below measures only this error's entry.
    std::filesystem::remove("sqlerror.log");
    err = rt::protect([&] { c.Exec(longCommand); });
    ASSERT_TRUE(err);
    EXPECT_NE(err->description.find("SELECT bad xxx"), std::string::npos);
    // The length given is the whole statement: 11 bytes of "SELECT bad " plus 20000 bytes of "x"
    // makes 20011.
    EXPECT_NE(err->description.find(" ... (20011 bytes)"), std::string::npos);
    EXPECT_LT(err->description.size(), 800u);
    EXPECT_LT(rvz::testing::readFile("sqlerror.log").size(), 2000u);
}

TEST_F(SqlConnection, NoDataIsAnErrorOnlyForQueries) {
    SR_CONNECTION& c = open();
    // The empty pattern lets this one answer, return code 100, serve every statement in the loop
    // below.
    fakeScript().answers.push_back({"", 100, "no data", {}, {}, false});
    struct Case {
        const char* sql;
        bool error;
    };
    // For DELETE and UPDATE, code 100 only means no rows were touched; case and leading spaces do
    // not matter. For SELECT and INSERT the same code raises an error, through both Exec and
    // Execute.
    const Case cases[] = {
        {"DELETE FROM m610_dbf WHERE 1 = 0", false},
        {"  update m610_dbf SET a = 1", false},
        {"SELECT * FROM m610_dbf", true},
        {"INSERT INTO m610_dbf VALUES (1)", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        EXPECT_EQ(rt::protect([&] { c.Exec(k.sql); }).has_value(), k.error);
        EXPECT_EQ(rt::protect([&] { c.Execute(k.sql); }).has_value(), k.error);
    }
    // An empty statement returns its own code.
    EXPECT_EQ(c.Execute(""), sqlrc::EmptyStatement);
}

TEST_F(SqlConnection, FetchModes) {
    SR_CONNECTION& c = open();
    testing::FakeAnswer a{"SELECT", 0, "", {}, {}, true};
    a.columns = {FieldInfo{"CODE", 'N', 5, 0, false, 2, 0, 1, {}, {}, {}},
                 FieldInfo{"NAME", 'C', 8, 0, false, 1, 0, 2, {}, {}, {}},
                 FieldInfo{"OBS", 'M', 10, 0, false, -1, 0, 3, {}, {}, {}}};
    // 600 rows, so the row limit and the line cap below show clearly against a full read.
    for (int i = 1; i <= 600; ++i)
        a.rows.push_back(
            {rt::Value::integer(i, 5), rt::Value("n" + std::to_string(i)), rt::Value::memo("first\r\nsecond")});
    fakeScript().answers.push_back(a);

    rt::Value rows;
    // With fetch on and a target, every row arrives as an array in rows; row 600 sits at index
    // 599.
    EXPECT_EQ(c.Exec("SELECT * FROM t", true, true, &rows), 0);
    ASSERT_EQ(rows.size(), 600u);
    EXPECT_EQ(rows.at(599).at(0).num(), 600);
    EXPECT_EQ(rows.at(0).at(1).str(), "n1");

    // ExecOptions carries the same choices by name and adds maxRows, which replaces rows with only
    // the first 3.
    ExecOptions limited;
    limited.fetch = true;
    limited.target = &rows;
    limited.maxRows = 3;
    c.Exec("SELECT * FROM t", limited);
    EXPECT_EQ(rows.size(), 3u);

    // With no target, the result is written as text into cResult. The header pads each column name
    // with "-" to the column's width, numbers are right-aligned in that width, and nMaxTextLines=2
    // stops the output after two rows.
    c.nMaxTextLines = 2;
    c.Exec("SELECT * FROM t", true, true);
    std::string want =
        "CODE- NAME---- OBS--------------------------- \r\n"
        "    1 n1       first                          \r\n"
        "    2 n2       first                          \r\n";
    EXPECT_EQ(c.cResult, want);
    // With lShowTxtMemo set, later memo lines are printed under the memo column. The indent is 15:
    // CODE width 5, a space, NAME width 8 and a space.
    c.lShowTxtMemo = true;
    c.Exec("SELECT * FROM t", true, true);
    EXPECT_NE(c.cResult.find("\r\n" + std::string(15, ' ') + "second"), std::string::npos);

    // Execute leaves the result open for Fetch.
    EXPECT_EQ(c.Execute("SELECT * FROM t"), 0);
    // Execute leaves the result open. IniFields must run before the Fetch loop, and Fetch returns
    // 0 for as long as a row was read, so the count is 600 and row keeps the last row's 3 columns.
    c.IniFields(false);
    rt::Array row;
    int count = 0;
    while (c.Fetch(&row) == 0) ++count;
    EXPECT_EQ(count, 600);
    EXPECT_EQ(row.size(), 3u);
}

TEST_F(SqlConnection, AutomaticCommitCountsDataChanges) {
    SR_CONNECTION& c = open();
    // With nAutoCommit at 2, a commit is sent after every second data change. The SELECT does not
    // count, so the lower-case update is the second change and resets nIteractions to 0.
    c.nAutoCommit = 2;
    c.Exec("INSERT INTO t VALUES (1)");
    c.Exec("SELECT 1");
    EXPECT_FALSE(logHas("COMMIT"));
    c.Exec("update t set a = 2");
    EXPECT_TRUE(logHas("COMMIT"));
    EXPECT_EQ(c.nIteractions, 0);
    fakeScript().log.clear();
    c.nTransacCount = 1;  // inside a driver transaction nothing is committed
    c.Exec("DELETE FROM t");
    c.Exec("DELETE FROM t");
    EXPECT_FALSE(logHas("COMMIT"));
}

TEST_F(SqlConnection, CommitDeletesTheSessionLogRowsWhenAsked) {
    SR_CONNECTION& c = open("HST=h;OWNER=own");
    // Digit 2 makes Commit delete this session's rows from the change-log table under the owner
    // prefix. The delete and then the commit are sent on the transaction session ("T:").
    c.nLogMode = 10000;  // digit 2 of "010000"
    c.Commit();
    // Under the name the query log inserts the rows with (quoted, lower case:
    // MariaDB table names are case-sensitive).
    EXPECT_TRUE(logHas("T:DELETE FROM own.\"sr_mgmntlogchg\" WHERE SPID_ = 4242"));
    EXPECT_TRUE(logHas("T:COMMIT"));
    fakeScript().log.clear();
    c.nLogMode = 10100;  // digit 4: on the same connection
    c.nAutoCommit = 1;   // the delete must not commit again from inside the commit
    c.Commit();
    // Exactly two entries on the main session, with one COMMIT. The delete ran inside the commit
    // without setting off the automatic commit.
    ASSERT_EQ(fakeScript().log.size(), 2u);
    EXPECT_EQ(fakeScript().log[0], "DELETE FROM own.\"sr_mgmntlogchg\" WHERE SPID_ = 4242");
    EXPECT_EQ(fakeScript().log[1], "COMMIT");
}

TEST_F(SqlConnection, FrozenConnectionsSendNothingAndTraceGoesToItsFile) {
    SR_CONNECTION& c = open();
    SR_CONNECTION::lFreezed = true;
    // While frozen, Exec returns 0 and nothing reaches the driver.
    EXPECT_EQ(c.Exec("DELETE FROM t"), 0);
    EXPECT_TRUE(fakeScript().log.empty());
    SR_CONNECTION::lFreezed = false;

    // QUERYDEBUGCOUNTER, when set, decides for the transaction session.
    ::setenv("QUERYDEBUG", "s", 1);
    ::setenv("QUERYDEBUGCOUNTER", "n", 1);
    // A password is given so the trace check below can show it masked inside statement text too.
    SR_CONNECTION& traced = open("HST=h;PWD=Tr4ceSecret");
    ::unsetenv("QUERYDEBUG");
    ::unsetenv("QUERYDEBUGCOUNTER");
    // QUERYDEBUG turns on the trace for the main session, while QUERYDEBUGCOUNTER=n turns it off
    // for the transaction session.
    EXPECT_TRUE(traced.lLowLevSqlDbg);
    EXPECT_FALSE(traced.oSqlTransact->lLowLevSqlDbg);
    traced.Exec("SELECT 'Tr4ceSecret' FROM t");
    std::string trace = rvz::testing::readFile("sqltrace.log");
    // The password's value is replaced by stars in sqltrace.log even where it appears inside a
    // string literal of the statement.
    EXPECT_NE(trace.find("SELECT '******' FROM t"), std::string::npos);
    EXPECT_EQ(trace.find("Tr4ceSecret"), std::string::npos);
}

// QUERYDEBUG switches the statement trace on when its upper-cased value is
// a piece of "Y,S,TRUE"; QUERYDEBUGCOUNTER, when set, decides the same way
// for the transaction session instead.
TEST_F(SqlConnection, StatementTraceSwitchValues) {
    struct Case {
        const char* value;
        bool on;
    };
    // Upper-cased, "tr", "S,T" and "rue" are all pieces of "Y,S,TRUE", so they switch the trace
    // on. "YES", "SIM" and "FALSE" are not pieces of it. " S " keeps its spaces and fails, and "1"
    // fails.
    const Case cases[] = {{"Y", true},   {"s", true},    {"TRUE", true}, {"true", true}, {"tr", true},
                          {"S,T", true}, {"rue", true},  {"YES", false}, {"SIM", false}, {"FALSE", false},
                          {"N", false},  {" S ", false}, {"1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ::setenv("QUERYDEBUG", c.value, 1);
        // Both connections stay open until the SR_END at the end of the case.
        const SR_CONNECTION& main = open();
        EXPECT_EQ(main.lLowLevSqlDbg, c.on);
        ::unsetenv("QUERYDEBUG");
        ::setenv("QUERYDEBUGCOUNTER", c.value, 1);
        const SR_CONNECTION& counted = open();
        EXPECT_EQ(counted.oSqlTransact->lLowLevSqlDbg, c.on);
        // QUERYDEBUGCOUNTER alone leaves the main session's trace off.
        EXPECT_FALSE(counted.lLowLevSqlDbg);
        ::unsetenv("QUERYDEBUGCOUNTER");
        SR_END();
    }
}

TEST_F(SqlConnection, DetectionAndIds) {
    struct Case {
        const char* cs;
        int type;
    };
    const Case cases[] = {{"PGS=h;DTB=d", 4}, {"dtb=d;mysql=h", 3}, {"OCI2=x", 8}, {"FB=x", 6},
                          {"DSN=x", 1},       {"HST=h;DTB=d", 0},   {"", 0}};
    // Keys are read case-insensitively ("dtb=d;mysql=h" gives 3). A string with no recognised key,
    // and the empty string, both give 0.
    for (const Case& k : cases) EXPECT_EQ(SR_DETECTDBFROMDSN(k.cs), k.type) << k.cs;
    std::string id = SR_GETUNIQUESYSTEMID();
    // The id must end right after "__" and then 8 characters, 2 characters and 8 characters.
    EXPECT_EQ(id.size(), id.find("__") + 2 + 8 + 2 + 8);
    // The internal id stays the same across calls.
    EXPECT_EQ(SR_GETINTERNALID(), SR_GETINTERNALID());
    EXPECT_EQ(SR_VERSION(), "SQLDRV(EX) 9.0, Build 0015, MGMNT 1.72");
}

}  // namespace
}  // namespace rvz
