// Writing through the SQL work area against both real servers: tables made
// from a field list (column types, hidden columns, control rows), appended
// rows read back exactly with the record numbers the database gave them,
// changes and clears, deletes and recalls, refused writes, record and table
// locks contended by two connections, zap and pack.
//
// The work-area object is driven the way the table run-time drives it
// (append = blank record marked hot and new, a write = WriteBuffer); each
// test makes tables of its own, named after the process and a counter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "common/test_files.h"
#include "runtime/error.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utilslang.h"

namespace rvz {
namespace {

// Drives an SR_WORKAREA against each real server the way the table run-time does. The fixture
// opens connection 1, creates or opens tables into work areas it owns, and closes whatever is
// still open at teardown. Helpers stand in for run-time steps: append makes a blank new record
// marked hot, put sets one slot of the local buffer and marks it hot, and flush hands the buffer
// to WriteBuffer. Outcomes are checked by querying the server directly through rows and count,
// which commit after each query, and by capturing the statements traced on connection 1.
rt::Value field(const char* name, const char* type, int len, int dec) {
    return rt::arr({rt::Value(name), rt::Value(type), rt::Value(len), rt::Value(dec)});
}

// Character columns have a fixed width, so values are blank-padded to the column length before
// put. For example, pad("x", 10) gives "x" followed by nine blanks. A longer text is cut to the
// length instead.
std::string pad(std::string s, int len) {
    s.resize(static_cast<std::size_t>(len), ' ');
    return s;
}

class WriteTest : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // When no server is ready, setup stops here and leaves conn_ null.
        if (!ready()) return;
        enterScratchFolder("rvz-write");
        // These process-wide switches set the defaults for every test. Some tests later change
        // them: the delete tests turn the deleted-flag column on, and the exclusive-open test
        // turns fast open off.
        SR_SETFASTOPEN(true);
        SR_USEDELETEDS(false);  // as the application runs
        // Every helper assumes the main connection is number 1, so opening it must return 1.
        ASSERT_EQ(openMain(), 1);
        conn_ = SR_GETCNN(1);
    }

    void TearDown() override {
        for (auto& a : areas_)
            if (a->lOpened) a->sqlClose();
        areas_.clear();
        ServerTest::TearDown();
    }

    // A table name of this test (lower case, as the mapping makes it).
    std::string newTable() {
        // The static counter keeps rising across all tests in the process, and the process id sets
        // runs apart. So names such as "w<pid>_3_dbf" never repeat. dropAtEnd hands the same name
        // back for use.
        static int counter = 0;
        std::string t = "w" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_dbf";
        return dropAtEnd(t);
    }

    SR_WORKAREA& create(const rt::Value& fields, const std::string& table, int area = 1) {
        // Connection 1 is made active first, so every table made here is created through the main
        // connection.
        SR_SETACTIVECONNECTION(1);
        areas_.push_back(std::make_unique<SR_WORKAREA>());
        SR_WORKAREA& wa = *areas_.back();
        // The alias is "T" followed by the area number, so each created area gets a distinct
        // alias.
        wa.sqlCreate(fields, table, "T" + std::to_string(area), area);
        return wa;
    }

    SR_WORKAREA& open(const std::string& table, int area, bool shared = true, int connection = 1) {
        areas_.push_back(std::make_unique<SR_WORKAREA>());
        SR_WORKAREA& wa = *areas_.back();
        // The alias is "A" followed by the area number. The connection argument chooses which
        // connected session the area uses.
        wa.sqlOpenArea(table, area, shared, false, "A" + std::to_string(area), connection);
        return wa;
    }

    static int col(const SR_WORKAREA& wa, const std::string& name) {
        // Searches aFields for an exact name match. If no name matches, it records a non-fatal
        // failure and returns column 0, so the test goes on instead of indexing out of range.
        for (std::size_t i = 0; i < wa.aFields.size(); ++i)
            if (wa.aFields[i].name == name) return static_cast<int>(i);
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    static void put(SR_WORKAREA& wa, const std::string& name, const rt::Value& v) {
        wa.aLocalBuffer[static_cast<std::size_t>(col(wa, name))] = v;
        // Setting hot here is what makes the next flush see a pending change.
        wa.aInfo.hot = true;
    }
    static const rt::Value& get(const SR_WORKAREA& wa, const std::string& name) {
        return wa.aLocalBuffer[static_cast<std::size_t>(col(wa, name))];
    }
    // What the run-time's append does: a blank new record, hot.
    static void append(SR_WORKAREA& wa) {
        // The steps follow the run-time's own order. Held record locks are cleared and the area
        // goes cold before the new-record flags are set. Only after both flags are true is
        // sqlGoTo(0) called.
        wa.aLocked.clear();
        wa.sqlGoCold();
        wa.aInfo.hot = wa.aInfo.appending = true;
        wa.sqlGoTo(0);
    }
    // WriteBuffer is told whether the record is new, taken from the appending flag set by append.
    static bool flush(SR_WORKAREA& wa) { return wa.WriteBuffer(wa.aInfo.appending, wa.aLocalBuffer); }

    rt::Value rows(const std::string& sql) {
        rt::Value r;
        // The query's result set is returned through r. On failure, the connection's error text is
        // added to the message.
        EXPECT_EQ(conn_->Exec(sql, false, true, &r), sqlrc::Success) << sql << ": " << conn_->cSQLError;
        conn_->Commit();
        // A query with no result set gives an empty array, so callers can still call size() and
        // at() on the result.
        return r.isArray() ? r : rt::Value::array();
    }
    // Takes the first column of the first row as an integer. This serves COUNT(*) queries as well
    // as single-value queries such as a lookup of sr_recno.
    std::int64_t count(const std::string& sql) { return rows(sql).at(0).at(0).toInt(); }

    // Statements sent on connection 1 while `fn` runs.
    std::vector<std::string> statements(const std::function<void()>& fn) {
        std::vector<std::string> sent;
        // The hook and screen tracing are on only while fn runs, so the vector holds exactly what
        // fn sent. An ASSERT inside fn returns only from fn, so both are still reset afterwards.
        connectionHooks().showTrace = [&](std::string_view s) { sent.emplace_back(s); };
        conn_->lTraceToScreen = true;
        fn();
        conn_->lTraceToScreen = false;
        connectionHooks().showTrace = nullptr;
        return sent;
    }

    SR_CONNECTION* conn_ = nullptr;
    std::vector<std::unique_ptr<SR_WORKAREA>> areas_;
};

// ---- creation -------------------------------------------------------------------

TEST_P(WriteTest, FieldListGivesExactColumnTypesHiddenColumnsAndOneControlRow) {
    // The field list covers every run-time type and sits on the size limits. On PostgreSQL, char
    // columns up to 30 stay fixed-width (C014) and 31 and above become varchar (C015). On the
    // other server, 255 stays char (C016) and 256 becomes varchar (C017). SR_RECNO is given in the
    // list as a plain field.
    const std::string t = newTable();
    rt::Value fields = rt::arr({field("C001", "C", 10, 0), field("C002", "C", 40, 0), field("C010", "N", 12, 2),
                                field("C011", "L", 1, 0), field("C012", "M", 10, 0), field("C013", "D", 8, 0),
                                field("C014", "C", 30, 0), field("C015", "C", 31, 0), field("C016", "C", 255, 0),
                                field("C017", "C", 256, 0), field("SR_RECNO", "C", 5, 0)});
    SR_WORKAREA& wa = create(fields, t);
    ASSERT_TRUE(wa.lOpened);
    // The streamed message is built only when the check fails. So front() is called only on a
    // non-empty list.
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
    // A freshly created table is empty: the area is at both bof and eof, with record number 1.
    EXPECT_TRUE(wa.aInfo.bof && wa.aInfo.eof);
    EXPECT_EQ(wa.aInfo.recno, 1);

    // Column name -> type as the server's catalogue reports it.
    const std::string sql =
        isPg() ? "SELECT column_name, CASE WHEN data_type = 'numeric' THEN 'numeric(' || numeric_precision || ',' || "
                 "numeric_scale || ')' WHEN character_maximum_length IS NOT NULL THEN data_type || '(' || "
                 "character_maximum_length || ')' ELSE data_type END FROM information_schema.columns WHERE "
                 "table_name = '" +
                     t + "' ORDER BY ordinal_position"
               : "SELECT column_name, column_type FROM information_schema.columns WHERE table_schema = DATABASE() "
                 "AND table_name = '" +
                     t + "' ORDER BY ordinal_position";
    std::vector<std::pair<std::string, std::string>> got;
    const rt::Value described = rows(sql);
    for (const rt::Value& r : *described.arr())
        got.emplace_back(sqltext::lower(sqltext::trim(r.at(0).str())), sqltext::lower(sqltext::trim(r.at(1).str())));
    const std::vector<std::pair<std::string, std::string>> want =
        isPg()
            ? std::vector<std::pair<std::string, std::string>>{{"c001", "character(10)"},
                                                               {"c002", "character varying(40)"},
                                                               {"c010", "numeric(12,2)"},
                                                               {"c011", "boolean"},
                                                               {"c012", "text"},
                                                               {"c013", "date"},
                                                               {"c014", "character(30)"},
                                                               {"c015", "character varying(31)"},
                                                               {"c016", "character varying(255)"},
                                                               {"c017", "character varying(256)"},
                                                               {"sr_recno", "numeric(15,0)"}}
            : std::vector<std::pair<std::string, std::string>>{
                  {"c001", "char(10)"},   {"c002", "char(40)"},     {"c010", "decimal(12,2)"}, {"c011", "tinyint(1)"},
                  {"c012", "mediumtext"}, {"c013", "date"},         {"c014", "char(30)"},      {"c015", "char(31)"},
                  {"c016", "char(255)"},  {"c017", "varchar(256)"}, {"sr_recno", "bigint(15)"}};
    EXPECT_EQ(got, want);

    // On the other server, the table must use the InnoDB engine. On PostgreSQL, the table must
    // come with a sequence named <table>_sq and an index named <table>_sr.
    if (!isPg()) {
        EXPECT_EQ(sqltext::upper(
                      sqltext::trim(rows("SELECT engine FROM information_schema.tables WHERE table_schema = DATABASE() "
                                         "AND table_name = '" +
                                         t + "'")
                                        .at(0)
                                        .at(0)
                                        .str())),
                  "INNODB");
    } else {
        EXPECT_EQ(count("SELECT COUNT(*) FROM pg_class WHERE relname = '" + t + "_sq' AND relkind = 'S'"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM pg_indexes WHERE indexname = '" + t + "_sr'"), 1);
    }
    const std::string upper = sqltext::upper(t);
    // The management table must register exactly one row under the table's upper-case name, with
    // the signature and type checked below.
    rt::Value reg = rows("SELECT SIGNATURE_, TYPE_ FROM SR_MGMNTTABLES WHERE TABLE_ = '" + upper + "'");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(sqltext::trim(reg.at(0).at(0).str()), "MGMNT 1.72");
    EXPECT_EQ(sqltext::trim(reg.at(0).at(1).str()), "TABLE");
    // The run-time sees the given fields only (the record number is hidden).
    ASSERT_EQ(wa.aIniFields.size(), 10u);
    EXPECT_EQ(wa.aIniFields.front().name, "C001");
}

TEST_P(WriteTest, CreatingAgainDropsTheOldTableAndStartsNumberingAtOne) {
    const std::string t = newTable();
    rt::Value fields = rt::arr({field("C001", "C", 10, 0)});
    {
        // Three rows are written first, so a numbering that carried over would show up as record
        // 4.
        SR_WORKAREA& first = create(fields, t);
        ASSERT_TRUE(first.lOpened);
        for (int i = 0; i < 3; ++i) {
            append(first);
            put(first, "C001", rt::Value(pad("x", 10)));
            ASSERT_TRUE(flush(first));
        }
        first.sqlClose();
        first.lOpened = false;
    }
    // The second create uses another area and an extra column. It must replace the table rather
    // than add to it: the table ends up with no rows and still one registry row.
    SR_WORKAREA& again = create(rt::arr({field("C001", "C", 10, 0), field("C002", "N", 4, 0)}), t, 2);
    ASSERT_TRUE(again.lOpened);
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + t), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ = '" + sqltext::upper(t) + "'"), 1);
    append(again);
    put(again, "C002", rt::Value(7));
    ASSERT_TRUE(flush(again));
    // The first append after re-creating gets record number 1.
    EXPECT_EQ(again.aInfo.recno, 1);
}

// ---- appending and reading back ---------------------------------------------------

TEST_P(WriteTest, ThousandHostileRowsReadBackExactlyWithRecordNumbersOneToN) {
    const std::string t = newTable();
    SR_WORKAREA& wa = create(rt::arr({field("NAME", "C", 40, 0), field("PRICE", "N", 12, 2), field("QTY", "N", 6, 0),
                                      field("DAY", "D", 8, 0), field("OK", "L", 1, 0), field("NOTE", "M", 10, 0)}),
                             t);
    ASSERT_TRUE(wa.lOpened);
    // The texts hold quotes, backslashes, a statement-like fragment, tabs, LIKE wildcards, an
    // empty and an all-blank value, and bytes beyond plain ASCII. All of them must travel as data.
    const std::vector<std::string> texts = {
        "O'Brien", "back\\slash\\", "'; DROP TABLE x; --", "\"dq\" `bt`", "tab\there", "", "   ", "50% _under_",
        "\\'",     "end'",          "a\xe7\xe3o \xe9"};
    std::string longMemo;
    // Each of the 400 lines holds quotes, backslashes and CR LF. Every seventh row gets an empty
    // memo; any other row i gets the memo from offset i % 50, so row 8 starts at offset 8.
    for (int i = 0; i < 400; ++i) longMemo += "line " + std::to_string(i) + " 'q' \\b \"d\"\r\n";
    auto memoFor = [&](int i) {
        return i % 7 == 0 ? std::string() : longMemo.substr(static_cast<std::size_t>(i % 50));
    };
    auto dateFor = [](int i) {
        return i % 4 == 0 ? rt::Date{} : rt::Date{sqltext::julian(2024, 1 + i % 12, 1 + i % 28)};
    };
    // Every fifth row is zero. Any other row is i * 1234.57 - 50000, so row 1 is -48765.43 and
    // large rows are positive.
    auto priceFor = [](int i) { return i % 5 == 0 ? 0.0 : i * 1234.57 - 50000; };
    const int n = 1000;

    // All thousand inserts share one transaction that commits at the end. After each flush the
    // record number must equal i, so numbering starts at 1 and rises by one.
    SR_BEGINTRANSACTION(1);
    for (int i = 1; i <= n; ++i) {
        append(wa);
        put(wa, "NAME", rt::Value(pad(texts[static_cast<std::size_t>(i) % texts.size()], 40)));
        put(wa, "PRICE", rt::Value::number(priceFor(i), 12, 2));
        put(wa, "QTY", rt::Value::number(i % 3 == 0 ? 0 : i, 6, 0));
        put(wa, "DAY", rt::Value(dateFor(i)));
        put(wa, "OK", rt::Value(i % 2 == 1));
        put(wa, "NOTE", rt::Value::memo(memoFor(i)));
        ASSERT_TRUE(flush(wa)) << "row " << i;
        ASSERT_EQ(wa.aInfo.recno, i);
    }
    ASSERT_TRUE(SR_COMMITTRANSACTION(1));
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;

    // The rows are read back through a second area, which must count all n rows.
    SR_WORKAREA& back = open(t, 2);
    ASSERT_TRUE(back.lOpened);
    EXPECT_EQ(back.aInfo.lastRec, n);
    for (int i = 1; i <= n; ++i) {
        back.sqlGoTo(i);
        ASSERT_FALSE(back.aInfo.eof) << "row " << i;
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(sqltext::rtrim(get(back, "NAME").str()),
                  sqltext::rtrim(texts[static_cast<std::size_t>(i) % texts.size()]));
        // Prices are compared as texts formatted at width 12 with 2 decimals, so tiny binary
        // differences in the stored number do not count.
        EXPECT_EQ(sqltext::str(get(back, "PRICE").numInfo(), 12, 2),
                  sqltext::str(rt::Number{priceFor(i), 0, false}, 12, 2));
        EXPECT_EQ(get(back, "QTY").toInt(), i % 3 == 0 ? 0 : i);
        EXPECT_EQ(get(back, "DAY").date(), dateFor(i));
        EXPECT_EQ(get(back, "OK").logical(), i % 2 == 1);
        EXPECT_EQ(get(back, "NOTE").str(), memoFor(i));
    }
}

// A table whose record numbers come from elsewhere (a shared sequence, an
// auto-increment that starts high): the appended row carries the number the
// database gave it, inside an open transaction that then commits it.
TEST_P(WriteTest, AppendedRowTakesTheRecordNumberTheDatabaseAssigned) {
    const std::string t = newTable();
    const std::string seq = t + "_shared";
    // The table is made by hand with sr_recno drawn from a sequence, or on the other server an
    // auto-increment, that starts at 500. So the first row cannot get 1.
    if (isPg()) {
        conn_->Exec("CREATE SEQUENCE " + seq + " START 500", false);
        conn_->Exec("CREATE TABLE " + t + " ( name CHAR(10), sr_recno NUMERIC(15,0) DEFAULT nextval('" + seq +
                        "') NOT NULL UNIQUE )",
                    false);
    } else {
        conn_->Exec("CREATE TABLE " + t +
                        " ( name CHAR(10), sr_recno BIGINT(15) NOT NULL UNIQUE AUTO_INCREMENT ) "
                        "Engine=InnoDb AUTO_INCREMENT=500",
                    false);
    }
    conn_->Commit();
    SR_WORKAREA& wa = open(t, 1);
    ASSERT_TRUE(wa.lOpened);
    SR_BEGINTRANSACTION(1);
    append(wa);
    put(wa, "NAME", rt::Value(pad("first", 10)));
    ASSERT_TRUE(flush(wa));
    // Both the area's record number and the SR_RECNO slot of the buffer must show the number the
    // database assigned.
    EXPECT_EQ(wa.aInfo.recno, 500);
    EXPECT_EQ(get(wa, "SR_RECNO").toInt(), 500);
    EXPECT_TRUE(SR_COMMITTRANSACTION(1));
    EXPECT_EQ(count("SELECT sr_recno FROM " + t + " WHERE name = 'first'"), 500);
    if (isPg()) {
        // The table goes before the sequence, because its column default refers to the sequence.
        conn_->Exec("DROP TABLE " + t, false);
        conn_->Exec("DROP SEQUENCE " + seq, false);
        conn_->Commit();
    }
}

// ---- changing, clearing, deleting -------------------------------------------------

TEST_P(WriteTest, ChangesAndClearsLandAndAnUnchangedRecordSendsNoUpdate) {
    const std::string t = newTable();
    SR_WORKAREA& wa = create(rt::arr({field("NAME", "C", 20, 0), field("PRICE", "N", 10, 2), field("DAY", "D", 8, 0),
                                      field("OK", "L", 1, 0), field("NOTE", "M", 10, 0)}),
                             t);
    ASSERT_TRUE(wa.lOpened);
    append(wa);
    put(wa, "NAME", rt::Value(pad("first", 20)));
    put(wa, "PRICE", rt::Value::number(12.5, 10, 2));
    put(wa, "DAY", rt::Value(rt::Date{sqltext::julian(2023, 5, 6)}));
    put(wa, "OK", rt::Value(true));
    put(wa, "NOTE", rt::Value::memo("some note"));
    ASSERT_TRUE(flush(wa));
    conn_->Commit();

    // The first write is made through one area, then the row is changed through a second area and
    // read back through a third. So each read comes from the server, not from the area that wrote
    // it.
    SR_WORKAREA& ed = open(t, 2);
    ed.sqlGoTo(1);
    ASSERT_EQ(sqltext::rtrim(get(ed, "NAME").str()), "first");
    // Every kind of value cleared: blank, zero, empty date, false, empty memo.
    put(ed, "NAME", rt::Value(pad("", 20)));
    put(ed, "PRICE", rt::Value::number(0, 10, 2));
    put(ed, "DAY", rt::Value(rt::Date{}));
    put(ed, "OK", rt::Value(false));
    put(ed, "NOTE", rt::Value::memo(""));
    ASSERT_TRUE(flush(ed));
    conn_->Commit();

    SR_WORKAREA& check = open(t, 3);
    check.sqlGoTo(1);
    EXPECT_EQ(sqltext::trim(get(check, "NAME").str()), "");
    EXPECT_EQ(get(check, "PRICE").num(), 0.0);
    EXPECT_TRUE(get(check, "DAY").date().empty());
    EXPECT_FALSE(get(check, "OK").logical());
    EXPECT_EQ(get(check, "NOTE").str(), "");

    // Then a change of one field back to a value, and a hot record that
    // equals what was read: one UPDATE, then none.
    put(check, "NAME", rt::Value(pad("second", 20)));
    // Exactly one UPDATE must be sent, and the first statement sent must not name the price
    // column. That shows only the changed column is written.
    auto sent = statements([&] { ASSERT_TRUE(flush(check)); });
    ASSERT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& s) { return s.starts_with("UPDATE"); }), 1);
    EXPECT_EQ(sent.front().find("price"), std::string::npos) << sent.front();
    // The buffer still equals what was just written, so marking it hot again must send no
    // statement at all.
    check.aInfo.hot = true;
    sent = statements([&] { ASSERT_TRUE(flush(check)); });
    EXPECT_TRUE(sent.empty()) << sent.front();
    conn_->Commit();
    EXPECT_EQ(sqltext::trim(rows("SELECT name FROM " + t).at(0).at(0).str()), "second");
}

// One mode's expectations. recallLands is what sqlRecall must return in that mode.
struct DeleteMode {
    bool deletedColumn;
    std::int64_t rowsAfterDelete;  // rows left in the table after deleting one of two
    bool recallLands;
};

TEST_P(WriteTest, DeleteRecallAndPackPerDeletedFlagMode) {
    // With a deleted-flag column, a deleted row stays in the table (2 rows) and a recall succeeds.
    // With physical deletes, the row is gone (1 row) and a recall fails.
    for (const DeleteMode mode : {DeleteMode{true, 2, true}, DeleteMode{false, 1, false}}) {
        SCOPED_TRACE(mode.deletedColumn ? "deleted-flag column" : "physical delete");
        SR_USEDELETEDS(mode.deletedColumn);
        const std::string t = newTable();
        // The area number grows with areas_, so the second pass does not reuse the first pass's
        // area number.
        SR_WORKAREA& wa = create(rt::arr({field("NAME", "C", 10, 0)}), t, static_cast<int>(areas_.size()) + 1);
        ASSERT_TRUE(wa.lOpened);
        for (const char* name : {"keep", "drop"}) {
            append(wa);
            put(wa, "NAME", rt::Value(pad(name, 10)));
            ASSERT_TRUE(flush(wa));
        }
        wa.sqlGoTo(2, true);
        ASSERT_EQ(sqltext::rtrim(get(wa, "NAME").str()), "drop");
        EXPECT_TRUE(wa.sqlDeleteRec());
        EXPECT_TRUE(wa.aInfo.deleted);
        conn_->Commit();
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + t), mode.rowsAfterDelete);

        EXPECT_EQ(wa.sqlRecall(), mode.recallLands);
        conn_->Commit();
        if (mode.deletedColumn) {
            // A recall clears sr_deleted to blank. Deleting again leaves a flagged row, and pack
            // must remove it with exactly one statement.
            EXPECT_EQ(sqltext::trim(rows("SELECT sr_deleted FROM " + t + " WHERE sr_recno = 2").at(0).at(0).str()), "");
            ASSERT_TRUE(wa.sqlDeleteRec());
            auto sent = statements([&] { EXPECT_TRUE(wa.sqlPack().isNil()); });
            EXPECT_EQ(sent.size(), 1u);
        } else {
            // The failed recall is logged with the table's upper-case name.
            EXPECT_NE(rvz::testing::readFile("sqlerror.log").find(sqltext::upper(t)), std::string::npos);
            auto sent = statements([&] { EXPECT_TRUE(wa.sqlPack().isNil()); });
            EXPECT_TRUE(sent.empty()) << sent.front();  // nothing to pack
        }
        conn_->Commit();
        // Both modes end with only the "keep" row.
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + t), 1);
        EXPECT_EQ(sqltext::rtrim(rows("SELECT name FROM " + t).at(0).at(0).str()), "keep");
    }
}

TEST_P(WriteTest, RefusedWritesReportFailureAndChangeNothing) {
    const std::string t = newTable();
    // Unlike the four-element descriptions from field, this ten-element description is the one the
    // test treats as the primary key.
    rt::Value key = rt::arr({rt::Value("CODE"), rt::Value("N"), rt::Value(6), rt::Value(0), rt::Value(false),
                             rt::Value(), rt::Value(false), rt::Value(), rt::Value(), rt::Value(1)});
    SR_WORKAREA& wa = create(rt::arr({key, field("NAME", "C", 10, 0)}), t);
    ASSERT_TRUE(wa.lOpened);
    append(wa);
    put(wa, "CODE", rt::Value(1));
    put(wa, "NAME", rt::Value(pad("one", 10)));
    ASSERT_TRUE(flush(wa));
    conn_->Commit();

    // The database refuses a duplicate primary key: failure, an error, no row.
    append(wa);
    put(wa, "CODE", rt::Value(1));
    // The error list is cleared so that only the error from this refused insert is seen.
    errors_.clear();
    EXPECT_FALSE(flush(wa));
    EXPECT_FALSE(errors_.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + t), 1);

    // Rights withheld: append, delete and zap refuse.
    SR_WORKAREA& ro = open(t, 2);
    // With insert and delete rights cleared, append, delete and zap must all refuse. Zap must
    // return exactly false, not just some false-like value.
    ro.lCanIns = ro.lCanDel = false;
    append(ro);
    put(ro, "CODE", rt::Value(2));
    EXPECT_FALSE(flush(ro));
    ro.sqlGoTo(1, true);
    EXPECT_FALSE(ro.sqlDeleteRec());
    EXPECT_TRUE(ro.sqlZap().identical(rt::Value(false)));
    conn_->Commit();
    // None of the refused writes may have added or removed a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + t), 1);
}

// A statement the server refuses is told as what it was: the driver's
// message for an INSERT, an UPDATE or a DELETE that failed (its number the
// error's sub-code), then the server's words, in the error and in
// "sqlerror.log" alike.  Never as a record number not read back after an
// INSERT that went in, nor a recall as a deletion.
TEST_P(WriteTest, ARefusedStatementIsToldAsWhatItWasWithTheServersWords) {
    SR_USEDELETEDS(true);  // a deleted-flag column, so that a recall is a statement
    const std::string t = newTable();
    const std::string parent = dropAtEnd(t + "_pai");
    rt::Value key = rt::arr({rt::Value("CODE"), rt::Value("N"), rt::Value(6), rt::Value(0), rt::Value(false),
                             rt::Value(), rt::Value(false), rt::Value(), rt::Value(), rt::Value(1)});
    SR_WORKAREA& wa = create(rt::arr({key, field("NAME", "C", 10, 0)}), t);
    ASSERT_TRUE(wa.lOpened);
    for (int code : {1, 2, 3}) {
        append(wa);
        put(wa, "CODE", rt::Value(code));
        put(wa, "NAME", rt::Value(pad("n" + std::to_string(code), 10)));
        ASSERT_TRUE(flush(wa));
    }
    conn_->Commit();
    // Row 3 is another table's parent; row 2, once deleted, may not come back.
    exec("CREATE TABLE " + parent + " (code " + std::string(isPg() ? "NUMERIC(6,0)" : "DECIMAL(6,0)") + " REFERENCES " +
         t + " (code))");
    exec("INSERT INTO " + parent + " (code) VALUES (3)");
    wa.sqlGoTo(2, true);
    ASSERT_TRUE(wa.sqlDeleteRec());
    conn_->Commit();
    // Recalling sets sr_deleted back to blank. For code 2 both sides of the check are then false,
    // so the server refuses to bring row 2 back.
    exec("ALTER TABLE " + t + " ADD CONSTRAINT " + t + "_ck CHECK (sr_deleted <> ' ' OR code <> 2)");
    // Physical deletes are turned back on, so the parent-row case sends a real DELETE.
    SR_USEDELETEDS(false);  // the DELETE below removes the row

    // message is the driver message number that the error's sub-code must equal and its
    // description must start with. pgWords and myWords are fragments of each server's own text.
    struct Case {
        const char* what;
        int message;
        std::function<void()> write;
        const char* pgWords;
        const char* myWords;
    };
    const Case cases[] = {
        {"insert of a duplicate key", 15,
         [&] {
             append(wa);
             put(wa, "CODE", rt::Value(1));
             EXPECT_FALSE(flush(wa));
         },
         "duplicate key", "Duplicate entry"},
        {"update to a duplicate key", 16,
         [&] {
             wa.sqlGoTo(1, true);
             put(wa, "CODE", rt::Value(3));
             EXPECT_FALSE(flush(wa));
         },
         "duplicate key", "Duplicate entry"},
        {"delete of a parent row", 13,
         [&] {
             wa.sqlGoTo(3, true);
             EXPECT_FALSE(wa.sqlDeleteRec());
         },
         "foreign key", "foreign key"},
        {"recall refused by a check", 16,
         [&] {
             // The flag column is turned on only around the recall, so the recall is sent as a
             // statement. It is expected to be reported with the update message number.
             SR_USEDELETEDS(true);
             wa.sqlGoTo(2, true);
             EXPECT_FALSE(wa.sqlRecall());
             SR_USEDELETEDS(false);
         },
         "_ck", "_ck"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is removed before each case, so its contents belong to that case alone.
        std::filesystem::remove("sqlerror.log");
        errors_.clear();
        c.write();
        ASSERT_EQ(errors_.size(), 1u);
        const rt::Error& e = errors_.front();
        EXPECT_EQ(e.subCode, c.message);
        EXPECT_TRUE(e.description.starts_with(SR_MSG(c.message))) << e.description;
        EXPECT_NE(e.description.find(isPg() ? c.pgWords : c.myWords), std::string::npos) << e.description;
        EXPECT_EQ(e.description.find("IDENTITY"), std::string::npos) << e.description;
        const std::string log = rvz::testing::readFile("sqlerror.log");
        EXPECT_NE(log.find(SR_MSG(c.message)), std::string::npos) << log;
        EXPECT_NE(log.find(isPg() ? c.pgWords : c.myWords), std::string::npos) << log;
        // Rolling back undoes the case's work. On PostgreSQL it also clears the transaction that
        // the refused statement left unusable.
        conn_->RollBack();
    }
    // After all four refusals, the three original rows are still there.
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + t), 3);
}

// ---- zap ---------------------------------------------------------------------------

TEST_P(WriteTest, ZapEmptiesTheTableAndRestartsTheNumberingOnlyOnPostgreSQL) {
    const std::string t = newTable();
    SR_WORKAREA& wa = create(rt::arr({field("NAME", "C", 10, 0)}), t);
    ASSERT_TRUE(wa.lOpened);
    for (int i = 0; i < 5; ++i) {
        append(wa);
        put(wa, "NAME", rt::Value(pad("r", 10)));
        ASSERT_TRUE(flush(wa));
    }
    // Zap reports success with a nil value and leaves the area at both bof and eof.
    EXPECT_TRUE(wa.sqlZap().isNil());
    EXPECT_TRUE(wa.aInfo.bof && wa.aInfo.eof);
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + t), 0);
    append(wa);
    put(wa, "NAME", rt::Value(pad("again", 10)));
    ASSERT_TRUE(flush(wa));
    // PostgreSQL: the sequence is set back to 1, so 2 comes next; MariaDB
    // goes on after the five rows that were there.
    const int next = isPg() ? 2 : 6;
    EXPECT_EQ(wa.aInfo.recno, next);
    conn_->Commit();
    EXPECT_EQ(count("SELECT sr_recno FROM " + t), next);
}

// ---- locks -------------------------------------------------------------------------

TEST_P(WriteTest, RecordLockExcludesAnotherConnectionAtOnceAndIsKeptAcrossOtherAreasCommits) {
    const std::string t = newTable();
    SR_WORKAREA& wa = create(rt::arr({field("NAME", "C", 10, 0)}), t);
    ASSERT_TRUE(wa.lOpened);
    for (int i = 0; i < 3; ++i) {
        append(wa);
        put(wa, "NAME", rt::Value(pad("r", 10)));
        ASSERT_TRUE(flush(wa));
    }
    wa.sqlClose();
    wa.lOpened = false;
    conn_->Commit();
    // A second connection is opened and must be number 2.
    ASSERT_EQ(connect(), 2);

    // a1 and a2 share connection 1, while other uses connection 2.
    SR_WORKAREA& a1 = open(t, 1, true, 1);
    SR_WORKAREA& a2 = open(t, 2, true, 1);
    SR_WORKAREA& other = open(t, 3, true, 2);
    ASSERT_TRUE(a1.lOpened && a2.lOpened && other.lOpened);

    a1.sqlGoTo(1);
    ASSERT_TRUE(a1.sqlLock(1, 1));
    // A record lock already held sends no statement when it is asked for again.
    auto sent = statements([&] { EXPECT_TRUE(a1.sqlLock(1, 1)); });
    EXPECT_TRUE(sent.empty()) << "a held lock is not asked for again";

    const auto start = std::chrono::steady_clock::now();
    // While a1 holds record 1, the other connection is refused at once. It can still lock record
    // 2.
    EXPECT_FALSE(other.sqlLock(2, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "the try must not wait";
    EXPECT_TRUE(other.sqlLock(2, 2));

    // Another area of the first connection locks and unlocks its own
    // record: its commit must not give up the first area's row.
    a2.sqlGoTo(3);
    ASSERT_TRUE(a2.sqlLock(1, 3));
    a2.sqlUnLock();
    // a2 unlocking its own record must not release a1's lock, so the other connection is still
    // refused.
    EXPECT_FALSE(other.sqlLock(2, 1));

    a1.sqlUnLock();
    // Once a1 unlocks, the other connection can take record 1.
    EXPECT_TRUE(other.sqlLock(2, 1));
    // A row another session deleted cannot be locked.
    conn_->Exec("DELETE FROM " + t + " WHERE sr_recno = 3", false);
    conn_->Commit();
    // Record 3 is gone, so a2 cannot lock it. a1 is refused records 1 and 2 because the other
    // connection holds both, and gets 2 only after that connection unlocks.
    EXPECT_FALSE(a2.sqlLock(1, 3));
    EXPECT_FALSE(a1.sqlLock(1, 1));
    EXPECT_FALSE(a1.sqlLock(1, 2));
    other.sqlUnLock();
    EXPECT_TRUE(a1.sqlLock(1, 2));
    a1.sqlUnLock();
}

TEST_P(WriteTest, ExclusiveOpenAndFileLockExcludeAnotherConnection) {
    const std::string t = newTable();
    {
        SR_WORKAREA& wa = create(rt::arr({field("NAME", "C", 10, 0)}), t);
        ASSERT_TRUE(wa.lOpened);
        wa.sqlClose();
        wa.lOpened = false;
    }
    SR_SETFASTOPEN(false);
    ASSERT_EQ(connect(), 2);

    SR_WORKAREA& mine = open(t, 1, false, 1);
    ASSERT_TRUE(mine.lOpened);
    // An exclusive open on connection 1 takes its open locks. A shared or exclusive open by
    // connection 2 is then refused.
    ASSERT_TRUE(mine.takeOpenLocks());
    SR_WORKAREA& theirsShared = open(t, 2, true, 2);
    EXPECT_FALSE(theirsShared.takeOpenLocks());
    SR_WORKAREA& theirsExclusive = open(t, 3, false, 2);
    EXPECT_FALSE(theirsExclusive.takeOpenLocks());

    mine.releaseOpenLocks();
    // After the exclusive user releases, the shared open succeeds. A new exclusive attempt then
    // fails while that shared user holds its locks.
    EXPECT_TRUE(theirsShared.takeOpenLocks());  // now only shared use is marked
    EXPECT_FALSE(mine.takeOpenLocks()) << "an exclusive open waits for the shared user";

    // File locks: one connection at a time.
    EXPECT_TRUE(theirsShared.sqlLock(3));
    SR_WORKAREA& second = open(t, 4, true, 1);
    EXPECT_FALSE(second.sqlLock(3));
    theirsShared.sqlUnLock();
    EXPECT_TRUE(second.sqlLock(3));
    second.sqlUnLock();
    theirsShared.releaseOpenLocks();
}

// Every TEST_P above runs once for each server.
RVZ_INSTANTIATE_SERVERS(WriteTest);

}  // namespace
}  // namespace rvz
