// Library functions over the current SQL work area, against both real
// servers: the SQL filter (set, records added to it, cleared, switched off,
// refused), counts, refresh, the phantom record, the driver and connection
// behind an area (SQL, DBF and unused areas), the refresh every open area
// gets after its connection rolled back, and the clean-up of the query-log
// rows at commit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/workarea.h"
#include "sqldriver/connection_properties.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqldrv_alter.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "sqldriver/workarea_functions.h"

namespace rvz {
namespace {

// Fixture for the library functions that act on the current SQL work area. Areas opened by a test
// are closed afterwards, and connection 1 is rolled back after each test.
class WorkAreaFunctionsTest : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-wafunc");
        SR_SETFASTOPEN(true);
        SR_FETCHSIZE(5);  // small pages: the filters must hold across page reads
        ASSERT_TRUE(SQLDRV_REGISTER());
        ASSERT_EQ(openMain(), 1);
        conn_ = SR_GETCNN(1);
        ASSERT_NE(conn_, nullptr);
    }

    // Any transaction a failed test left open on connection 1 is rolled back, after its areas are
    // closed, so the next test starts from committed data.
    void TearDown() override {
        rt::workAreas().closeAll();
        if (conn_) SR_ROLLBACKTRANSACTION(*conn_);
        ServerTest::TearDown();
    }

    // A table as table creation makes it, rows "row01" ... with N001 = the
    // record number 1..rows.
    std::string seededTable(int rows) {
        // The table prefix differs from the other suite's, so tables of the two suites never share
        // a name.
        static std::atomic<int> counter{0};
        std::string t = "wf_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_dbf";
        dropAtEnd(t);
        if (isPg()) {
            exec("CREATE SEQUENCE " + t + "_sq START 1");
            exec("CREATE TABLE " + t +
                 " (c001 char(10), n001 numeric(10,0), "
                 "sr_recno numeric(15,0) NOT NULL DEFAULT nextval('" +
                 t +
                 "_sq') UNIQUE, "
                 "sr_deleted char(1) NOT NULL DEFAULT ' ')");
            // Two-digit padding: record 3 is "row03". Every test here seeds at least one row.
            exec("INSERT INTO " + t +
                 " (c001, n001) SELECT 'row' || lpad(n::text, 2, '0'), n "
                 "FROM generate_series(1, " +
                 std::to_string(rows) + ") n");
        } else {
            exec("CREATE TABLE " + t +
                 " (c001 char(10), n001 decimal(10,0), "
                 "sr_recno bigint(15) NOT NULL AUTO_INCREMENT UNIQUE, sr_deleted char(1) NOT NULL DEFAULT ' ')");
            exec("INSERT INTO " + t +
                 " (c001, n001) WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                 "FROM s WHERE n < " +
                 std::to_string(rows) + ") SELECT CONCAT('row', LPAD(n, 2, '0')), n FROM s");
        }
        return t;
    }

    bool open(const std::string& name, const std::string& alias) {
        rt::OpenInfo info;
        info.name = name;
        info.alias = alias;
        info.driver = "SQLDRV";
        info.shared = true;
        // Each open takes a fresh area, so areas opened earlier stay open and can be selected
        // again.
        info.area = rt::workAreas().freeArea();
        return rt::workAreas().use(info);
    }

    // Record numbers seen from top to bottom, and from bottom to top.
    static std::vector<std::int64_t> forward() {
        // Both walks go through the area's own moves, so any active filter decides which records
        // they return.
        std::vector<std::int64_t> seen;
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) seen.push_back(rt::recNo());
        return seen;
    }
    static std::vector<std::int64_t> backward() {
        std::vector<std::int64_t> seen;
        for (rt::dbGoBottom(); !rt::isBof(); rt::dbSkip(-1)) seen.push_back(rt::recNo());
        return seen;
    }

    std::string c001() { return sqltext::rtrim(rt::fieldGetByName("C001").str()); }

    SR_CONNECTION* conn_ = nullptr;
};

// Ascending only: a start above the end gives an empty vector.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = from; i <= to; ++i) v.push_back(i);
    return v;
}

std::vector<std::int64_t> reversed(std::vector<std::int64_t> v) { return {v.rbegin(), v.rend()}; }

TEST_P(WorkAreaFunctionsTest, FilterSetAddedToClearedAndSwitchedChangesTheRowsSeen) {
    ASSERT_TRUE(open(seededTable(30), "FLT"));
    EXPECT_FALSE(SR_HASFILTERS());
    // Setting a filter answers the filter it replaces, here none.
    EXPECT_EQ(SR_SETFILTER("N001 > 20"), "");

    struct Step {
        const char* what;
        void (*apply)();
        std::vector<std::int64_t> rows;
    };
    const auto above20 = range(21, 30);
    std::vector<std::int64_t> with3and7 = {3, 7};
    with3and7.insert(with3and7.end(), above20.begin(), above20.end());
    // The steps apply in order, and each one builds on the state the step before left. After each,
    // both walks and DBCOUNT must agree on the same records.
    const Step steps[] = {
        {"filter set", [] {}, above20},
        {"records added",
         [] {
             // Added records join the filter's rows in record order: {3, 7} followed by 21..30.
             SR_ADDTOFILTER(3);
             SR_ADDTOFILTER(7);
         },
         with3and7},
        {"added records cleared", [] { SR_CLEARFILTER(); }, above20},
        {"filters switched off", [] { EXPECT_TRUE(SR_FILTERSTATUS(false)); }, range(1, 30)},
        {"filters switched on", [] { EXPECT_FALSE(SR_FILTERSTATUS(true)); }, above20},
        {"filter cleared", [] { EXPECT_EQ(SR_SETFILTER(""), "N001 > 20"); }, range(1, 30)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.apply();
        EXPECT_EQ(forward(), s.rows);
        EXPECT_EQ(backward(), reversed(s.rows));
        EXPECT_EQ(DBCOUNT(), static_cast<std::int64_t>(s.rows.size()));
    }
    EXPECT_FALSE(SR_HASFILTERS());
    EXPECT_EQ(SR_SETFILTER(), "") << "no argument only answers";
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

TEST_P(WorkAreaFunctionsTest, RecordsAddedWithoutAFilterAreIgnored) {
    ASSERT_TRUE(open(seededTable(6), "NOF"));
    SR_ADDTOFILTER(2);
    SR_CLEARFILTER();
    EXPECT_EQ(forward(), range(1, 6));
    // Records added with no filter set are not stored at all.
    EXPECT_TRUE(SR_GETWORKAREA()->aRecnoFilter.empty());
}

TEST_P(WorkAreaFunctionsTest, RefusedFilterLeavesTheFilterAndTheOpenTransactionAlone) {
    const std::string t = seededTable(8);
    ASSERT_TRUE(open(t, "BAD"));
    ASSERT_EQ(SR_SETFILTER("N001 <= 4"), "");
    SR_BEGINTRANSACTION(*conn_);
    // An uncommitted change inside an open transaction, which the refused filters below must not
    // disturb.
    ASSERT_EQ(conn_->Exec("UPDATE " + t + " SET c001 = 'kept' WHERE n001 = 1"), sqlrc::Success);
    for (const std::string& bad : std::vector<std::string>{
             "NO_SUCH_COLUMN > 1", "1 = 1); DELETE FROM " + t + " WHERE (1 = 1", "1 = 1; DELETE FROM " + t}) {
        SCOPED_TRACE(bad);
        errors_.clear();
        // A refused filter answers the current filter unchanged and records one error.
        EXPECT_EQ(SR_SETFILTER(bad), "N001 <= 4");
        ASSERT_EQ(errors_.size(), 1u) << "the refusal is reported";
        EXPECT_NE(errors_[0].description.find("SQL filter not set"), std::string::npos) << errors_[0].description;
        EXPECT_EQ(SR_SETFILTER(), "N001 <= 4");
    }
    EXPECT_TRUE(SR_COMMITTRANSACTION(*conn_)) << "a refused filter must not spoil the transaction";
    EXPECT_EQ(forward(), range(1, 4));
    rt::dbGoTop();
    // The first row in the filtered order is record 1, carrying the change made inside the
    // transaction, now committed.
    EXPECT_EQ(c001(), "kept");
    rt::Value rows;
    ASSERT_EQ(conn_->Exec("SELECT COUNT(*) FROM " + t, true, true, &rows), sqlrc::Success);
    // The count must still be all 8 seeded rows.
    EXPECT_EQ(rows.arr()->at(0).arr()->at(0).toInt(), 8) << "no row deleted through a filter text";
}

TEST_P(WorkAreaFunctionsTest, RefreshReadsChangesOfOthersAndPhantomIsTheBlankRecord) {
    const std::string t = seededTable(5);
    ASSERT_TRUE(open(t, "REF"));
    rt::dbGoTo(3);
    EXPECT_EQ(c001(), "row03");
    // exec goes through the fixture rather than the area, so the area's cached row for record 3 is
    // not touched.
    exec("UPDATE " + t + " SET c001 = 'other' WHERE n001 = 3");
    rt::dbSkip(1);
    // Skipping away and back serves record 3 from the cache, still the old text.
    rt::dbSkip(-1);
    EXPECT_EQ(c001(), "row03") << "cached until refreshed";
    SR_DBREFRESH();
    EXPECT_EQ(rt::recNo(), 3);
    EXPECT_EQ(c001(), "other");

    SR_GOPHANTOM();
    EXPECT_TRUE(rt::isEof());
    // The phantom record is the blank record at lastRec() + 1: record 6 for five rows.
    EXPECT_EQ(rt::recNo(), 6);
    EXPECT_EQ(c001(), "");
    SR_DBREFRESH();
    EXPECT_TRUE(rt::isEof()) << "a refresh at end of file stays on the phantom record";
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

// After a rollback, whether an error or the application caused it, an area
// shows the database again: the value written inside the transaction is
// gone from the current record, and moves do not serve undone rows.
TEST_P(WorkAreaFunctionsTest, OpenAreasShowTheDatabaseAgainAfterARollback) {
    const std::string t = seededTable(12);
    struct Case {
        const char* how;
        bool byError;
    };
    // Both cases reopen the same table under the same alias. That works because each case closes
    // its area at the end.
    for (const Case c : {Case{"statement error", true}, Case{"application rollback", false}}) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(open(t, "RB"));
        rt::dbGoTo(4);
        SR_BEGINTRANSACTION(*conn_);
        ASSERT_TRUE(rt::fieldPutByName("C001", rt::Value("undone")));
        // goCold writes the buffered change into the open transaction, so the rollback below has
        // something to undo.
        ASSERT_TRUE(rt::currentArea()->goCold());
        EXPECT_EQ(c001(), "undone");
        errors_.clear();
        if (c.byError) {
            // The failing statement breaks the transaction, and the commit that follows must
            // refuse.
            conn_->Exec("SELECT * FROM no_such_table_here");
            ASSERT_EQ(errors_.size(), 1u);
            EXPECT_FALSE(SR_COMMITTRANSACTION(*conn_)) << "the broken transaction does not commit";
        } else {
            SR_ROLLBACKTRANSACTION(*conn_);
        }
        // Either way no transaction remains open, and the area rereads record 4 from the database.
        EXPECT_EQ(SR_TRANSACTIONCOUNT(*conn_), 0);
        EXPECT_EQ(rt::recNo(), 4);
        EXPECT_EQ(c001(), "row04");
        EXPECT_EQ(forward(), range(1, 12));
        rt::dbGoTo(4);
        EXPECT_EQ(c001(), "row04");
        rt::workAreas().close();
    }
}

// A rollback refreshes the areas of the connection rolled back, not those
// of the active one, whose unwritten change stays.
TEST_P(WorkAreaFunctionsTest, RollbackRefreshesTheAreasOfItsOwnConnection) {
    const std::string t = seededTable(6);
    // The second connection must come back as number 2. The active connection is set back to 1
    // afterwards, so the plain open of "ONE" below does not use number 2.
    ASSERT_EQ(SR_ADDCONNECTION(GetParam().type, GetParam().server()->connectionString()), 2);
    SR_SETACTIVECONNECTION(1);
    SR_CONNECTION* second = SR_GETCNN(2);
    ASSERT_NE(second, nullptr);
    rt::OpenInfo info;
    info.name = t;
    info.alias = "TWO";
    info.driver = "SQLDRV";
    info.shared = true;
    info.connection = 2;
    info.area = rt::workAreas().freeArea();
    ASSERT_TRUE(rt::workAreas().use(info));
    const int onSecond = rt::workAreas().current();
    ASSERT_TRUE(open(t, "ONE"));
    rt::dbGoTo(2);
    // Buffered only: no goCold follows, so this change sits in area ONE and not in the database.
    ASSERT_TRUE(rt::fieldPutByName("C001", rt::Value("pending")));  // not written yet

    rt::workAreas().select(onSecond);
    rt::dbGoTo(4);
    SR_BEGINTRANSACTION(*second);
    ASSERT_TRUE(rt::fieldPutByName("C001", rt::Value("undone")));
    ASSERT_TRUE(rt::currentArea()->goCold());
    // Only areas on the second connection are refreshed, so area TWO shows the stored row04 again.
    SR_ROLLBACKTRANSACTION(*second);
    EXPECT_EQ(c001(), "row04");

    rt::workAreas().select("ONE");
    EXPECT_EQ(c001(), "pending") << "the other connection's area keeps its change";
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

TEST_P(WorkAreaFunctionsTest, AreaFunctionsOnSqlDbfAndUnusedAreas) {
    const std::string t = seededTable(4);
    // A one-field DBF table (A, character, width 5) opened as LOC, which supplies a non-SQL area
    // for comparison.
    ASSERT_TRUE(rt::dbCreate("local.dbf",
                             rt::arr({rt::arr({rt::Value("A"), rt::Value("C"), rt::Value(5), rt::Value(0)})}), "DBFNTX",
                             true, "LOC"));
    const int dbfArea = rt::workAreas().current();
    ASSERT_TRUE(open(t, "SQL"));
    const int sqlArea = rt::workAreas().current();
    // A free area number with nothing opened in it.
    const int unused = rt::workAreas().freeArea();

    // On the SQL area.
    EXPECT_TRUE(ISSQLWORKAREA());
    EXPECT_EQ(SR_GETRDDNAME(), "SQLDRV");
    EXPECT_EQ(SR_GETRDDNAME(sqlArea), "SQLDRV");
    EXPECT_EQ(SR_GETRDDNAME(dbfArea), "DBFNTX");
    // An unused area answers four spaces as its driver name.
    EXPECT_EQ(SR_GETRDDNAME(unused), "    ");
    EXPECT_EQ(SR_GETNCONNECTION(), 1);
    EXPECT_EQ(sqltext::upper(SR_WORKAREAFILENAME()), sqltext::upper(t));
    EXPECT_FALSE(SR_DBSTRUCT().arr()->empty());
    // Each call answers the previous setting, so the second call sees the true set by the first.
    EXPECT_FALSE(SR_QUICKAPPEND(true));
    EXPECT_TRUE(SR_QUICKAPPEND(false));
    const std::string key = SR_SETCOLPK("N001");
    EXPECT_EQ(SR_SETCOLPK(), "N001");
    // Restores the key column that was in place before.
    SR_SETCOLPK(key);
    EXPECT_TRUE(SR_FILTERSTATUS());
    // A failing statement on the area's connection leaves a last SQL error to read.
    execGuarded(*conn_, "SELECT * FROM no_such_table_here");
    EXPECT_NE(SR_LASTSQLERROR(), "");

    // The same calls on a DBF area and on an unused one answer the values
    // that say "not an SQL area" and change nothing.
    for (const int area : {dbfArea, unused}) {
        SCOPED_TRACE(area);
        rt::workAreas().select(area);
        EXPECT_FALSE(ISSQLWORKAREA());
        EXPECT_EQ(SR_WORKAREAFILENAME(), "");
        EXPECT_TRUE(SR_DBSTRUCT().arr()->empty());
        EXPECT_EQ(SR_SETFILTER("A = 'x'"), "");
        EXPECT_FALSE(SR_HASFILTERS());
        EXPECT_FALSE(SR_FILTERSTATUS(false));
        EXPECT_FALSE(SR_QUICKAPPEND(true));
        EXPECT_EQ(SR_SETCOLPK("A"), "");
        EXPECT_EQ(DBCOUNT(), 0);
        EXPECT_EQ(SR_GETNCONNECTION(), 0);
        EXPECT_EQ(SR_LASTSQLERROR(), "");
        // These calls return nothing. The check after the loop shows they did not reach the SQL
        // area.
        SR_ADDTOFILTER(1);
        SR_CLEARFILTER();
        SR_GOPHANTOM();
        SR_DBREFRESH();
        SR_RESETSTATISTICS();
    }
    rt::workAreas().select(sqlArea);
    // The filter set on the DBF and unused areas must not have landed on the SQL area.
    EXPECT_EQ(SR_GETWORKAREA()->cFilter, "");
    EXPECT_EQ(forward(), range(1, 4));
}

// The field list of a table the driver created reads back as it was given.
TEST_P(WorkAreaFunctionsTest, StructureOfACreatedTable) {
    static std::atomic<int> counter{0};
    const std::string t = "ws_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_dbf";
    dropAtEnd(t);
    auto f = [](const char* n, const char* type, int len, int dec) {
        return rt::arr({rt::Value(n), rt::Value(type), rt::Value(len), rt::Value(dec)});
    };
    const rt::Value given = rt::arr({f("NOME", "C", 30, 0), f("VALOR", "N", 12, 2), f("QTD", "N", 5, 0),
                                     f("DATA", "D", 8, 0), f("ATIVO", "L", 1, 0), f("OBS", "M", 10, 0)});
    // Creates the table through SQLDRV and leaves it open as the current area, which the calls
    // below read.
    ASSERT_TRUE(rt::dbCreate(t, given, "SQLDRV", true, "CRT", 1));
    EXPECT_EQ(sqltext::upper(SR_WORKAREAFILENAME()), sqltext::upper(t));
    const rt::Value st = SR_DBSTRUCT();
    ASSERT_TRUE(st.isArray());
    // MariaDB describes a decimal column by its display width (sign and
    // point included), so only PostgreSQL gives the numeric widths back as
    // they were given.
    const bool widths = isPg();
    auto line = [widths](const rt::Value& row) {
        const rt::Array& r = *row.arr();
        const bool width = widths || r[1].str() != "N";
        // One text line per field as "NAME TYPE LEN DEC". For a numeric field on MariaDB the width
        // becomes "-", so VALOR gives "VALOR N - 2".
        return r[0].str() + " " + r[1].str() + " " + (width ? std::to_string(r[2].toInt()) : "-") + " " +
               std::to_string(r[3].toInt());
    };
    std::vector<std::string> expected, read;
    for (const rt::Value& g : *given.arr()) expected.push_back(line(g));
    for (const rt::Value& r : *st.arr())
        if (r.arr()->at(0).str() != "SR_RECNO" && r.arr()->at(0).str() != "SR_DELETED") read.push_back(line(r));
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

TEST_P(WorkAreaFunctionsTest, FunctionsAreCallableByName) {
    ASSERT_TRUE(open(seededTable(6), "BYN"));
    std::array<rt::Value, 1> filter{rt::Value("N001 >= 5")};
    // Arguments go to the routine as an array; the answer is a runtime value.
    EXPECT_EQ(rt::callRoutine("SR_SETFILTER", filter).str(), "");
    EXPECT_EQ(forward(), range(5, 6));
    EXPECT_EQ(rt::callRoutine("DBCOUNT").toInt(), 2);
    EXPECT_TRUE(rt::callRoutine("ISSQLWORKAREA").logical());
    EXPECT_EQ(rt::callRoutine("SR_GETRDDNAME").str(), "SQLDRV");
    std::array<rt::Value, 1> recno{rt::Value(1)};
    rt::callRoutine("SR_ADDTOFILTER", recno);
    // Record 1 joins the filter's rows 5 and 6, in record order.
    EXPECT_EQ(forward(), (std::vector<std::int64_t>{1, 5, 6}));
}

// The commit of a connection that logs its changes deletes the session's
// rows of the query log, found under the name the log gave them.
TEST_P(WorkAreaFunctionsTest, CommitDeletesTheSessionsQueryLogRows) {
    const std::string t = seededTable(2);
    SR_SETCONNECTIONLOGCHANGES(*conn_, 10101);  // clean at commit, log on this connection, before running
    // The log table's name as qualified for this connection's system id.
    const std::string log = SR_DBQUALIFY("SR_MGMNTLOGCHG", conn_->nSystemID);
    const std::string mine =
        "SELECT COUNT(*) FROM " + log + " WHERE SPID_ = " + SR_VAL2CHARQ(conn_->uSid) + " AND QUERY_ LIKE 'UPDATE %'";
    auto count = [&] {
        rt::Value rows;
        EXPECT_EQ(conn_->Exec(mine, true, true, &rows), sqlrc::Success);
        // -1 when the count query returns no row, which fails both checks below.
        return rows.isArray() && !rows.arr()->empty() ? rows.arr()->at(0).arr()->at(0).toInt() : -1;
    };
    ASSERT_EQ(conn_->Exec("UPDATE " + t + " SET c001 = 'logged' WHERE n001 = 1"), sqlrc::Success);
    EXPECT_GE(count(), 1) << "the change was logged";
    conn_->Commit();
    EXPECT_EQ(count(), 0);
    // Logging is switched off again so later tests on this connection are not logged.
    SR_SETCONNECTIONLOGCHANGES(*conn_, 0);
}

// Runs every test of the fixture once for each configured server.
RVZ_INSTANTIATE_SERVERS(WorkAreaFunctionsTest);

}  // namespace
}  // namespace rvz
