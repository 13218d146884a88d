// Orders, seeks, scopes and filters of the SQL work area on both servers.
//
// One small table (made as table creation makes it) with duplicate keys,
// empty dates, lower-case keys and keys with characters after "z" ("AB~",
// "AB{X").  Indexes are created through the work area from DBF key
// expressions; scans under each order must equal the rows ordered by SQL,
// seeks must land where the DBF key says, scope counts must equal the rows
// the scope admits, and filters must give the same rows whether they run
// in the database or row by row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/settings.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqldrv_index_defer.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

using Recnos = std::vector<std::int64_t>;

class SqlIndexTest : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-sqlindex");
        SR_SETFASTOPEN(true);
        ASSERT_TRUE(SQLDRV_REGISTER());
        ASSERT_EQ(openMain(), 1);
        conn_ = SR_GETCNN(1);
        ASSERT_NE(conn_, nullptr);
        table_ = seed();
        ASSERT_TRUE(open());
    }

    void TearDown() override {
        ServerTest::TearDown();
        rt::settings() = rt::Settings{};
    }

    // recno: C001, C002, C010, C011
    std::string seed() {
        static std::atomic<int> counter{0};
        const std::string t = dropAtEnd("ix_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_dbf");
        if (isPg()) {
            exec("CREATE SEQUENCE " + t + "_sq START 100");
            exec("CREATE TABLE " + t +
                 " (c001 char(10), c002 char(10), c010 numeric(10,2) default 0, c011 date, "
                 "sr_recno numeric(15,0) NOT NULL DEFAULT nextval('" +
                 t +
                 "_sq') UNIQUE, "
                 "sr_deleted char(1) NOT NULL DEFAULT ' ')");
        } else {
            exec("CREATE TABLE " + t +
                 " (c001 char(10), c002 char(10), c010 real(10,2), c011 date, "
                 "sr_recno bigint(15) NOT NULL AUTO_INCREMENT UNIQUE, sr_deleted char(1) NOT NULL DEFAULT ' ') "
                 "Engine=InnoDb");
        }
        const char* rows[] = {
            "1, 'AB', 'X', 10.00, '2023-02-10'",   "2, 'AB', 'A', 20.00, NULL",
            "3, 'ab~', 'Y', 10.00, '2023-05-01'",  "4, 'AC', NULL, 5.50, '2022-12-31'",
            "5, 'AB~', 'Z', 100.00, '2024-01-01'", "6, NULL, 'Q', 0.00, NULL",
            "7, 'AB{X', 'B', 10.00, '2023-02-11'", "8, 'AB', 'X', 20.00, '2021-01-01'",
            "9, 'AA', 'C', 5.50, '2023-07-04'",    "10, 'abz', 'D', 7.00, NULL",
        };
        for (const char* r : rows) exec("INSERT INTO " + t + " (sr_recno, c001, c002, c010, c011) VALUES (" + r + ")");
        return t;
    }

    bool open() {
        rt::OpenInfo info;
        info.name = table_;
        info.alias = "IX";
        info.driver = "SQLDRV";
        info.shared = true;
        return rt::workAreas().use(info);
    }

    SQLDRV_AREA& area() { return *static_cast<SQLDRV_AREA*>(rt::currentArea()); }

    bool index(const std::string& key, const std::string& tag, const std::string& forText = {}) {
        rt::OrderCondition cond;
        cond.forText = forText;
        area().orderCondition(cond);
        rt::OrderCreateInfo info;
        info.bag = table_ + "_x";
        info.tag = tag;
        info.keyText = key;
        return area().orderCreate(info);
    }

    Recnos scan() {
        Recnos out;
        for (rt::dbGoTop(); !rt::isEof() && out.size() < 50; rt::dbSkip(1)) out.push_back(rt::recNo());
        return out;
    }

    Recnos sqlOrder(const std::string& where, const std::string& orderPg, const std::string& orderMy) {
        rt::Value rows;
        const std::string sql =
            "SELECT sr_recno FROM " + table_ + " " + where + " ORDER BY " + (isPg() ? orderPg : orderMy);
        EXPECT_EQ(conn_->Exec(sql, true, true, &rows), sqlrc::Success) << sql;
        Recnos out;
        if (rows.isArray())
            for (const rt::Value& r : *rows.arr()) out.push_back(r.at(0).toInt());
        return out;
    }

    // The indexes of table `t` other than unique ones, as the server
    // describes them, the table's name left out.
    std::vector<std::string> plainIndexes(const std::string& t) {
        if (isPg())
            return joinedRows("SELECT replace(lower(indexdef), '" + t + "', 'T') FROM pg_indexes WHERE tablename = '" +
                              t + "' AND indexdef NOT LIKE 'CREATE UNIQUE%' ORDER BY indexname");
        return joinedRows("SELECT REPLACE(LOWER(INDEX_NAME), '" + t +
                          "', 'T'), GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM information_schema.STATISTICS "
                          "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
                          t + "' AND NON_UNIQUE = 1 GROUP BY INDEX_NAME ORDER BY INDEX_NAME");
    }

    SR_CONNECTION* conn_ = nullptr;
    std::string table_;
};

TEST_P(SqlIndexTest, ScansUnderEachOrderEqualTheRowsOrderedBySql) {
    struct Case {
        const char* key;
        const char* forText;
        const char* where;
        const char* orderPg;
        const char* orderMy;
    };
    const Case cases[] = {
        {"C001+C002", "", "", "c001 NULLS FIRST, c002 NULLS FIRST, sr_recno", "c001, c002, sr_recno"},
        {"C001+C002+STR(C010,10,2)", "", "", "c001 NULLS FIRST, c002 NULLS FIRST, c010, sr_recno",
         "c001, c002, c010, sr_recno"},
        {"UPPER(C001)", "", "", "UPPER(c001) NULLS FIRST, sr_recno", "UPPER(c001), sr_recno"},
        {"STR(C010,10,2)+DTOS(C011)", "", "", "c010, c011 NULLS FIRST, sr_recno", "c010, c011, sr_recno"},
        // A FOR the database takes as SQL, and one it cannot (a flag column).
        {"C001", "C010 >= 10", "WHERE c010 >= 10", "c001 NULLS FIRST, sr_recno", "c001, sr_recno"},
        {"C001", "UPPER(C002) = 'X' .OR. C002 = 'Z'", "WHERE UPPER(c002) = 'X' OR c002 = 'Z'",
         "c001 NULLS FIRST, sr_recno", "c001, sr_recno"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string tag = sqltext::strZero(++n, 2);
        ASSERT_TRUE(index(c.key, tag, c.forText)) << c.key << (errors_.empty() ? "" : " " + errors_.back().description);
        EXPECT_EQ(rt::indexOrd(), static_cast<int>(area().object()->aIndex.size())) << "the new order controls";
        EXPECT_EQ(scan(), sqlOrder(c.where, c.orderPg, c.orderMy)) << c.key << " FOR " << c.forText;
    }
    // Reopened, the registered orders come back in creation order.
    rt::workAreas().closeAll();
    ASSERT_TRUE(open());
    ASSERT_EQ(area().object()->aIndex.size(), std::size(cases));
    area().orderListFocus(rt::Value(3));
    EXPECT_EQ(scan(), sqlOrder("", cases[2].orderPg, cases[2].orderMy)) << "computed key after reopening";
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

TEST_P(SqlIndexTest, SeeksLandWhereTheKeySays) {
    ASSERT_TRUE(index("C001+C002", "01"));
    ASSERT_TRUE(index("STR(C010,10,2)+DTOS(C011)", "02"));
    ASSERT_TRUE(index("UPPER(C001)", "03"));
    struct Case {
        int order;
        std::string key;
        bool soft;
        bool found;
        std::int64_t recno;  // 0: end of file
    };
    const std::string ab = "AB        ";  // C001 "AB" padded to its width
    const Case cases[] = {
        {1, ab + "X", false, true, 1},  // whole key group, though (AB, A) comes first
        {1, ab + "Y", false, false, 0},
        {1, "AB", false, true, 2},  // partial key: first "AB..." in order
        {1, "AB{", false, true, 7},
        {1, ab + "Q", true, false, 1},          // soft: the next key
        {2, "     10.002023", false, true, 1},  // date prefix: the year
        {2, "     10.00202305", false, true, 3},
        {2, "     10.002022", false, false, 0},
        {2, "     10.002022", true, false, 1},
        {2, "     20.00", false, true, 2},  // empty date first
        {2, "    999.99", true, false, 0},  // soft beyond the last key
        {3, "AB~", false, true, 3},         // computed key
        {3, "ABZ", false, true, 10},
    };
    for (const Case& c : cases) {
        area().orderListFocus(rt::Value(c.order));
        rt::settings().softSeek = c.soft;
        area().seek(rt::Value(c.key), c.soft, false);
        const std::string what = "order " + std::to_string(c.order) + " key '" + c.key + "'";
        EXPECT_EQ(rt::isFound(), c.found) << what;
        if (c.recno == 0) {
            EXPECT_TRUE(rt::isEof()) << what;
        } else {
            EXPECT_FALSE(rt::isEof()) << what;
            EXPECT_EQ(rt::recNo(), c.recno) << what;
        }
    }
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

TEST_P(SqlIndexTest, ScopeCountsEqualTheRowsTheScopeAdmits) {
    ASSERT_TRUE(index("C001+C002", "01"));
    // PostgreSQL compares bytes; MariaDB's collation ignores case, so the
    // lower-case "ab~" and "abz" also start with "AB" there.
    struct Case {
        const char* top;
        const char* bottom;
        Recnos pg, my;  // in order
    };
    const Case cases[] = {
        {"AB", "AB", {2, 1, 8, 7, 5}, {2, 1, 8, 10, 7, 3, 5}},
        {"AA", "AB", {9, 2, 1, 8, 7, 5}, {9, 2, 1, 8, 10, 7, 3, 5}},
        {"AB~", "", {5, 4, 10, 3}, {3, 5, 4}},
    };
    for (const Case& c : cases) {
        area().setScope(0, rt::Value(std::string(c.top)));
        area().setScope(1, rt::Value(std::string(c.bottom)));
        const Recnos& want = isPg() ? c.pg : c.my;
        const std::string what = std::string("top '") + c.top + "' bottom '" + c.bottom + "'";
        EXPECT_EQ(area().orderInfo(rt::dboi::KeyCount).toInt(), static_cast<std::int64_t>(want.size())) << what;
        EXPECT_EQ(scan(), want) << what;
    }
    area().setScope(0, rt::Value(std::string()));
    area().setScope(1, rt::Value(std::string()));
    EXPECT_EQ(area().orderInfo(rt::dboi::KeyCount).toInt(), 10) << "cleared scopes admit every row";
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

TEST_P(SqlIndexTest, FiltersGiveTheSameRowsInTheDatabaseOrRowByRow) {
    struct Case {
        const char* expression;
        bool inDatabase;
        Recnos rows;  // natural order
    };
    const Case cases[] = {
        {"C001 = 'AB'", true, {1, 2, 5, 7, 8}},  // a prefix test, case-sensitive
        {"C001 == 'AB'", true, {}},              // byte-exact against the padded field
        {"C010 > 9", true, {1, 2, 3, 5, 7, 8}},
        {"C001 = 'AB' .AND. C010 >= 20", true, {2, 5, 8}},
        {"C010 = 0", true, {6}},
        // The database would reject "+" on text (or add the texts as numbers).
        {"C001 + C002 = 'AB        X'", false, {1, 8}},
        {"UPPER(C001) = 'AB~'", false, {3, 5}},
        {"DTOS(C011) = '2023'", false, {1, 3, 7, 9}},
    };
    for (const Case& c : cases) {
        auto compiled = rt::compileExpression(c.expression);
        ASSERT_TRUE(compiled.ok()) << c.expression;
        ASSERT_TRUE(rt::dbSetFilter(compiled.block, c.expression)) << c.expression;
        EXPECT_EQ(area().sqlFilterActive, c.inDatabase) << c.expression;
        EXPECT_EQ(scan(), c.rows) << c.expression;
        rt::dbClearFilter();
    }
    EXPECT_EQ(scan().size(), 10u);
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

// A logical column of the suite's older tables on MySQL/MariaDB is a plain
// TINYINT; one another program set to 2 reads as true, and a seek and a
// filter find it where it reads true (BOOLEAN on PostgreSQL).
TEST_P(SqlIndexTest, ALogicalSeeksAndFiltersAsItReads) {
    rt::workAreas().closeAll();
    table_ = dropAtEnd("lg_" + std::to_string(getpid()) + "_dbf");
    exec("CREATE TABLE " + table_ + " (c001 char(3), l001 " + (isPg() ? "boolean" : "tinyint") + ", sr_recno " +
         (isPg() ? "numeric(15,0)" : "bigint(15) NOT NULL AUTO_INCREMENT UNIQUE") + ")");
    const char* truth[] = {isPg() ? "false" : "0", isPg() ? "true" : "2", isPg() ? "false" : "0"};
    for (int i = 0; i < 3; ++i)
        exec("INSERT INTO " + table_ + " (sr_recno, c001, l001) VALUES (" + std::to_string(i + 1) + ", 'R" +
             std::to_string(i + 1) + "', " + truth[i] + ")");
    ASSERT_TRUE(open());
    ASSERT_TRUE(rt::dbGoTo(2));
    EXPECT_TRUE(rt::fieldGetByName("L001").logical());
    ASSERT_TRUE(index("L001", "01"));
    for (const bool key : {true, false}) {
        area().seek(rt::Value(key), false, false);
        EXPECT_TRUE(rt::isFound()) << key;
        EXPECT_EQ(rt::recNo(), key ? 2 : 1) << key;
    }
    area().orderListFocus(rt::Value(0));
    auto compiled = rt::compileExpression("L001");
    ASSERT_TRUE(compiled.ok());
    ASSERT_TRUE(rt::dbSetFilter(compiled.block, "L001"));
    EXPECT_EQ(scan(), Recnos{2});
    rt::dbClearFilter();
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

TEST_P(SqlIndexTest, DestroyingAnOrderRenumbersTheRestAndUnknownTagsFail) {
    ASSERT_TRUE(index("C001+C002", "01"));
    ASSERT_TRUE(index("UPPER(C001)", "02"));  // a computed key column
    ASSERT_TRUE(index("STR(C010,10,2)+DTOS(C011)", "03"));
    area().orderListFocus(rt::Value(1));
    area().orderDestroy(rt::Value(std::string("02")));
    SR_WORKAREA& o = *area().object();
    ASSERT_EQ(o.aIndex.size(), 2u);
    EXPECT_EQ(o.aIndex[1].tag, "03");
    EXPECT_EQ(rt::fieldPos("C001"), 1);
    for (const std::string& name : o.aNames) EXPECT_NE(name.rfind("INDKEY_", 0), 0u) << "the key column went";
    area().orderListFocus(rt::Value(2));
    EXPECT_EQ(scan(), sqlOrder("", "c010, c011 NULLS FIRST, sr_recno", "c010, c011, sr_recno"));
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;

    area().orderListFocus(rt::Value(std::string("99")));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].subCode, 19);
    EXPECT_EQ(rt::indexOrd(), 0) << "natural order after an unknown tag";
    rt::workAreas().closeAll();
    ASSERT_TRUE(open());
    EXPECT_EQ(area().object()->aIndex.size(), 2u) << "the registration went with the order";
}

TEST_P(SqlIndexTest, HeldBuildsAreRegisteredAtOnceAndBuiltInOnePassOrWhenTheAreaCloses) {
    // The same orders made on a second table without holding: what the
    // held builds must come to.
    const std::string plain = table_;
    ASSERT_TRUE(index("C002", "01"));
    ASSERT_TRUE(index("UPPER(C001)", "02"));  // a computed key column
    const std::vector<std::string> wanted = plainIndexes(plain);
    ASSERT_EQ(wanted.size(), 2u);
    rt::workAreas().closeAll();

    table_ = seed();
    ASSERT_TRUE(open());
    {
        const IndexBuildHold hold(conn_);
        ASSERT_TRUE(index("C001+C002", "01"));
        ASSERT_TRUE(index("UPPER(C001)", "02"));
        ASSERT_TRUE(index("C002", "01"));  // made again: the first build is dropped, not built twice
    }
    EXPECT_EQ(plainIndexes(table_), std::vector<std::string>{}) << "nothing built while held";
    EXPECT_EQ(count("SELECT COUNT(*) FROM SR_MGMNTINDEXES WHERE TABLE_ = '" + sqltext::upper(table_) + "'"), 2)
        << "registered at once";
    area().orderListFocus(rt::Value(std::string("01")));
    EXPECT_EQ(scan(), sqlOrder("", "c002 NULLS FIRST, sr_recno", "c002, sr_recno")) << "the order serves meanwhile";
    std::string error;
    ASSERT_TRUE(DeferredIndexes::takeOff(*area().object()).putBack(1, error)) << error;
    EXPECT_EQ(plainIndexes(table_), wanted);
    EXPECT_TRUE(area().object()->aHeldIndexes.empty());

    // Builds nobody took are made when the area closes.
    {
        const IndexBuildHold hold(conn_);
        ASSERT_TRUE(index("C010", "03"));
    }
    EXPECT_EQ(plainIndexes(table_).size(), 2u);
    rt::workAreas().closeAll();
    EXPECT_EQ(plainIndexes(table_).size(), 3u);
    EXPECT_FALSE(conn_->lHoldIndexBuilds) << "the hold ends with its scope";
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

RVZ_INSTANTIATE_SERVERS(SqlIndexTest);

}  // namespace
}  // namespace rvz
