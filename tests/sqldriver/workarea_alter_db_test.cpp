// Changing the columns, keys and not-null rules of SQL tables on both real
// servers: values survive widening and character-to-numeric changes with
// their decimals; a change that would lose values is refused (or put back)
// with the table as it was; dropped columns take their indexes along;
// dropping a primary key drops the foreign keys that reference it first;
// not-null rules fill NULLs with the blank of the type; the structure
// change through the table run-time reopens the table and logs its steps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "common/test_files.h"
#include "runtime/error.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqldrv_alter.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

// Builds one structure row {name, type, length, decimals}. Lists of these rows describe both table
// creation and changes.
rt::Value field(const char* name, const char* type, int len, int dec) {
    return rt::arr({rt::Value(name), rt::Value(type), rt::Value(len), rt::Value(dec)});
}

// Server text trimmed, so fixed-width and padded values compare as plain strings.
std::string text(const rt::Value& v) { return sqltext::trim(v.str()); }

// Fixture against a real server. It uses connection 1, and it owns in areas_ the SR_WORKAREA
// objects the tests create directly, so TearDown can close those still open. Tests return early
// when the base fixture reports the server not ready.
class AlterTest : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-alter");
        SR_SETFASTOPEN(true);
        SR_USEDELETEDS(false);
        SQLDRV_REGISTER();
        // openMain must give handle 1, because SR_SETACTIVECONNECTION(1) and SR_GETCNN(1) below
        // assume it.
        ASSERT_EQ(openMain(), 1);
        conn_ = SR_GETCNN(1);
    }

    // The tables go last first (base TearDown): children first, their
    // foreign keys hold the parents.
    void TearDown() override {
        // Run-time areas are closed first, then the directly created work areas that are still
        // open, all before the base TearDown.
        rt::workAreas().closeAll();
        for (auto& a : areas_)
            if (a->lOpened) a->sqlClose();
        areas_.clear();
        ServerTest::TearDown();
    }

    // Schema expression for information_schema queries: the current schema on PostgreSQL, the
    // current database on MariaDB.
    std::string schema() const { return isPg() ? "current_schema()" : "DATABASE()"; }

    // The name is built from the process id and a counter shared by all tests, so runs against the
    // same server do not collide. For example, pid 4711 on the third call gives "a4711_3_dbf". The
    // "_dbf" ending is relied on when building index bag names.
    std::string newTable() {
        static int counter = 0;
        std::string t = "a" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_dbf";
        return dropAtEnd(t);
    }

    // A new table with the given fields and rows (each row the SQL values
    // of the fields, in order).
    SR_WORKAREA& table(const std::string& t, const rt::Value& fields, const std::vector<std::string>& values = {}) {
        // Connection 1 is made the active one before the create.
        SR_SETACTIVECONNECTION(1);
        areas_.push_back(std::make_unique<SR_WORKAREA>());
        SR_WORKAREA& wa = *areas_.back();
        // Alias and area number come from the count of owned areas: the second table gets alias T2
        // in area 2.
        wa.sqlCreate(fields, t, "T" + std::to_string(areas_.size()), static_cast<int>(areas_.size()));
        EXPECT_TRUE(wa.lOpened);
        std::string cols;
        // Field names are lowercased and joined with ", ", for example "c001, c002", to form the
        // INSERT column list.
        for (const rt::Value& f : *fields.arr()) cols += (cols.empty() ? "" : ", ") + sqltext::lower(f.at(0).str());
        for (const std::string& v : values) {
            EXPECT_EQ(conn_->Exec("INSERT INTO " + t + " (" + cols + ") VALUES (" + v + ")", false), sqlrc::Success)
                << conn_->cSQLError;
            // Each row is committed as soon as it is inserted.
            conn_->Commit();
        }
        return wa;
    }

    // Runs a query that fetches into r and commits, so no transaction stays open on connection 1
    // between checks. If nothing was fetched as an array, an empty array is returned.
    rt::Value rows(const std::string& sql) {
        rt::Value r;
        EXPECT_EQ(conn_->Exec(sql, false, true, &r), sqlrc::Success) << sql << ": " << conn_->cSQLError;
        conn_->Commit();
        return r.isArray() ? r : rt::Value::array();
    }
    // Takes the first cell of the first row, as for a COUNT(*) query.
    std::int64_t count(const std::string& sql) { return rows(sql).at(0).at(0).toInt(); }

    // One column's values in record order, as the server writes them as
    // text ("NULL" for NULL).
    std::vector<std::string> values(const std::string& t, const std::string& column) {
        std::vector<std::string> out;
        // The column is cast to TEXT on PostgreSQL and CHAR on MariaDB, and NULL shows as "NULL".
        // Rows come in sr_recno order, and trimming turns a blank value into "".
        const rt::Value all = rows("SELECT COALESCE(CAST(" + column + " AS " + (isPg() ? "TEXT" : "CHAR") +
                                   "), 'NULL') FROM " + t + " ORDER BY sr_recno");
        for (const rt::Value& r : *all.arr()) out.push_back(text(r.at(0)));
        return out;
    }
    std::string columnType(const std::string& t, const std::string& column) {
        // PostgreSQL's data_type carries no precision ("numeric"), while MariaDB's column_type
        // does ("decimal(8,2)"). The tests expect these forms lowercased.
        rt::Value r =
            rows(isPg() ? "SELECT data_type FROM information_schema.columns WHERE table_schema = current_schema() "
                          "AND table_name = '" +
                              t + "' AND column_name = '" + column + "'"
                        : "SELECT column_type FROM information_schema.columns WHERE table_schema = DATABASE() "
                          "AND table_name = '" +
                              t + "' AND column_name = '" + column + "'");
        // "(none)" means no such column; the tests use it to check that no backup_ column was left
        // behind.
        return r.size() ? sqltext::lower(sqltext::trim(r.at(0).at(0).str())) : std::string("(none)");
    }
    std::string nullable(const std::string& t, const std::string& column) {
        // Gives information_schema's is_nullable, "YES" or "NO".
        return sqltext::trim(rows("SELECT is_nullable FROM information_schema.columns WHERE table_schema = " +
                                  schema() + " AND table_name = '" + t + "' AND column_name = '" + column + "'")
                                 .at(0)
                                 .at(0)
                                 .str());
    }

    SR_CONNECTION* conn_ = nullptr;
    // Owned work areas, in creation order, which also gives each its alias number.
    std::vector<std::unique_ptr<SR_WORKAREA>> areas_;
};

// ---- changes that keep every value ----------------------------------------------

TEST_P(AlterTest, WideningKeepsEveryValueInPlaceAndByRecreation) {
    // The same widening runs in place with AlterColumnsDirect and by re-creating the table with
    // AlterColumns, each on a new table.
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "in place" : "re-created");
        const std::string t = newTable();
        SR_WORKAREA& wa = table(t, rt::arr({field("C001", "C", 10, 0), field("C002", "N", 5, 1)}),
                                {"'abcdefghij', 1234.5", "'O''Brien', -12.3", "' ', 0", "NULL, NULL"});
        rt::Value change = rt::arr({field("C001", "C", 40, 0), field("C002", "N", 12, 3)});
        // The pending list goes to AlterColumnsDirect, which must leave it empty when every change
        // was made in place.
        rt::Value pending = rt::arr({field("C001", "C", 40, 0), field("C002", "N", 12, 3)});
        EXPECT_TRUE(direct ? wa.AlterColumnsDirect(change, true, false, pending) : wa.AlterColumns(change, true));
        EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.front().description);
        if (direct) {
            EXPECT_EQ(pending.size(), 0u);
        }
        EXPECT_EQ(values(t, "c001"), (std::vector<std::string>{"abcdefghij", "O'Brien", "", "NULL"}));
        // Widening to three decimals pads the stored values: 1234.5 becomes "1234.500".
        EXPECT_EQ(values(t, "c002"), (std::vector<std::string>{"1234.500", "-12.300", "0.000", "NULL"}));
        EXPECT_EQ(columnType(t, "backup_"), "(none)");
        // Picks C001's entry whichever position it holds, and checks its new length: 40 for C001,
        // otherwise 12.
        const SR_COLUMN& c = wa.aFields[static_cast<std::size_t>(wa.aFields[0].name == "C001" ? 0 : 1)];
        EXPECT_EQ(c.len, c.name == "C001" ? 40 : 12);
        errors_.clear();
    }
}

TEST_P(AlterTest, CharacterToNumericKeepsDecimals) {
    struct Case {
        const char* name;
        bool direct;
    };
    std::vector<Case> cases{{"re-created", false}};
    if (isPg()) cases.push_back({"in place", true});  // MariaDB changes C to N only by re-creation
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string t = newTable();
        // The rows cover a decimal, a leading blank with a sign, blanks only, an integer and NULL.
        SR_WORKAREA& wa = table(t, rt::arr({field("C001", "C", 10, 0)}), {"'12.34'", "' -5.5'", "'  '", "'7'", "NULL"});
        rt::Value change = rt::arr({field("C001", "N", 12, 2)});
        rt::Value pending = rt::arr({field("C001", "N", 12, 2)});
        EXPECT_TRUE(k.direct ? wa.AlterColumnsDirect(change, true, false, pending) : wa.AlterColumns(change, true));
        EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.front().description);
        // Blanks become 0.00, integers gain two decimals, and NULL stays NULL.
        EXPECT_EQ(values(t, "c001"), (std::vector<std::string>{"12.34", "-5.50", "0.00", "7.00", "NULL"}));
        EXPECT_EQ(columnType(t, "backup_"), "(none)");
        errors_.clear();
    }
}

// ---- changes that would lose values -------------------------------------------------

TEST_P(AlterTest, ChangeThatWouldLoseValuesIsRefusedOrPutBackWithTheDataKept) {
    struct Case {
        const char* name;
        rt::Value from;
        std::vector<std::string> rows;
        rt::Value to;
        bool changes;  // true: the change must go through (nothing would be lost)
    };
    // Every case is refused except the narrower text where all values fit: "ten chars!" is exactly
    // ten characters. 123456 cannot fit N5.2, whose largest value is 999.99.
    const std::vector<Case> cases{
        {"text to number, one not a number",
         field("C001", "C", 10, 0),
         {"'12.34'", "'abc'"},
         field("C001", "N", 12, 2),
         false},
        {"text to number, too large", field("C001", "C", 10, 0), {"'123456'"}, field("C001", "N", 5, 2), false},
        {"narrower text cutting a value",
         field("C001", "C", 40, 0),
         {"'short'", "'a value longer than ten'"},
         field("C001", "C", 10, 0),
         false},
        {"narrower text where all fit",
         field("C001", "C", 40, 0),
         {"'short'", "'ten chars!'"},
         field("C001", "C", 10, 0),
         true},
        {"fewer decimals rounding a value", field("C001", "N", 12, 4), {"1.2345"}, field("C001", "N", 12, 2), false},
        {"smaller number overflowing", field("C001", "N", 12, 2), {"123456.78"}, field("C001", "N", 5, 2), false},
        {"text to date, one not a date",
         field("C001", "C", 10, 0),
         {"'2024-01-02'", "'abc'"},
         field("C001", "D", 8, 0),
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string t = newTable();
        // Each row gets 'x' in a second column, so a refused change can be shown to leave the
        // other data alone.
        SR_WORKAREA& wa = table(t, rt::arr({k.from, field("C002", "C", 3, 0)}), [&] {
            std::vector<std::string> r;
            for (const std::string& v : k.rows) r.push_back(v + ", 'x'");
            return r;
        }());
        const std::vector<std::string> before = values(t, "c001");
        const std::string typeBefore = columnType(t, "c001");
        errors_.clear();
        // Only the one column changes, through re-creation.
        const bool done = wa.AlterColumns(rt::arr({k.to}), true);
        EXPECT_EQ(done, k.changes);
        EXPECT_EQ(errors_.size(), k.changes ? 0u : 1u);  // a refusal is reported
        if (k.changes) {
            EXPECT_EQ(values(t, "c001"), before);
            continue;
        }
        // After a refusal, the column keeps its values and type, no backup_ column is left, and
        // changestruct.log has an ERROR line.
        EXPECT_EQ(values(t, "c001"), before);
        EXPECT_EQ(columnType(t, "c001"), typeBefore);
        EXPECT_EQ(columnType(t, "backup_"), "(none)");
        EXPECT_EQ(values(t, "c002"), std::vector<std::string>(k.rows.size(), "x"));
        EXPECT_NE(rvz::testing::readFile("changestruct.log").find("ERROR:"), std::string::npos);
    }
}

// ---- dropping columns and keys ---------------------------------------------------------

TEST_P(AlterTest, DroppingAColumnDropsTheIndexesThatUseIt) {
    const std::string t = newTable();
    SR_WORKAREA& wa = table(t, rt::arr({field("C001", "C", 5, 0), field("C002", "C", 5, 0), field("C003", "C", 5, 0)}),
                            {"'a', 'b', 'c'"});
    // The bag name drops the four-character "_dbf" ending and adds "_x": "a4711_3_dbf" becomes
    // "a4711_3_x".
    const std::string bag = t.substr(0, t.size() - 4) + "_x";
    // Tags 01 and 03 use C002, tag 02 does not. Dropping C002 must therefore leave only 02.
    wa.sqlOrderCreate(bag, "C001+C002", "01");
    wa.sqlOrderCreate(bag, "C003", "02");
    wa.sqlOrderCreate(bag, "C002", "03");
    ASSERT_TRUE(errors_.empty()) << errors_.front().description;
    const std::string upper = sqltext::upper(t);
    // The index registry keys tables by their uppercase name.
    ASSERT_EQ(count("SELECT COUNT(*) FROM SR_MGMNTINDEXES WHERE TABLE_ = '" + upper + "'"), 3);
    const std::string physical = isPg() ? "SELECT COUNT(*) FROM pg_indexes WHERE tablename = '" + t + "'"
                                        : "SELECT COUNT(DISTINCT index_name) FROM information_schema.statistics WHERE "
                                          "table_schema = DATABASE() AND table_name = '" +
                                              t + "'";
    // The physical count may include indexes beyond the three orders, so it is compared before and
    // after, not to a fixed number.
    const std::int64_t withAll = count(physical);

    // Besides the column, the indexes that use it must go, and the names kept by the work area
    // must change.
    EXPECT_TRUE(wa.DropColumn("c002", true, true));
    EXPECT_EQ(columnType(t, "c002"), "(none)");
    rt::Value left = rows("SELECT TAG_ FROM SR_MGMNTINDEXES WHERE TABLE_ = '" + upper + "'");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(sqltext::trim(left.at(0).at(0).str()), "02");
    EXPECT_EQ(count(physical), withAll - 2);
    EXPECT_EQ(wa.aNames.end(), std::find(wa.aNames.begin(), wa.aNames.end(), "C002"));
    EXPECT_EQ(values(t, "c003"), std::vector<std::string>{"c"});
}

TEST_P(AlterTest, DroppingAPrimaryKeyDropsTheForeignKeysThatReferenceItFirst) {
    const std::string p = newTable(), c1 = newTable(), c2 = newTable();
    SR_WORKAREA& parent = table(p, rt::arr({field("C001", "C", 5, 0)}), {"'k1'"});
    SR_WORKAREA& child1 = table(c1, rt::arr({field("C002", "C", 5, 0)}), {"'k1'"});
    // child2 holds NULL, which a foreign key accepts without a matching parent row.
    SR_WORKAREA& child2 = table(c2, rt::arr({field("C003", "C", 5, 0)}), {"NULL"});
    const std::string P = sqltext::upper(p), C1 = sqltext::upper(c1), C2 = sqltext::upper(c2);
    // The primary key is created with the parent as both source and target, and named <TABLE>_PK.
    parent.CreateConstraint(P, rt::arr({"C001"}), P, rt::arr({"C001"}), P + "_PK");
    // Target columns are passed nested for the first child and flat for the second; both forms
    // must create the key.
    child1.CreateConstraint(C1, rt::arr({"C002"}), P, rt::arr({rt::arr({"C001"})}), C1 + "_FK");
    child2.CreateConstraint(C2, rt::arr({"C003"}), P, rt::arr({"C001"}), C2 + "_FK");
    ASSERT_TRUE(errors_.empty()) << errors_.front().description;
    const std::string inDb =
        "SELECT COUNT(*) FROM information_schema.table_constraints WHERE table_schema = " + schema() +
        " AND table_name IN ('" + p + "','" + c1 + "','" + c2 +
        "') AND constraint_type IN ('PRIMARY KEY','FOREIGN KEY')";
    const std::string registered =
        "SELECT COUNT(*) FROM SR_MGMNTCONSTRAINTS WHERE SOURCETABLE_ IN ('" + P + "','" + C1 + "','" + C2 + "')";
    ASSERT_EQ(count(inDb), 3);
    ASSERT_EQ(count(registered), 3);
    EXPECT_EQ(
        sqltext::trim(
            rows("SELECT CONSTRTYPE_ FROM SR_MGMNTCONSTRAINTS WHERE SOURCETABLE_ = '" + P + "'").at(0).at(0).str()),
        "PK");
    EXPECT_EQ(nullable(p, "c001"), "NO");  // a key column became NOT NULL first
    // The key is enforced: a child value without a parent is refused.
    EXPECT_NE(conn_->Exec("INSERT INTO " + c1 + " (c002) VALUES ('zz')", false), sqlrc::Success);
    conn_->RollBack();

    // Dropping the parent's key must first drop both children's foreign keys, so the server
    // constraints, the registry and both of its column tables end up empty.
    EXPECT_TRUE(parent.DropConstraint(P, P + "_PK"));
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.front().description);
    EXPECT_EQ(count(inDb), 0);
    EXPECT_EQ(count(registered), 0);
    for (const char* t : {"SR_MGMNTCONSTRSRCCOLS", "SR_MGMNTCONSTRTGTCOLS"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + t + " WHERE SOURCETABLE_ IN ('" + P + "','" + C1 +
                        "','" + C2 + "')"),
                  0);
    // An unregistered name is not an error and sends nothing.
    EXPECT_TRUE(parent.DropConstraint(P, "NO_SUCH_KEY"));
}

// ---- not-null rules -------------------------------------------------------------------------

TEST_P(AlterTest, NotNullRuleFillsNullsWithTheBlankOfTheType) {
    const std::string t = newTable();
    SR_WORKAREA& wa = table(t,
                            rt::arr({field("C001", "C", 4, 0), field("C002", "N", 8, 2), field("C003", "D", 8, 0),
                                     field("C004", "L", 1, 0), field("C005", "M", 10, 0)}),
                            {"'ab', 1.5, NULL, NULL, NULL", "NULL, NULL, NULL, NULL, NULL"});
    struct Case {
        const char* column;
        bool accepted;
        std::vector<std::string> after;
    };
    // C, N and D accept the rule, with NULLs filled by "", 0.00 and 1755-01-01. L and M refuse it,
    // leaving the NULLs and the column nullable.
    const std::vector<Case> cases{
        {"c001", true, {"ab", ""}},
        {"c002", true, {"1.50", "0.00"}},
        {"c003", true, {"1755-01-01", "1755-01-01"}},
        {"c004", false, {"NULL", "NULL"}},
        {"c005", false, {"NULL", "NULL"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.column);
        EXPECT_EQ(wa.AddRuleNotNull(sqltext::upper(k.column)), k.accepted);
        EXPECT_EQ(values(t, k.column), k.after);
        EXPECT_EQ(nullable(t, k.column), k.accepted ? "NO" : "YES");
        if (!k.accepted) continue;
        // The case's position equals the field's position, because the cases follow the table's
        // field order, C001 to C005.
        EXPECT_FALSE(wa.aFields[static_cast<std::size_t>(&k - &cases[0])].nullable);
        // Dropping the rule again leaves the column nullable for the later checks.
        EXPECT_TRUE(wa.DropRuleNotNull(sqltext::upper(k.column)));
        EXPECT_EQ(nullable(t, k.column), "YES");
    }
    // The types of the columns did not change on the way.
    EXPECT_EQ(columnType(t, "c002"), isPg() ? "numeric" : "decimal(8,2)");
    // A column the table lacks gives true and reports no error.
    EXPECT_TRUE(wa.AddRuleNotNull("NO_SUCH_COLUMN"));
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.front().description);
}

// Text columns keep one collation through creation and every change: on
// MySQL/MariaDB binary (keys compare as the DBF's bytes), or the one
// SR_SETCOLLATION names; a name that could not stand in a statement is
// refused.
TEST_P(AlterTest, TextColumnsKeepTheirCollationThroughCreateAndEveryChange) {
    // "(default)" stands for a NULL collation_name, which PostgreSQL gives for the default
    // collation; "(none)" stands for a missing column.
    auto collation = [&](const std::string& t, const std::string& column) {
        const rt::Value r = rows(
            "SELECT COALESCE(collation_name, '(default)') FROM information_schema.columns WHERE "
            "table_schema = " +
            schema() + " AND table_name = '" + t + "' AND column_name = '" + column + "'");
        return r.size() ? text(r.at(0).at(0)) : std::string("(none)");
    };
    const std::string binary = isPg() ? "(default)" : "latin1_bin";
    const std::string t = newTable();
    SR_WORKAREA& wa =
        table(t, rt::arr({field("C001", "C", 5, 0), field("C002", "C", 300, 0), field("C200", "M", 10, 0)}),
              {"'ab', 'x', 'memo'"});
    for (const char* c : {"c001", "c002", "c200"}) EXPECT_EQ(collation(t, c), binary) << c;
    rt::Value pending;
    // An empty pending value is passed, since only the result and the collation are checked here.
    EXPECT_TRUE(wa.AlterColumnsDirect(rt::arr({field("C001", "C", 8, 0)}), true, false, pending));
    EXPECT_EQ(collation(t, "c001"), binary) << "re-defined in place";
    EXPECT_TRUE(wa.AlterColumns(rt::arr({field("C002", "C", 40, 0)}), true));
    EXPECT_EQ(collation(t, "c002"), binary) << "re-created";
    EXPECT_TRUE(wa.AddRuleNotNull("C001"));
    EXPECT_EQ(collation(t, "c001"), binary) << "with a not-null rule";
    EXPECT_EQ(values(t, "c001"), std::vector<std::string>{"ab"});

    const std::string named = isPg() ? "POSIX" : "latin1_general_cs";
    // SR_SETCOLLATION returns the previous name: "" before any is set, the named one while it
    // stays, and the current one when called with no argument.
    EXPECT_EQ(SR_SETCOLLATION(named), "");
    // A name containing a semicolon and a statement is refused and logged to sqlerror.log, and the
    // named collation stays.
    EXPECT_EQ(SR_SETCOLLATION("latin1_bin; DROP TABLE " + t), named) << "refused, the named one stays";
    EXPECT_EQ(SR_SETCOLLATION(), named);
    EXPECT_NE(testing::readFile(scratchFolder() / "sqlerror.log").find("invalid collation name"), std::string::npos);
    const std::string u = newTable();
    table(u, rt::arr({field("C001", "C", 5, 0), field("C200", "M", 10, 0)}));
    EXPECT_EQ(collation(u, "c001"), named);
    EXPECT_EQ(collation(u, "c200"), named);
    // The collation is reset to none, so tables created later in this run get the server's
    // default.
    SR_SETCOLLATION("");
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.front().description);
}

// ---- the structure change through the table run-time ---------------------------------------------

TEST_P(AlterTest, StructureChangeReopensTheTableAndLogsEachStep) {
    const std::string t = newTable();
    table(t, rt::arr({field("C001", "C", 10, 0), field("C002", "C", 8, 0), field("C003", "C", 5, 0)}),
          {"'first', '1.25', 'x'", "'second', '-3', 'y'"});
    // The directly opened area is closed and marked unopened, so TearDown does not close it again
    // once the run-time holds the table.
    areas_.back()->sqlClose();
    areas_.back()->lOpened = false;
    rt::OpenInfo info;
    info.name = t;
    info.alias = "ALT";
    info.driver = kDriverName;
    info.area = 3;
    info.connection = 1;
    ASSERT_TRUE(rt::workAreas().use(info));
    // Record 2 is selected first, so the test can check that the reopened table comes back on the
    // same record.
    rt::workAreas().area(3)->goTo(2);

    // C001 widens, C002 goes from text to numeric, C003 is dropped, and C004 is added.
    const bool ok = SR_CHANGESTRUCT(
        rt::Value(t), rt::arr({field("C001", "C", 40, 0), field("C002", "N", 10, 2), field("C004", "N", 5, 0)}));
    // MariaDB cannot change text into numbers in place: that column is refused.
    EXPECT_EQ(ok, isPg());
    rt::WorkArea* area = rt::workAreas().area(3);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->alias(), "ALT");
    EXPECT_EQ(rt::workAreas().current(), 3);
    // After the change, the table is back in area 3 under alias ALT, current and on record 2, with
    // the new field list.
    EXPECT_EQ(rt::recNo(), 2);
    EXPECT_EQ(rt::fieldPos("C003"), 0);
    EXPECT_GT(rt::fieldPos("C004"), 0);
    EXPECT_EQ(text(rt::fieldGetByName("C001")), "second");
    EXPECT_EQ(values(t, "c001"), (std::vector<std::string>{"first", "second"}));
    // On MariaDB, C002 stays text, so "-3" keeps its written form; PostgreSQL's numeric gives
    // "-3.00".
    EXPECT_EQ(values(t, "c002"),
              isPg() ? (std::vector<std::string>{"1.25", "-3.00"}) : (std::vector<std::string>{"1.25", "-3"}));
    EXPECT_EQ(SR_WORKAREAFILENAME(), sqltext::upper(t));

    const std::string log = rvz::testing::readFile("changestruct.log");
    // Each step the change took must be written to changestruct.log; the last line expected
    // depends on the server.
    for (const char* line :
         {"Original Structure:", "New Structure:", "Will Change field size:", "Will drop:", "Will add column:",
          isPg() ? "Warning: Possible data loss changing field types:" : "ERROR: Cannot convert data type of field:"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // Misuse is the library error, and nothing changes.
    errors_.clear();
    // A table name that does not match is expected to fail with a single library error.
    EXPECT_FALSE(SR_CHANGESTRUCT(rt::Value("other_table"), rt::arr({field("C001", "C", 50, 0)})));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_.front().description.find("SR_ChengeStructure: Invalid arguments [1]: other_table"),
              std::string::npos);
}

// Every AlterTest runs once against each server the fixture knows.
RVZ_INSTANTIATE_SERVERS(AlterTest);

}  // namespace
}  // namespace rvz
