// Tables the driver writes: every field type round-trips through close and
// reopen, the header follows every append, numbers never lose digits, and
// the whole-table rewrites keep what they must.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "dbf_fixture.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/dbf_field.h"
#include "runtime/workarea.h"

namespace {

using namespace rvz::testing;

// The field list for the first round-trip test: one field of each stored type, a character field
// wider than 255 and a numeric with decimals; the lowercase "name" is later read back as NAME.
rt::Value fields() {
    return rt::arr({rt::arr({"name", "C", 12, 0}), rt::arr({"LONGTXT", "C", 400, 0}), rt::arr({"QTY", "N", 10, 0}),
                    rt::arr({"PRICE", "N", 12, 3}), rt::arr({"RATE", "F", 8, 2}), rt::arr({"BORN", "D", 8, 0}),
                    rt::arr({"OK", "L", 1, 0}), rt::arr({"NOTE", "M", 10, 0})});
}

// With keepOpen true the new table stays open in the current area, so a test can append straight
// away; with false it is closed, and the caller opens it with useTable in the mode it needs.
bool create(const std::string& file, const rt::Value& list, bool keepOpen = true) {
    return rt::dbCreate(file, list, "DBFNTX", keepOpen);
}

// Builds 5000 characters, with a newline at each index divisible by 13 (0, 13, 26, ...) and
// letters a to z cycling elsewhere, so the memo spans several blocks and holds line breaks.
std::string bigMemo() {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += static_cast<char>(i % 13 == 0 ? '\n' : 'a' + i % 26);
    return s;
}

// Reads the record count stored little-endian at header bytes 4 to 7, shifting the most
// significant byte in first: stored 03 00 00 00 gives 3.
std::uint32_t headerCount(const std::string& bytes) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[4 + static_cast<std::size_t>(i)]);
    return v;
}

TEST(DbfRoundTrip, EveryFieldTypeBlanksDeletedAndLongMemos) {
    AreasClosed closer;
    ScratchDir dir;
    const std::string file = dir.file("every.dbf");
    ASSERT_TRUE(create(file, fields()));
    const std::string memo = bigMemo();
    // The 399 'L's plus "!" fill the 400-wide field exactly, so reading the "!" back shows that
    // nothing beyond 255 was cut.
    const std::string longText(399, 'L');

    ASSERT_TRUE(rt::dbAppend());
    rt::fieldPutByName("NAME", rt::Value("Zoe"));
    rt::fieldPutByName("LONGTXT", rt::Value(longText + "!"));
    // -123456789 takes all ten places of QTY, sign included.
    rt::fieldPutByName("QTY", rt::Value::integer(-123456789));
    // PRICE keeps three decimals, so the stored text is rounded to 1234.568; both the raw bytes
    // and the reread value check this.
    rt::fieldPutByName("PRICE", rt::Value(1234.5675));
    rt::fieldPutByName("RATE", rt::Value(-0.5));
    rt::fieldPutByName("BORN", rt::Value(rt::dateFromYMD(1999, 12, 31)));
    rt::fieldPutByName("OK", rt::Value(true));
    rt::fieldPutByName("NOTE", rt::Value::memo(memo));
    ASSERT_TRUE(rt::dbAppend());  // a blank record
    ASSERT_TRUE(rt::dbAppend());
    rt::fieldPutByName("NAME", rt::Value("gone"));
    rt::fieldPutByName("NOTE", rt::Value("short memo"));
    ASSERT_TRUE(rt::dbDelete());
    rt::workAreas().closeAll();

    const std::string bytes = readFile(file);
    // A record is the deleted-flag byte plus the eight widths: 1+12+400+10+12+8+8+1+10 = 462. The
    // header is 32 bytes, plus 32 per descriptor, plus the 0x0D terminator, 289 in all. The file
    // is therefore 289 + 3*462 + 1 end mark = 1676 bytes.
    const int recLen = 1 + 12 + 400 + 10 + 12 + 8 + 8 + 1 + 10;
    const int headerLen = 32 + 8 * 32 + 1;
    // 0x83 is the dBase III version byte with a memo file present.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x83);
    EXPECT_EQ(headerCount(bytes), 3u);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(headerLen + 3 * recLen + 1));
    EXPECT_EQ(bytes.back(), '\x1A');
    // This is the offset of the first record's QTY: past the header, the record's flag byte, NAME
    // (12) and LONGTXT (400).
    EXPECT_EQ(bytes.substr(headerLen + 1 + 12 + 400, 10), "-123456789");
    EXPECT_EQ(bytes.substr(headerLen + 1 + 12 + 400 + 10, 12), "    1234.568");  // rounded half away from zero

    ASSERT_TRUE(useTable(file));
    // Character fields come back padded with spaces to their full width.
    EXPECT_EQ(rt::fieldGetByName("NAME").str(), "Zoe         ");
    EXPECT_EQ(rt::fieldGetByName("LONGTXT").str(), longText + "!");
    EXPECT_EQ(rt::fieldGetByName("QTY").toInt(), -123456789);
    EXPECT_DOUBLE_EQ(rt::fieldGetByName("PRICE").num(), 1234.568);
    EXPECT_DOUBLE_EQ(rt::fieldGetByName("RATE").num(), -0.5);
    EXPECT_EQ(rt::fieldGetByName("BORN").date(), rt::dateFromYMD(1999, 12, 31));
    EXPECT_TRUE(rt::fieldGetByName("OK").logical());
    EXPECT_EQ(rt::fieldGetByName("NOTE").str(), memo);

    // The blank record reads as spaces, zero, an empty date, false and an empty memo, and it is
    // not deleted.
    rt::dbSkip(1);
    EXPECT_EQ(rt::fieldGetByName("NAME").str(), std::string(12, ' '));
    EXPECT_EQ(rt::fieldGetByName("QTY").toInt(), 0);
    EXPECT_TRUE(rt::fieldGetByName("BORN").date().empty());
    EXPECT_FALSE(rt::fieldGetByName("OK").logical());
    EXPECT_EQ(rt::fieldGetByName("NOTE").str(), "");
    EXPECT_FALSE(rt::isDeleted());

    // The third record was deleted after its fields were written; it is still readable and keeps
    // its memo.
    rt::dbSkip(1);
    EXPECT_TRUE(rt::isDeleted());
    EXPECT_EQ(rt::fieldGetByName("NOTE").str(), "short memo");
    // dbStruct rows are indexed from 0 here. The second row is LONGTXT and its third entry is the
    // width, which must survive reopening as 400.
    EXPECT_EQ(rt::dbStruct().at(1).at(2).toInt(), 400);
}

TEST(DbfRoundTrip, MemoRewritesReuseTheirBlocksOnlyWhenTheyFit) {
    AreasClosed closer;
    ScratchDir dir;
    // NOTE and OTHER each get a 100-byte memo in its own block, with OTHER's right after NOTE's,
    // so growing NOTE in place would overwrite OTHER.
    ASSERT_TRUE(create(dir.file("memo.dbf"), rt::arr({rt::arr({"NOTE", "M", 10, 0}), rt::arr({"OTHER", "M", 10, 0})})));
    ASSERT_TRUE(rt::dbAppend());
    rt::fieldPut(1, rt::Value(std::string(100, 'a')));
    rt::fieldPut(2, rt::Value(std::string(100, 'b')));
    // The commit puts both blocks in the memo file on disk before its size is taken.
    rt::dbCommit();
    const auto sizeAfterTwo = readFile(dir.file("memo.dbt")).size();
    rt::fieldPut(1, rt::Value(std::string(300, 'c')));  // still one block: in place
    rt::dbCommit();
    EXPECT_EQ(readFile(dir.file("memo.dbt")).size(), sizeAfterTwo);
    rt::fieldPut(1, rt::Value(std::string(1500, 'd')));  // grows: new blocks at the end
    rt::dbCommit();
    // 1500 bytes plus the memo end mark need three 512-byte blocks, so they go at the end and the
    // file grows by exactly 1536.
    EXPECT_EQ(readFile(dir.file("memo.dbt")).size(), sizeAfterTwo + 3 * 512);
    EXPECT_EQ(rt::fieldGet(1).str(), std::string(1500, 'd'));
    EXPECT_EQ(rt::fieldGet(2).str(), std::string(100, 'b'));  // the neighbour was not overwritten
    // A memo may not hold the byte that ends memos in the file.
    auto err = raised([] { rt::fieldPut(2, rt::Value(std::string("a\x1A") + "b")); });
    ASSERT_TRUE(err);
    // After the refused put, OTHER still holds its earlier 100 'b's.
    EXPECT_EQ(rt::fieldGet(2).str(), std::string(100, 'b'));
}

TEST(DbfRoundTrip, HeaderCountAndDateFollowEveryAppend) {
    AreasClosed closer;
    ScratchDir dir;
    // A virtual clock at a fixed local time makes the header's update bytes predictable. Byte 1 is
    // tm_year (131), byte 2 is the 1-based month (tm_mon 4 gives 5) and byte 3 is the day (6).
    std::tm tm{};
    tm.tm_year = 2031 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 6;
    tm.tm_hour = 12;
    // setClock returns the clock it replaces, which is put back at the end so later tests see real
    // time again.
    auto previous =
        rt::setClock(std::make_shared<rt::VirtualClock>(std::chrono::system_clock::from_time_t(std::mktime(&tm))));
    const std::string file = dir.file("count.dbf");
    ASSERT_TRUE(create(file, rt::arr({rt::arr({"N", "N", 3, 0})})));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(rt::dbAppend());
        const std::string bytes = readFile(file);  // the table is still open: nothing was closed or committed
        // Each append must rewrite the header count at once: after the i-th append it reads i, and
        // the file still ends with 0x1A.
        EXPECT_EQ(headerCount(bytes), static_cast<std::uint32_t>(i));
        EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 131);
        EXPECT_EQ(static_cast<unsigned char>(bytes[2]), 5);
        EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 6);
        EXPECT_EQ(bytes.back(), '\x1A');
    }
    rt::setClock(previous);
}

// One formatting case: a value, the field width and decimals, and the exact text formatNumber
// should produce.
struct NumberCase {
    rt::Value value;
    int len, dec;
    const char* expected;  // nullptr = does not fit
};

TEST(DbfRoundTrip, NumbersAreRightAlignedRoundedAndNeverCut) {
    // Some worked cases. 99.995 rounds to 100.00, six characters, so width 5 refuses it. In width
    // 3, -0.5 has no room for "-0.5" and becomes "-.5". -12345 needs six places with its sign, and
    // 1e20 has 21 digits. An integer given two decimals gets ".00".
    const std::vector<NumberCase> cases = {
        {rt::Value(12.5), 8, 2, "   12.50"},
        {rt::Value(2.675), 6, 2, "  2.68"},  // decimal rounding, not the binary neighbour 2.67499..
        {rt::Value(-12.345), 7, 2, " -12.35"},
        {rt::Value(-0.004), 5, 2, " 0.00"},  // no negative zero
        {rt::Value(99.995), 6, 2, "100.00"},
        {rt::Value(99.995), 5, 2, nullptr},
        {rt::Value(-0.5), 3, 1, "-.5"},  // the leading zero gives way, never a digit
        {rt::Value::integer(123456), 5, 0, nullptr},
        {rt::Value::integer(-12345), 5, 0, nullptr},
        {rt::Value::integer(1234567890123456789LL), 19, 0, "1234567890123456789"},
        {rt::Value::integer(7), 6, 2, "  7.00"},
        {rt::Value(1e20), 20, 0, nullptr},
        {rt::Value(std::nan("")), 10, 0, nullptr},
    };
    for (const auto& c : cases) {
        std::string out;
        // formatNumber returns false when the value cannot be shown in len places with dec
        // decimals; out is compared only when the value fits.
        const bool fits = rt::dbf::formatNumber(c.value, c.len, c.dec, out);
        SCOPED_TRACE(std::to_string(c.value.num()) + " in " + std::to_string(c.len) + "," + std::to_string(c.dec));
        if (c.expected) {
            EXPECT_TRUE(fits);
            EXPECT_EQ(out, c.expected);
        } else {
            // When a value fits that should not, the text it produced is printed.
            EXPECT_FALSE(fits) << out;
        }
    }
}

TEST(DbfRoundTrip, WrongTypeOrTooWideIsAnErrorAndLeavesTheField) {
    AreasClosed closer;
    ScratchDir dir;
    // N 4,1 holds at most four characters, such as 12.3; D and C accept only their own types.
    ASSERT_TRUE(create(dir.file("put.dbf"),
                       rt::arr({rt::arr({"N", "N", 4, 1}), rt::arr({"D", "D", 8, 0}), rt::arr({"C", "C", 3, 0})})));
    ASSERT_TRUE(rt::dbAppend());
    rt::fieldPut(1, rt::Value(12.3));
    struct Case {
        int field;
        rt::Value value;
        int genCode;
    };
    // 123.4 needs five places, so it is a width error. Text into a number or a date, and a number
    // into text, are type errors; a date-like string is not converted.
    const std::vector<Case> cases = {
        {1, rt::Value(123.4), rt::gencode::DataWidth},
        {1, rt::Value("12"), rt::gencode::DataType},
        {2, rt::Value("20240101"), rt::gencode::DataType},
        {3, rt::Value(5), rt::gencode::DataType},
    };
    for (const auto& c : cases) {
        auto err = raised([&] { rt::fieldPut(c.field, c.value); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->genCode, c.genCode) << err->description;
    }
    // Every refused put left field 1 at the 12.3 written before.
    EXPECT_DOUBLE_EQ(rt::fieldGet(1).num(), 12.3);
    // Text is cut to the field's width, as REPLACE has always done.
    rt::fieldPut(3, rt::Value("abcdef"));
    EXPECT_EQ(rt::fieldGet(3).str(), "abc");
}

TEST(DbfRoundTrip, PackKeepsLiveRecordsAndTheirMemosZapEmpties) {
    AreasClosed closer;
    ScratchDir dir;
    const std::string file = dir.file("pack.dbf");
    // Each record is 14 bytes: the flag byte, N of width 3 and a 10-byte memo pointer.
    ASSERT_TRUE(create(file, rt::arr({rt::arr({"N", "N", 3, 0}), rt::arr({"NOTE", "M", 10, 0})})));
    // Six records, each with its own memo; the even ones (2, 4, 6) are deleted, so pack should
    // keep 1, 3 and 5.
    for (int i = 1; i <= 6; ++i) {
        rt::dbAppend();
        rt::fieldPut(1, rt::Value(i));
        rt::fieldPut(2, rt::Value("memo " + std::to_string(i)));
        if (i % 2 == 0) rt::dbDelete();
    }
    ASSERT_TRUE(rt::currentArea()->pack());
    EXPECT_EQ(rt::lastRec(), 3);
    std::vector<std::string> seen;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip())
        seen.push_back(std::to_string(rt::fieldGet(1).toInt()) + ":" + rt::fieldGet(2).str());
    EXPECT_EQ(seen, (std::vector<std::string>{"1:memo 1", "3:memo 3", "5:memo 5"}));
    rt::workAreas().closeAll();
    // After the pack the file is a 97-byte header (32 + two descriptors + 0x0D), three 14-byte
    // records and the end mark: 140 bytes.
    EXPECT_EQ(readFile(file).size(), static_cast<std::size_t>(32 + 2 * 32 + 1 + 3 * 14 + 1));

    // Shared use refuses the rewrites.
    ASSERT_TRUE(useTable(file, "", true));
    auto err = raised([] { rt::currentArea()->zap(); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::Shared);
    // The refused zap left all three records in place.
    EXPECT_EQ(rt::lastRec(), 3);
    rt::workAreas().closeAll();

    ASSERT_TRUE(useTable(file));
    ASSERT_TRUE(rt::currentArea()->zap());
    EXPECT_EQ(rt::lastRec(), 0);
    EXPECT_TRUE(rt::isEof());
    EXPECT_TRUE(rt::isBof());
    rt::workAreas().closeAll();
    // After the zap the table is its 97-byte header plus the end mark, and the memo file is cut to
    // one 512-byte block.
    EXPECT_EQ(readFile(file).size(), static_cast<std::size_t>(32 + 2 * 32 + 1 + 1));
    EXPECT_EQ(readFile(dir.file("pack.dbt")).size(), 512u);
}

TEST(DbfRoundTrip, ReadOnlyAndSharedWritesAreGuarded) {
    AreasClosed closer;
    ScratchDir dir;
    const std::string file = dir.file("guard.dbf");
    // The table is made closed, then opened exclusively to append the one record that the later
    // guarded writes aim at.
    ASSERT_TRUE(create(file, rt::arr({rt::arr({"N", "N", 3, 0})}), false));
    ASSERT_TRUE(useTable(file));
    rt::dbAppend();
    rt::workAreas().closeAll();

    // Opened shared and read-only, any write is refused as ReadOnly.
    ASSERT_TRUE(useTable(file, "", true, true));
    auto err = raised([] { rt::fieldPut(1, rt::Value(1)); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::ReadOnly);
    rt::workAreas().closeAll();

    ASSERT_TRUE(useTable(file, "", true));
    err = raised([] { rt::fieldPut(1, rt::Value(1)); });  // shared, no lock held
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::Lock);
    // With the record lock held, the same write goes through.
    ASSERT_TRUE(rt::dbRLock());
    EXPECT_FALSE(raised([] { rt::fieldPut(1, rt::Value(9)); }));
    rt::dbUnlock();  // writes the record before letting go
    rt::workAreas().closeAll();
    // Reopened exclusively, the record must hold 9 on disk, which shows that dbUnlock wrote it.
    ASSERT_TRUE(useTable(file));
    EXPECT_EQ(rt::fieldGet(1).toInt(), 9);
}

// A T field is written as the reader (and other xBase programs) read it:
// 8 binary bytes, the day number then the milliseconds since midnight, both
// little-endian; a time of day alone keeps day 0, a blank field is zeros.
TEST(DbfRoundTrip, DateTimeFieldsAreDayNumberAndMilliseconds) {
    AreasClosed closer;
    ScratchDir dir;
    const std::string file = dir.file("stamps.dbf");
    // STAMP asks for width 4, but the driver stores 8 regardless, so each record is 1 + 1 + 8 = 10
    // bytes.
    ASSERT_TRUE(create(file, rt::arr({rt::arr({"K", "C", 1, 0}), rt::arr({"STAMP", "T", 4, 0})})));
    const auto day = [](int y, int m, int d) { return rt::dateFromYMD(y, m, d).julian; };
    struct Case {
        rt::Timestamp value;
        const char* bytes;  // the field as stored, hex
    } cases[] = {
        {{day(2000, 1, 1), 0}, "5968250000000000"},
        {{day(2023, 1, 2), 3600001}, "2b89250081ee3600"},     // 01:00:00.001
        {{day(2000, 12, 31), 86399999}, "c6692500ff5b2605"},  // 23:59:59.999
        {{0, 45296789}, "00000000952cb302"},                  // 12:34:56.789 of no day
        {{}, "0000000000000000"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(rt::dbAppend());
        // The empty Timestamp is never written, so the last record keeps the zeros of a fresh
        // append.
        if (!c.value.empty()) rt::fieldPutByName("STAMP", rt::Value(c.value));
    }
    rt::workAreas().closeAll();

    const std::string bytes = readFile(file);
    const std::size_t headerLen = 32 + 2 * 32 + 1;
    // Offset 32 + 32 is the second field descriptor: byte 11 holds its type and byte 16 its width.
    EXPECT_EQ(bytes[32 + 32 + 11], 'T');
    EXPECT_EQ(bytes[32 + 32 + 16], 8);  // width 8 whatever was asked
    ASSERT_TRUE(useTable(file));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].bytes);
        std::string hex;
        // Record i begins at headerLen + i*10, and +2 skips the deleted flag and K. Each byte
        // becomes two lowercase hex digits, high nibble first.
        for (unsigned char b : bytes.substr(headerLen + i * 10 + 2, 8)) {
            static const char* d = "0123456789abcdef";
            hex += d[b >> 4];
            hex += d[b & 15];
        }
        EXPECT_EQ(hex, cases[i].bytes);
        // Records are numbered from 1, so case i is record i + 1.
        ASSERT_TRUE(rt::dbGoTo(static_cast<std::int64_t>(i) + 1));
        const rt::Value v = rt::fieldGetByName("STAMP");
        ASSERT_TRUE(v.isTimestamp());
        EXPECT_EQ(v.timestamp(), cases[i].value);
    }
}

TEST(DbfRoundTrip, BadFieldListsAreRefusedBeforeAnyFileIsMade) {
    // Each list is wrong in one way, and the error's description must contain the quoted text. For
    // example, "TOO_LONG_NAME" has 13 characters, "A" and "a" count as the same name, and 2047
    // fields is one over the 2046 allowed.
    const std::vector<std::pair<rt::Value, const char*>> cases = {
        {rt::arr({rt::arr({"A", "N", 25, 0})}), "numeric width"},
        {rt::arr({rt::arr({"A", "N", 5, 4})}), "decimals"},
        {rt::arr({rt::arr({"A", "C", 0, 0})}), "character width"},
        {rt::arr({rt::arr({"TOO_LONG_NAME", "C", 5, 0})}), "name"},
        {rt::arr({rt::arr({"A", "C", 5, 0}), rt::arr({"a", "N", 5, 0})}), "twice"},
        {rt::arr({rt::arr({"A", "X", 5, 0})}), "type 'X'"},
        {rt::arr({}), "at least one field"},
        {[] {
             rt::Array many;
             for (int i = 0; i < 2047; ++i) many.push_back(rt::arr({"F" + std::to_string(i), "C", 1, 0}));
             return rt::Value::array(many);
         }(),
         "at most 2046 fields"},
    };
    for (const auto& [list, expected] : cases) {
        SCOPED_TRACE(expected);
        // Each case gets a fresh folder, so a missing x.dbf shows that this case made no file.
        ScratchDir dir;
        auto err = raised([&] { create(dir.file("x.dbf"), list, false); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->genCode, rt::gencode::Create);
        EXPECT_NE(err->description.find(expected), std::string::npos) << err->description;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.dbf")));
    }
}

// A table made new (a temporary file in a folder others can write) never
// takes over what stands under its names: a file or a link planted there
// fails the create and stays as it was; a free name is made as usual.
TEST(DbfRoundTrip, ANewTableNeverTakesOverAFilePlantedUnderItsNames) {
    AreasClosed closer;
    ScratchDir dir;
    // target holds "theirs". Each case either links to it or places a file under a table name,
    // then checks that target was not written.
    const std::string target = dir.file("authorized_keys");
    writeFile(target, "theirs\n");
    const std::vector<rt::FieldInfo> layout = {{"NAME", 'C', 12, 0}, {"NOTE", 'M', 10, 0}};
    struct Case {
        const char* what;
        const char* name;
        std::function<void(const std::string& base)> plant;
    };
    const std::vector<Case> cases = {
        {"a file of theirs as the table", "a", [](auto& b) { writeFile(b + ".dbf", "planted"); }},
        {"a link as the table", "b", [&](auto& b) { std::filesystem::create_symlink(target, b + ".dbf"); }},
        {"a link as the memo", "c", [&](auto& b) { std::filesystem::create_symlink(target, b + ".dbt"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = dir.file(c.name);
        c.plant(base);
        rt::OpenInfo info;
        info.name = base + ".dbf";
        info.driver = "DBFNTX";
        // createNew asks for new files only, so whatever already stands under either name fails
        // the create.
        info.createNew = true;
        const auto err = raised([&] { (void)rt::workAreas().create(info, layout, false); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->genCode, rt::gencode::Create);
        EXPECT_EQ(readFile(target), "theirs\n");
        // Only case "a" placed a plain file under the table name, and that file must keep its
        // bytes.
        if (std::string(c.name) == "a") {
            EXPECT_EQ(readFile(base + ".dbf"), "planted");
        }
    }
    rt::OpenInfo info;
    info.name = dir.file("d.dbf");
    info.driver = "DBFNTX";
    info.createNew = true;
    // With a free name both files are made, the .dbt because the layout has a memo field.
    EXPECT_TRUE(rt::workAreas().create(info, layout, false));
    EXPECT_TRUE(std::filesystem::exists(dir.file("d.dbt")));
}

}  // namespace
