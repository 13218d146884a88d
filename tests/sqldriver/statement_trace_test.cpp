// The statement traces a connection can be asked for, through the scripted
// fake driver: the trace table "sqllog.dbf" (SR_STARTLOG), the slow-statement
// table "long_qry.dbf", the alert box of SR_STARTTRACE, and Exec into a
// temporary table file.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/sql_fake_driver.h"
#include "runtime/error.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/switches.h"
#include "sqldriver/trace_tables.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::fakeScript;
using testing::kFakeType;

// Fixture for the trace tests: each test starts in its own scratch folder with every work area
// closed, the driver ended, the switches reset and the fake driver's script emptied. TearDown
// closes the areas and ends the driver again, so connections and trace tables opened by one test
// are gone before the next.
class StatementTrace : public testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The folder is entered before anything can create a file, so the trace tables and the
        // result table are written inside it.
        dir_.enter();
        rt::workAreas().closeAll();
        SR_END();
        resetDriverSwitches();
        testing::resetFake();
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        SR_END();
        ConsoleTest::TearDown();
    }
    // Adds a connection of the fake type and expects a positive handle. It then clears the fake's
    // log, so the log holds only statements the test sends after the connection's own set-up, and
    // returns the connection found under that handle.
    SR_CONNECTION& open(const std::string& cs = "HST=h;DTB=d;UID=u") {
        const int n = SR_ADDCONNECTION(kFakeType, cs);
        EXPECT_GT(n, 0);
        fakeScript().log.clear();
        return *SR_GETCNN(n);
    }
    // The rows of a trace table as "COMANDO|CUSTO" (CUSTO only where the
    // table has it); DATA and HORA must be filled on every row.
    std::vector<std::string> rowsOf(const char* file) {
        std::vector<std::string> out;
        rt::AreaSelect back(rt::workAreas().current());
        // If the table cannot be opened, an empty list comes back, and the test's comparison fails
        // instead of reading from some other area.
        if (!rt::dbUseArea(true, "DBFNTX", file, "CHECK", true)) return out;
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip()) {
            EXPECT_FALSE(rt::fieldGetByName("DATA").date().empty());
            EXPECT_EQ(rt::fieldGetByName("HORA").str().size(), 8u);
            std::string row = rt::fieldGetByName("COMANDO").str();
            // fieldPos gives 0 for a missing field, so only the slow-statement table adds its
            // cost. For example, "SELECT 2" with cost 0 gives "SELECT 2|0".
            if (rt::fieldPos("CUSTO") > 0) row += "|" + std::to_string(rt::fieldGetByName("CUSTO").toInt());
            out.push_back(row);
        }
        // The CHECK alias is closed, so the file is not left held by this helper.
        rt::workAreas().closeAlias("CHECK");
        return out;
    }
    testing::ScratchFolder dir_{"rvz_trace"};
};

// Only statements between SR_STARTLOG and SR_STOPLOG are expected. The value given as PWD in the
// connection string shows as asterisks, the megabyte statement is cut to an excerpt, and no
// slow-statement table appears because no time threshold was set.
TEST_F(StatementTrace, StartLogWritesEveryStatementOfBothSessionsUntilStopped) {
    SR_CONNECTION& c = open("HST=h;DTB=d;UID=u;PWD=Tr4ceSecret");
    // A table of the program is open and current: the trace leaves it so.
    ASSERT_TRUE(rt::dbCreate("mine.dbf", rt::arr({rt::arr({"A", "C", 1, 0})}), "DBFNTX", true, "MINE"));
    const int mine = rt::workAreas().current();

    EXPECT_TRUE(SR_STARTLOG());
    // The flag on the transaction session shows that starting the log reached the second session
    // as well as the main one.
    EXPECT_TRUE(c.oSqlTransact->lTraceToDBF);
    c.Exec("UPDATE t SET a = 'Tr4ceSecret'");
    c.oSqlTransact->Exec("SELECT 1");
    // A statement carrying a memo of a megabyte: its head and its size.
    const std::string memo = "UPDATE t SET m = '" + std::string(1'000'000, 'm') + "'";
    c.Exec(memo);
    SR_STOPLOG();
    c.Exec("SELECT 2");

    EXPECT_EQ(rt::workAreas().current(), mine);
    // A zero area for the trace alias means the table was closed after each row, not kept open
    // between writes.
    EXPECT_EQ(rt::workAreas().areaOfAlias(tracetable::StatementAlias), 0) << "closed at once";
    EXPECT_EQ(rowsOf(tracetable::StatementFile),
              (std::vector<std::string>{"UPDATE t SET a = '******'", "SELECT 1", statementExcerpt(memo)}));
    // The excerpt of a one-megabyte statement stays under 600 characters, so the row holds its
    // head and size, not the whole text.
    EXPECT_LT(statementExcerpt(memo).size(), 600u);
    EXPECT_FALSE(fs::exists(tracetable::SlowFile));
}

TEST_F(StatementTrace, SlowStatementsGoToTheirTableWithTheirCost) {
    SR_CONNECTION& c = open();
    c.Exec("SELECT 1");
    EXPECT_FALSE(fs::exists(tracetable::SlowFile)) << "a quick statement is not slow";

    SR_SETTIMETRACE(0, -1);  // every statement counts as slow
    c.Exec("SELECT 2");
    // Execute followed by FreeStatement is the second path that must record a slow statement. The
    // fake answers at once, so its cost is 0.
    c.Execute("SELECT 3");
    c.FreeStatement();
    // A row written directly keeps the cost passed in, 1234, not a measured one.
    EXPECT_TRUE(SR_WRITETIMELOG("CREATE INDEX x", c, 1234));
    EXPECT_EQ(rowsOf(tracetable::SlowFile),
              (std::vector<std::string>{"SELECT 2|0", "SELECT 3|0", "CREATE INDEX x|1234"}));
}

TEST_F(StatementTrace, TableHeldByAnotherUserIsWaitedForABoundedTime) {
    SR_CONNECTION& c = open();
    // The first write creates the trace table, so it exists when the second area opens it.
    ASSERT_TRUE(SR_WRITEDBLOG("first", c));
    // Another user has the table to itself.
    ASSERT_TRUE(rt::dbUseArea(true, "DBFNTX", tracetable::StatementFile, "HELD", false));
    const std::int64_t before = elapsedMs();
    EXPECT_FALSE(SR_WRITEDBLOG("second", c));
    // The driver tries OpenTries times and waits OpenRetryMs only between tries. With 3 tries of
    // 100 ms, for instance, the wait is 200 ms. The exact equality holds only if elapsedMs
    // advances by nothing but those waits.
    EXPECT_EQ(elapsedMs() - before, (tracetable::OpenTries - 1) * tracetable::OpenRetryMs);
    rt::workAreas().closeAlias("HELD");

    // A program that keeps the table open itself gets the row there.
    ASSERT_TRUE(rt::dbUseArea(true, "DBFNTX", tracetable::StatementFile, tracetable::StatementAlias, true));
    EXPECT_TRUE(SR_WRITEDBLOG("third", c));
    EXPECT_GT(rt::workAreas().areaOfAlias(tracetable::StatementAlias), 0) << "the program's own area stays open";
    rt::workAreas().closeAlias(tracetable::StatementAlias);
    EXPECT_EQ(rowsOf(tracetable::StatementFile), (std::vector<std::string>{"first", "third"}));
}

TEST_F(StatementTrace, StartTraceShowsEachStatementBeforeItIsSent) {
    SR_CONNECTION& c = open("HST=h;DTB=d;UID=u;PWD=Sh0wSecret");
    screen().say(3, 0, "under the box");
    // Each time a key is waited for, the screen is dumped, and the queued ENTER closes the box.
    testing::ScreenAtKeyWait seen;
    keys("{ENTER}");
    EXPECT_TRUE(SR_STARTTRACE());
    c.Exec("DELETE FROM t WHERE p = 'Sh0wSecret'");
    SR_STOPTRACE();
    ASSERT_EQ(seen.dumps().size(), 1u);
    EXPECT_NE(seen.dumps()[0].find("DELETE FROM t WHERE p = '******'"), std::string::npos) << seen.dumps()[0];
    EXPECT_EQ(seen.dumps()[0].find("Sh0wSecret"), std::string::npos);
    // rfind(…, 0) == 0 tests that the single logged statement starts with DELETE, so nothing else
    // was sent.
    EXPECT_TRUE(fakeScript().log.size() == 1 && fakeScript().log[0].rfind("DELETE", 0) == 0) << "sent after the box";
    EXPECT_EQ(row(3).substr(0, 13), "under the box") << "the screen comes back";
}

TEST_F(StatementTrace, ExecIntoAFileMakesAnOpenTemporaryTable) {
    SR_CONNECTION& c = open();
    // One answer for the next SELECT: seven columns, and rows that reach the fake's script below.
    testing::FakeAnswer a{"SELECT", 0, "", {}, {}, true};
    a.columns = {FieldInfo{"SR_RECNO", 'N', 15, 0, false, 2, 0, 1, {}, {}, {}},
                 FieldInfo{"CODE", 'N', 38, 0, false, 2, 0, 2, {}, {}, {}},
                 FieldInfo{"PRICE", 'N', 3, 2, false, 2, 0, 3, {}, {}, {}},
                 FieldInfo{"A_VERY_LONG_NAME", 'C', 6, 0, false, 1, 0, 4, {}, {}, {}},
                 FieldInfo{"A_VERY_LONG_OTHER", 'C', 4, 0, false, 1, 0, 5, {}, {}, {}},
                 FieldInfo{"STAMP", 'T', 8, 0, false, 93, 0, 6, {}, {}, {}},
                 FieldInfo{"OBS", 'M', 10, 0, false, -1, 0, 7, {}, {}, {}}};
    rt::Timestamp ts;
    // 13:05:07 is (13*3600 + 5*60 + 7) * 1000 = 47107000 ms, the time the STAMP text must show.
    ts.julian = 2460000;
    ts.millis = (13 * 3600 + 5 * 60 + 7) * 1000;
    // Three rows are offered while maxRows is 2, so the table must stop at two.
    for (int i = 1; i <= 3; ++i)
        a.rows.push_back({rt::Value::integer(i, 15), rt::Value::integer(100 + i, 20), rt::Value(1.25),
                          rt::Value("n" + std::to_string(i)), rt::Value(), rt::Value(ts), rt::Value::memo("memo")});
    fakeScript().answers.push_back(a);

    ExecOptions o;
    o.fetch = true;
    o.file = "result.dbf";
    // noRecno leaves SR_RECNO out of the table, which is why the expected structure starts with
    // CODE.
    o.noRecno = true;
    o.maxRows = 2;
    ASSERT_EQ(c.Exec("SELECT * FROM t", o), 0);

    // Open, current, on its first record, under the file's name.
    ASSERT_GT(rt::workAreas().areaOfAlias("RESULT"), 0);
    EXPECT_EQ(rt::aliasName(), "RESULT");
    EXPECT_EQ(rt::recNo(), 1);
    EXPECT_EQ(rt::lastRec(), 2) << "at most the maximum rows";
    const rt::Value s = rt::dbStruct();
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < s.size(); ++i)
        fields.push_back(s.at(i).at(0).str() + " " + s.at(i).at(1).str() + std::to_string(s.at(i).at(2).toInt()) + "." +
                         std::to_string(s.at(i).at(3).toInt()));
    // Among the expected changes, N38 shrinks to N19 and N3.2 widens to N4.2. Names are cut to ten
    // characters, and the second long name, which would clash with the first, becomes A_VERY_LO4.
    // The timestamp becomes C23, and the memo stays M10.
    EXPECT_EQ(fields, (std::vector<std::string>{"CODE N19.0", "PRICE N4.2", "A_VERY_LON C6.0", "A_VERY_LO4 C4.0",
                                                "STAMP C23.0", "OBS M10.0"}));
    EXPECT_EQ(rt::fieldGetByName("CODE").toInt(), 101);
    EXPECT_DOUBLE_EQ(rt::fieldGetByName("PRICE").num(), 1.25);
    // A character field is padded to its width: "n1" in C6 reads "n1    ".
    EXPECT_EQ(rt::fieldGetByName("A_VERY_LON").str(), "n1    ");
    EXPECT_NE(rt::fieldGetByName("STAMP").str().find("13:05:07"), std::string::npos);
    EXPECT_EQ(rt::fieldGetByName("OBS").str(), "memo");

    // The alias open already: the rows are added to that table.
    ASSERT_EQ(c.Exec("SELECT * FROM t", o), 0);
    EXPECT_EQ(rt::lastRec(), 4);
    EXPECT_EQ(rt::recNo(), 1);
}

}  // namespace
}  // namespace rvz
