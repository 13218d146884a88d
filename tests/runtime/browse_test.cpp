// The generic row browser over a work area: paging through the area's own
// navigation, the current record highlighted and kept on leaving, hidden
// deleted records, sideways columns, and an empty table where every key is
// harmless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/scratch_folder.h"
#include "console_fixture.h"
#include "runtime/browse.h"
#include "runtime/datefuncs.h"
#include "runtime/settings.h"
#include "runtime/workarea.h"

namespace {

// Every test starts from saved settings and ends with every work area closed and those settings
// restored, so a case that changes the date format, century or deleted flag does not leak into the
// next test.
class BrowseTest : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        dir_ = folder_.path().string();
        saved_ = rt::settings();
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        rt::settings() = saved_;
        ConsoleTest::TearDown();
    }

    // A DBF table open in area 1 with `records` rows "R01".. and QTY 10, 20 ...
    void table(int records, const std::vector<rt::FieldInfo>& extra = {}) {
        rt::OpenInfo info;
        info.name = dir_ + "/t.dbf";
        info.alias = "AA";
        info.driver = "DBFNTX";
        info.area = 1;
        std::vector<rt::FieldInfo> fields{{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}};
        fields.insert(fields.end(), extra.begin(), extra.end());
        // The create must succeed before any append; NAME and QTY always come first and any extra
        // fields follow, so extra columns appear to the right of QTY in the browse.
        ASSERT_TRUE(rt::workAreas().create(info, fields, true));
        for (int i = 1; i <= records; ++i) {
            ASSERT_TRUE(rt::dbAppend());
            // A leading zero below 10 keeps every name three characters long, which the cases rely
            // on when they compare a three-character prefix: i = 7 gives R07, i = 15 gives R15.
            rt::fieldPutByName("NAME", std::string(i < 10 ? "R0" : "R") + std::to_string(i));
            rt::fieldPutByName("QTY", i * 10);
        }
        rt::dbCommit();
        // Going back to the top leaves record 1 current, which is where a browse starts unless the
        // test moves first.
        rt::dbGoTop();
    }

    // The highlighted data line (rows 10..23 for the rectangle used here).
    int litRow() {
        // Only the lit row carries the enhanced colour in column 0; -1 means no data row is lit.
        for (int r = 10; r <= 23; ++r)
            if (screen().attrAt(r, 0) == screen().color().enhanced()) return r;
        return -1;
    }

    rvz::testing::ScratchFolder folder_{"rvz-browse"};
    std::string dir_;
    rt::Settings saved_;
};

TEST_F(BrowseTest, MovesThroughTheAreasOwnNavigation) {
    struct Case {
        const char* keys;
        std::int64_t recno;     // current record when Esc came
        const char* firstLine;  // first data line, left part
        int litRow;
    };
    // 30 records, 14 data lines (rows 10..23).
    const Case cases[] = {
        {"{ESC}", 1, "R01", 10},
        {"{DOWN}{DOWN}{ESC}", 3, "R01", 12},
        {"{DOWN}{UP}{UP}{UP}{ESC}", 1, "R01", 10},
        // Past the last line the page scrolls and the cursor stays below.
        {"{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{ESC}", 16, "R03",
         23},
        {"{PGDN}{ESC}", 15, "R15", 10},
        {"{CTRL-PGDN}{ESC}", 30, "R17", 23},
        {"{CTRL-PGDN}{DOWN}{DOWN}{ESC}", 30, "R17", 23},
        {"{CTRL-PGDN}{CTRL-PGUP}{ESC}", 1, "R01", 10},
        {"{CTRL-END}{ESC}", 30, "R17", 23},
        {"{DOWN}{DOWN}{CTRL-END}{CTRL-HOME}{ESC}", 1, "R01", 10},
        {"{PGDN}{PGDN}{PGDN}{PGDN}{ESC}", 30, "R17", 23},
        {"{CTRL-PGDN}{PGUP}{PGUP}{PGUP}{ESC}", 1, "R01", 10},
    };
    // Each case rebuilds the 30-record table from record 1. {PGDN} moves one page of 14 to record
    // 15 and shows it at the top. {CTRL-PGDN} lands on record 30 with the page ending there, so
    // the first line is R17 (30 - 13) and the light is on row 23.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        table(30);
        keys(c.keys);
        // Row 7 holds the record line, row 8 the headings, and the data lines run from row 10 to
        // row 23.
        ASSERT_TRUE(rt::browse(7, 0, 23, 79));
        EXPECT_EQ(rt::recNo(), c.recno);
        EXPECT_EQ(row(10).substr(0, 3), c.firstLine);
        EXPECT_EQ(litRow(), c.litRow);
        rt::workAreas().closeAll();
    }
}

TEST_F(BrowseTest, ShowsHeadingsValuesAndTheRecordLine) {
    table(3);
    rt::dbGoTo(2);
    keys("{ESC}");
    ASSERT_TRUE(rt::browse(7, 0, 23, 79));
    // The record line reads current/total. Each heading is padded to its field's width and
    // separated by " | ".
    EXPECT_EQ(row(7).substr(0, 14), "Registro: 2/3 ");
    EXPECT_EQ(row(8).substr(0, 18), "NAME       | QTY  ");
    // The current record heads the page.
    EXPECT_EQ(row(10).substr(0, 18), "R02        |    20");
    EXPECT_EQ(row(11).substr(0, 18), "R03        |    30");
    EXPECT_EQ(litRow(), 10);
    // With record 2 heading the page only two records remain, so row 12 is cleared rather than
    // filled with an earlier record.
    EXPECT_EQ(rt::screen().rowText(12).find_first_not_of(' '), std::string::npos);
}

TEST_F(BrowseTest, DatesShowWholeInTheCurrentFormat) {
    struct Case {
        const char* format;
        bool century;
        const char* line;  // the data line, then the next column
    };
    // The table browser turns the century off while a four-digit format
    // stays in force: the year must not be cut.
    const Case cases[] = {
        {"dd/mm/yyyy", false, "R01        |    10 | 02/01/2024 | X"},
        {"dd/mm/yy", false, "R01        |    10 | 02/01/24 | X"},
        {"dd/mm/yy", true, "R01        |    10 | 02/01/2024 | X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        rt::settings().dateFormat = c.format;
        rt::settings().century = c.century;
        // The one-character NEXT column after the date shows where the date column ends. Finding "
        // | X" right after a ten-character date proves the column took the whole year.
        table(1, {{"WHEN", 'D', 8, 0}, {"NEXT", 'C', 1, 0}});
        rt::fieldPutByName("WHEN", rt::Value(rt::dateFromYMD(2024, 1, 2)));
        rt::fieldPutByName("NEXT", "X");
        keys("{ESC}");
        ASSERT_TRUE(rt::browse(7, 0, 23, 79));
        EXPECT_EQ(row(10).substr(0, std::string(c.line).size()), c.line);
        rt::workAreas().closeAll();
    }
}

TEST_F(BrowseTest, DeletedRecordsStayHiddenWhenSetDeletedIsOn) {
    table(4);
    rt::dbGoTo(2);
    rt::dbDelete();
    rt::settings().deleted = true;
    rt::dbGoTop();
    // With DELETED on, one DOWN from R01 skips the deleted R02 and lands on record 3.
    keys("{DOWN}{ESC}");
    ASSERT_TRUE(rt::browse(7, 0, 23, 79));
    EXPECT_EQ(row(10).substr(0, 3), "R01");
    EXPECT_EQ(row(11).substr(0, 3), "R03");
    EXPECT_EQ(row(12).substr(0, 3), "R04");
    EXPECT_EQ(rt::recNo(), 3);
}

TEST_F(BrowseTest, EmptyTableTakesEveryKeySafely) {
    table(0);
    keys("{DOWN}{UP}{PGDN}{PGUP}{#30}{#31}{RIGHT}{LEFT}{HOME}{END}x{ENTER}{ESC}");
    ASSERT_TRUE(rt::browse(7, 0, 23, 79));
    // An empty table still draws its record line, with a no-records marker, and its headings. The
    // record pointer stays at EOF through every key.
    EXPECT_NE(row(7).find("<sem registros>"), std::string::npos);
    EXPECT_EQ(row(8).substr(0, 4), "NAME");
    EXPECT_EQ(rt::screen().rowText(10).find_first_not_of(' '), std::string::npos);
    EXPECT_TRUE(rt::isEof());
}

TEST_F(BrowseTest, ColumnsTooWideForTheScreenScrollSideways) {
    table(2, {{"WIDE1", 'C', 40, 0}, {"WIDE2", 'C', 40, 0}});
    keys("{RIGHT}{ESC}");
    ASSERT_TRUE(rt::browse(7, 0, 23, 79));
    // NAME (10), QTY (5) and two 40-wide columns do not fit in 80 columns. {RIGHT} brings QTY to
    // the left edge, {END} brings the last column there, and {HOME} returns to NAME.
    EXPECT_EQ(row(8).substr(0, 5), "QTY  ");
    keys("{END}{ESC}");
    ASSERT_TRUE(rt::browse(7, 0, 23, 79));
    EXPECT_EQ(row(8).substr(0, 5), "WIDE2");
    keys("{END}{HOME}{ESC}");
    ASSERT_TRUE(rt::browse(7, 0, 23, 79));
    EXPECT_EQ(row(8).substr(0, 4), "NAME");
}

TEST_F(BrowseTest, NoTableOpenShowsNothing) {
    rt::workAreas().select(1);
    keys("{ESC}");
    // With no table in the selected area, browse returns false before reading a key, so the Esc
    // stays in the script.
    EXPECT_FALSE(rt::browse(7, 0, 23, 79));
    EXPECT_EQ(keys_->remaining(), 1u);
}

TEST(BrowseCell, FormatsEachKindToTheColumnWidth) {
    struct Case {
        rt::Value value;
        int width;
        const char* text;
    };
    const Case cases[] = {
        {rt::Value("abc"), 5, "abc  "},
        {rt::Value("abcdefg"), 3, "abc"},
        {rt::Value::number(12.5, 6, 2), 8, "   12.50"},
        {rt::Value(true), 1, "T"},
        {rt::Value(false), 3, "F  "},
        {rt::Value::memo("long text"), 6, "<Memo>"},
        {rt::Value(), 2, "  "},
    };
    // Character values are padded or cut to the width, numbers are right-aligned with their own
    // decimals, logicals show T or F, a memo shows a marker instead of its text, and NIL is blank.
    for (const Case& c : cases) EXPECT_EQ(rt::browseCell(c.value, c.width), c.text);
}

}  // namespace
