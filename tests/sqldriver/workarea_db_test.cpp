// The SQL work area "SQLDRV" against the real servers: opening seeded
// tables (made as table creation makes them: the hidden record-number and
// deleted-flag columns), moving top to bottom and back page by page through
// the row cache ring, going to records, the statements the moves send, a
// SELECT opened as a read-only area, and opens that must fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "runtime/error.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/utilslang.h"

namespace rvz {
namespace {

// Fixture for the tests of the SQL work area. Each test gets its own scratch folder, the SQLDRV
// driver registered, and main connection 1. That connection is kept in conn_ so tests can trace it
// and send statements through it directly.
class WorkAreaTest : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // When no server is configured for this run, setup ends here and conn_ stays null.
        if (!ready()) return;
        enterScratchFolder("rvz-workarea");
        SR_SETFASTOPEN(true);
        ASSERT_TRUE(SQLDRV_REGISTER());
        // The tests expect the main connection to be number 1, and they fetch it as number 1
        // below.
        ASSERT_EQ(openMain(), 1);
        conn_ = SR_GETCNN(1);
        ASSERT_NE(conn_, nullptr);
    }

    // A table as table creation makes it, with `rows` rows "row0001" ...
    // whose N001 is the row number, D001 a date and L001 every third row
    // true.  Record numbers are 1..rows.
    std::string seededTable(int rows) {
        // The process id plus a per-process counter keeps table names apart across concurrent test
        // processes and across tables made by one process. dropAtEnd then removes each table once
        // the test ends.
        static std::atomic<int> counter{0};
        std::string t = "wa_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_dbf";
        dropAtEnd(t);
        if (isPg()) {
            // The sequence feeds sr_recno's default, so the rows inserted next get record numbers
            // 1, 2, 3 ... in insertion order.
            exec("CREATE SEQUENCE " + t + "_sq START 1");
            exec("CREATE TABLE " + t +
                 " (c001 char(10), n001 numeric(10,2), d001 date, l001 boolean, "
                 "sr_recno numeric(15,0) NOT NULL DEFAULT nextval('" +
                 t +
                 "_sq') UNIQUE, "
                 "sr_deleted char(1) NOT NULL DEFAULT ' ')");
            // With rows 4, the rows are row0001..row0004. Their dates are 2024-01-02..2024-01-05,
            // and l001 is true only for row 3.
            if (rows > 0)
                exec("INSERT INTO " + t +
                     " (c001, n001, d001, l001) SELECT 'row' || lpad(n::text, 4, '0'), n, "
                     "date '2024-01-01' + n, n % 3 = 0 FROM generate_series(1, " +
                     std::to_string(rows) + ") n");
        } else {
            exec("CREATE TABLE " + t +
                 " (c001 char(10), n001 decimal(10,2), d001 date, l001 tinyint(1), "
                 "sr_recno bigint(15) NOT NULL AUTO_INCREMENT UNIQUE, sr_deleted char(1) NOT NULL DEFAULT ' ')");
            // Lifts the session's recursion cap well above the largest row count used here (1300),
            // so the recursive series is not cut short.
            exec("SET SESSION max_recursive_iterations = 100000");
            // The guard matters here: the recursive query's anchor always yields n = 1, so without
            // it seededTable(0) would still insert one row.
            if (rows > 0)
                exec("INSERT INTO " + t +
                     " (c001, n001, d001, l001) WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
                     "SELECT n + 1 FROM s WHERE n < " +
                     std::to_string(rows) +
                     ") SELECT CONCAT('row', LPAD(n, 4, "
                     "'0')), n, DATE_ADD('2024-01-01', INTERVAL n DAY), n % 3 = 0 FROM s");
        }
        return t;
    }

    // Opens shared through the runtime's work-area list with the SQL driver. The result says only
    // whether the open succeeded; any error lands in errors_.
    bool open(const std::string& name, const std::string& alias) {
        rt::OpenInfo info;
        info.name = name;
        info.alias = alias;
        info.driver = "SQLDRV";
        info.shared = true;
        return rt::workAreas().use(info);
    }

    // Statements sent from now on.
    void traceStatements() {
        conn_->lTraceToScreen = true;
        // The hook appends each traced statement to sent_ in the order sent. Tests then filter
        // sent_ with sentContaining.
        connectionHooks().showTrace = [this](std::string_view sql) { sent_.emplace_back(sql); };
    }

    // Substring match that keeps the send order. One statement can match several parts, and no
    // match gives an empty vector.
    std::vector<std::string> sentContaining(std::string_view part) const {
        std::vector<std::string> out;
        for (const auto& s : sent_)
            if (s.find(part) != std::string::npos) out.push_back(s);
        return out;
    }

    // C001 without its padding (the column is char(10)).
    std::string c001() { return sqltext::rtrim(rt::fieldGetByName("C001").str()); }

    SR_CONNECTION* conn_ = nullptr;
    std::vector<std::string> sent_;
};

// Inclusive range that counts up or down: range(1, 3) is {1, 2, 3}, range(3, 1) is {3, 2, 1}, and
// range(5, 5) is {5}.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) v.push_back(i);
    return v;
}

TEST_P(WorkAreaTest, TopToBottomAndBackVisitsEveryRecordInOrder) {
    // Pages of five rows, so walking 25 records crosses several page reads in each direction.
    SR_FETCHSIZE(5);
    const std::string t = seededTable(25);
    ASSERT_TRUE(open(t, "NAV"));
    EXPECT_EQ(rt::lastRec(), 25);
    EXPECT_EQ(rt::fCount(), 4) << "hidden columns are not fields";
    // fieldPos answers 0 for a name that is not a field. The hidden columns are not fields.
    EXPECT_EQ(rt::fieldPos("SR_RECNO"), 0);
    EXPECT_EQ(rt::fieldPos("SR_DELETED"), 0);

    ASSERT_TRUE(rt::dbGoTop());
    EXPECT_FALSE(rt::isBof());
    std::vector<std::int64_t> seen;
    while (!rt::isEof()) {
        seen.push_back(rt::recNo());
        // Rebuilds the seeded text from the record number, with the digits left-padded to four:
        // record 7 gives "row0007".
        EXPECT_EQ(c001(),
                  "row" + std::string(4 - std::to_string(rt::recNo()).size(), '0') + std::to_string(rt::recNo()));
        EXPECT_EQ(rt::fieldGetByName("N001").toInt(), rt::recNo());
        rt::dbSkip(1);
    }
    EXPECT_EQ(seen, range(1, 25));
    // Skipping past record 25 lands on lastRec() + 1.
    EXPECT_EQ(rt::recNo(), 26) << "the blank record after the last";
    // Read raw, not trimmed: the blank record's char(10) is ten spaces.
    EXPECT_EQ(rt::fieldGetByName("C001").str(), std::string(10, ' '));

    seen.clear();
    // One step back from end of file lands on record 25 again.
    rt::dbSkip(-1);
    while (!rt::isBof()) {
        seen.push_back(rt::recNo());
        rt::dbSkip(-1);
    }
    EXPECT_EQ(seen, range(25, 1));
    EXPECT_EQ(rt::recNo(), 1) << "BOF stays on the first record";

    ASSERT_TRUE(rt::dbGoBottom());
    EXPECT_EQ(rt::recNo(), 25);
    rt::dbSkip(1);
    EXPECT_TRUE(rt::isEof());
    // The streamed message is only evaluated when the check fails, that is, when errors_ has an
    // entry.
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

// Uses the default fetch size. A single-step walk over 1300 rows each way exercises the ring that
// the test name refers to.
TEST_P(WorkAreaTest, MoreSingleSkipsThanTheRingHoldsBothWays) {
    const int rows = 1300;
    const std::string t = seededTable(rows);
    ASSERT_TRUE(open(t, "RING"));
    rt::dbGoTop();
    std::vector<std::int64_t> seen;
    for (; !rt::isEof(); rt::dbSkip(1)) seen.push_back(rt::recNo());
    EXPECT_EQ(seen, range(1, rows));
    seen.clear();
    for (rt::dbSkip(-1); !rt::isBof(); rt::dbSkip(-1)) seen.push_back(rt::recNo());
    EXPECT_EQ(seen, range(rows, 1));
    // Values still belong to their records after the ring wrapped.
    rt::dbGoTo(777);
    EXPECT_EQ(c001(), "row0777");
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

TEST_P(WorkAreaTest, PageRequestsGrowAndMovesInsideTheWindowSendNothing) {
    // Fetch size 10 makes the first GoTop ask for LIMIT 12, which is two more than the fetch size.
    SR_FETCHSIZE(10);
    const std::string t = seededTable(700);
    ASSERT_TRUE(open(t, "GROW"));
    traceStatements();
    rt::dbGoTop();
    // Only statements sent after traceStatements are counted, so the open's own statements are not
    // in sent_.
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_NE(sent_[0].find(" LIMIT    12"), std::string::npos) << sent_[0];
    EXPECT_NE(sent_[0].find("/* GoTop */"), std::string::npos);

    for (int i = 0; i < 10; ++i) rt::dbSkip(1);
    EXPECT_EQ(rt::recNo(), 11);
    EXPECT_EQ(sent_.size(), 1u) << "the first page holds records 1 to 11";

    for (int i = 0; i < 5; ++i) rt::dbSkip(-1);
    rt::dbGoTop();  // the first record is known and still in the window
    EXPECT_EQ(rt::recNo(), 1);
    EXPECT_EQ(sent_.size(), 1u) << sent_.back();

    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) {}
    auto pages = sentContaining("Skip FWD");
    std::vector<std::string> limits;
    // rfind finds the last " LIMIT " in the statement, and the 12 characters taken are that word
    // plus a number right-aligned in five places, e.g. " LIMIT   102".
    for (const auto& p : pages) limits.push_back(p.substr(p.rfind(" LIMIT "), 12));
    // max(60, 10 x 10), then + 3 x the rows skipped since go top, at most 500.
    ASSERT_GE(limits.size(), 3u) << ::testing::PrintToString(sent_);
    // Each LIMIT is two more than the page size the comment above gives. 102 is max(60, 100) + 2,
    // 438 is 100 + 3 × 112 + 2, and 502 is the cap 500 + 2.
    EXPECT_EQ(limits[0], " LIMIT   102");
    EXPECT_EQ(limits[1], " LIMIT   438");
    EXPECT_EQ(limits[2], " LIMIT   502");
    EXPECT_EQ(rt::lastRec(), 700);
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

TEST_P(WorkAreaTest, GoToARecordAndToRecordsThatAreNotThere) {
    const std::string t = seededTable(30);
    ASSERT_TRUE(open(t, "GOTO"));
    traceStatements();
    struct Case {
        std::int64_t target;
        std::int64_t recno;
        bool eof;
        const char* c001;
    };
    // 31 is lastRec() + 1 and gives the blank record at end of file. 0 and 99999999 also end
    // there. Going back to 12 afterwards checks that a real record is reached again from end of
    // file.
    const Case cases[] = {
        {7, 7, false, "row0007"}, {30, 30, false, "row0030"}, {31, 31, true, ""},
        {0, 31, true, ""},        {99999999, 31, true, ""},   {12, 12, false, "row0012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        rt::dbGoTo(c.target);
        EXPECT_EQ(rt::recNo(), c.recno);
        EXPECT_EQ(rt::isEof(), c.eof);
        // The blank record trims to "", so the end-of-file cases expect an empty C001.
        EXPECT_EQ(c001(), c.c001);
    }
    // The GoTo statements come from targets 7, 30, 31 and 12. The two out-of-range targets are
    // settled without a statement.
    EXPECT_EQ(sentContaining("GoTo").size(), 4u) << "0 and 99999999 send nothing";
    // From record 12, the neighbours come by page reads.
    rt::dbSkip(1);
    EXPECT_EQ(rt::recNo(), 13);
    rt::dbGoTo(12);
    // The move back from 12 is a page read going backwards, not a GoTo, and must still land on 11
    // with its own values.
    rt::dbSkip(-1);
    EXPECT_EQ(rt::recNo(), 11);
    EXPECT_EQ(c001(), "row0011");
    EXPECT_TRUE(errors_.empty());
}

TEST_P(WorkAreaTest, ValuesOfEachTypeAndColumnsReadLazily) {
    const std::string t = seededTable(40);
    ASSERT_TRUE(open(t, "VALS"));
    rt::dbGoTo(6);
    // Record 6 seeds N001 = 6 and L001 = true, since 6 % 3 == 0. Its date is 2024-01-01 + 6 days,
    // 2024-01-07, hence julian(2024, 1, 7).
    EXPECT_EQ(rt::fieldGetByName("N001").toInt(), 6);
    EXPECT_EQ(rt::fieldGetByName("L001").logical(), true);
    const std::int32_t day6 = rt::fieldGetByName("D001").date().julian;
    EXPECT_EQ(day6, sqltext::julian(2024, 1, 7));

    // A short skip turns the collecting off: the next pages select only the
    // columns read so far (C001 was never read) and the others come one by
    // one when asked for.
    traceStatements();
    rt::dbSkip(1);
    auto pages = sentContaining("Skip FWD");
    ASSERT_EQ(pages.size(), 1u);
    // Neither all columns nor c001 appear in the page statement. Only N001, L001 and D001 were
    // read before it.
    EXPECT_EQ(pages[0].find("A.*"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("c001"), std::string::npos) << pages[0];
    EXPECT_EQ(rt::recNo(), 7);
    EXPECT_EQ(rt::fieldGetByName("D001").date().julian, day6 + 1);
    EXPECT_EQ(c001(), "row0007");
    // The page read plus one statement for C001 of record 7.
    EXPECT_EQ(sent_.size(), 2u) << "one lazy read of C001";
    rt::dbSkip(1);
    EXPECT_EQ(c001(), "row0008") << "rows of the same page read it lazily too";
    EXPECT_TRUE(errors_.empty());
}

TEST_P(WorkAreaTest, ARowDeletedByAnotherSessionDoesNotHideTheNextOne) {
    // Fetch size 5 makes record 6 the last row of the first page read from the top.
    SR_FETCHSIZE(5);
    const std::string t = seededTable(20);
    ASSERT_TRUE(open(t, "DEL"));
    rt::dbGoTop();
    for (int i = 0; i < 5; ++i) rt::dbSkip(1);
    ASSERT_EQ(rt::recNo(), 6) << "the end of the first page";
    // Another session removes the current row; the next page starts at the
    // row after it, which must not be taken for the current one.
    ASSERT_EQ(conn_->oSqlTransact->Exec("DELETE FROM " + t + " WHERE sr_recno = 6"), sqlrc::Success);
    conn_->oSqlTransact->Commit();
    conn_->Commit();  // a fresh snapshot for the reading session
    rt::dbSkip(1);
    // The next page starts after the deleted row 6, so its first row is 7. The skip must land
    // there, and the following skip on 8, with nothing passed over.
    EXPECT_EQ(rt::recNo(), 7);
    rt::dbSkip(1);
    EXPECT_EQ(rt::recNo(), 8);
    EXPECT_TRUE(errors_.empty());
}

// An order on N001 and the record number, set up as the order-list
// operations set one up: the page reads continue the order from the
// current row's key values, forwards and backwards.
TEST_P(WorkAreaTest, PagesFollowAnOrderOverDuplicateKeys) {
    SR_FETCHSIZE(3);
    const std::string t = seededTable(40);
    // Keys become (recno × 7) mod 5: record 1 → 2, record 2 → 4, record 5 → 0. Each key 0..4 then
    // repeats eight times over 40 records, so runs of equal keys cross the three-row pages.
    exec("UPDATE " + t + " SET n001 = MOD(sr_recno * 7, 5)");
    ASSERT_TRUE(open(t, "ORD"));
    SR_WORKAREA* o = SR_GETWORKAREA();
    ASSERT_NE(o, nullptr);
    // Answers the 1-based position of a column in the area's field array, or 0 when the name is
    // absent.
    auto column = [&](const char* name) {
        for (std::size_t i = 0; i < o->aFields.size(); ++i)
            if (o->aFields[i].name == name) return static_cast<int>(i) + 1;
        return 0;
    };
    // Quoting for each server: double quotes on PostgreSQL, backticks on MariaDB.
    const std::string n = isPg() ? "\"n001\"" : "`n001`";
    const std::string r = isPg() ? "\"sr_recno\"" : "`sr_recno`";
    SR_ORDER order;
    order.keyColumns = {{"N001", column("N001")}, {"SR_RECNO", column("SR_RECNO")}};
    order.orderByAsc = " ORDER BY A." + n + ", A." + r + " ";
    order.orderByDesc = " ORDER BY A." + n + " DESC, A." + r + " DESC ";
    order.tag = "01";
    // The order is appended to the area's order list, made current as order 1 (1-based) and
    // flagged valid before any move uses it.
    o->aIndex.push_back(order);
    o->aInfo.order = 1;
    o->lOrderValid = true;

    std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    // (key, recno) pairs sorted the way ORDER BY n001, sr_recno sorts them. Reversed below, they
    // give the DESC order.
    for (std::int64_t rec = 1; rec <= 40; ++rec) expected.push_back({(rec * 7) % 5, rec});
    std::sort(expected.begin(), expected.end());

    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) seen.push_back({rt::fieldGetByName("N001").toInt(), rt::recNo()});
    EXPECT_EQ(seen, expected);
    seen.clear();
    for (rt::dbGoBottom(); !rt::isBof(); rt::dbSkip(-1))
        seen.push_back({rt::fieldGetByName("N001").toInt(), rt::recNo()});
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

TEST_P(WorkAreaTest, EmptyTableIsAtBothEnds) {
    const std::string t = seededTable(0);
    ASSERT_TRUE(open(t, "EMPTY"));
    rt::dbGoTop();
    EXPECT_TRUE(rt::isBof());
    EXPECT_TRUE(rt::isEof());
    // With no rows, the position is lastRec() + 1, which is 1.
    EXPECT_EQ(rt::recNo(), 1);
    EXPECT_EQ(rt::lastRec(), 0);
    rt::dbSkip(1);
    EXPECT_TRUE(rt::isEof());
    rt::dbGoBottom();
    EXPECT_TRUE(rt::isEof());
    EXPECT_TRUE(errors_.empty());
}

TEST_P(WorkAreaTest, ASelectOpensAsAReadOnlyAreaWithSyntheticRecordNumbers) {
    const std::string t = seededTable(12);
    // Rows with n001 > 4 are records 5..12, eight rows sorted descending. They get record numbers
    // 1..8 in result order, so record 3 is row0010.
    ASSERT_TRUE(open("SELECT c001, n001 FROM " + t + " WHERE n001 > 4 ORDER BY n001 DESC", "QRY"));
    EXPECT_EQ(rt::fCount(), 2) << "the appended record number stays hidden";
    EXPECT_EQ(rt::lastRec(), 8);
    std::vector<std::string> names;
    std::vector<std::int64_t> recnos;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) {
        names.push_back(c001());
        recnos.push_back(rt::recNo());
    }
    EXPECT_EQ(recnos, range(1, 8));
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names.front(), "row0012");
    EXPECT_EQ(names.back(), "row0005");
    rt::dbGoTo(3);
    EXPECT_EQ(c001(), "row0010");
    rt::dbGoBottom();
    EXPECT_EQ(rt::recNo(), 8);

    SR_WORKAREA* o = SR_GETWORKAREA();
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->lISAM);
    EXPECT_FALSE(o->lCanUpd || o->lCanIns || o->lCanDel);
    // The area answers a pointer under info code 1001, and it must map back to the same SQL work
    // area.
    EXPECT_EQ(SR_WORKAREAFROMINFO(rt::currentArea()->info(1001)), o);
    EXPECT_TRUE(errors_.empty());
    // A refused write records exactly one error, and nothing was recorded before it.
    EXPECT_FALSE(rt::fieldPutByName("C001", rt::Value("x")));
    EXPECT_EQ(errors_.size(), 1u) << "writing into a query is refused";
}

TEST_P(WorkAreaTest, OpeningAMissingTableFailsWithTheDriverError) {
    EXPECT_FALSE(open("no_such_table_dbf", "MISSING"));
    ASSERT_EQ(errors_.size(), 1u);
    const rt::Error& e = errors_[0];
    EXPECT_EQ(e.subSystem, "SQLDRV");
    EXPECT_EQ(e.genCode, 21);
    EXPECT_EQ(e.subCode, 1001);
    // The message carries the driver's text for message 32 and the table name upper-cased.
    EXPECT_NE(e.description.find(SR_MSG(32)), std::string::npos) << e.description;
    EXPECT_NE(e.description.find("NO_SUCH_TABLE_DBF"), std::string::npos) << e.description;
    // A failed open leaves no area selected.
    EXPECT_EQ(rt::currentArea(), nullptr);
    // The failed statement left the session usable.
    const std::string t = seededTable(3);
    EXPECT_TRUE(open(t, "AFTER"));
    rt::dbGoBottom();
    EXPECT_EQ(rt::recNo(), 3);
}

TEST_P(WorkAreaTest, TheSameTableOpenedTwiceReadsItsColumnsOnce) {
    const std::string t = seededTable(4);
    ASSERT_TRUE(open(t, "ONE"));
    traceStatements();
    rt::OpenInfo info;
    info.name = t;
    info.alias = "TWO";
    info.driver = "SQLDRV";
    // A free area keeps the first open in place, so both aliases are open on the same table at
    // once.
    info.area = rt::workAreas().freeArea();
    ASSERT_TRUE(rt::workAreas().use(info));
    // No "Open Workarea" statement is sent for the second open: the column list read by the first
    // open is used again.
    EXPECT_TRUE(sentContaining("Open Workarea").empty());
    rt::dbGoBottom();
    EXPECT_EQ(rt::recNo(), 4);
}

TEST_P(WorkAreaTest, DriverAnswersExistsAndDrops) {
    const std::string t = seededTable(2);
    rt::Rdd* rdd = rt::findRdd("SQLDRV");
    ASSERT_NE(rdd, nullptr);
    // t ends in "_dbf": dropping those four characters and adding ".dbf" turns "wa_123_4_dbf" into
    // "wa_123_4.dbf", which must still resolve to the table.
    EXPECT_TRUE(rdd->exists(t.substr(0, t.size() - 4) + ".dbf")) << "a DBF file name maps to its table";
    EXPECT_TRUE(rdd->exists(t));
    EXPECT_FALSE(rdd->exists("no_such_table_dbf"));
    EXPECT_FALSE(rdd->drop("no_such_table_dbf"));
    // Dropping succeeds once, and the table is then gone.
    EXPECT_TRUE(rdd->drop(t));
    EXPECT_FALSE(rdd->exists(t));
}

// Runs every test of the fixture once for each configured server.
RVZ_INSTANTIATE_SERVERS(WorkAreaTest);

}  // namespace
}  // namespace rvz
