// DBF and memo files assembled byte by byte read back exactly; corrupt,
// truncated and foreign files are refused with the fault named and are
// left as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "dbf_fixture.h"
#include "runtime/datefuncs.h"
#include "runtime/dbf_field.h"
#include "runtime/dbf_header.h"
#include "runtime/decimal.h"
#include "runtime/expr_ops.h"
#include "runtime/memo.h"
#include "runtime/numfuncs.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace {

using namespace rvz::testing;

std::string pad(std::string s, std::size_t n, char with = ' ') {
    s.resize(n, with);
    return s;
}

std::string rjust(const std::string& s, std::size_t n) { return std::string(n - s.size(), ' ') + s; }

// A memo text with every printable byte and some Latin-1 letters.
std::string longMemo(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(i % 7 == 6 ? '\xE9' : 0x20 + static_cast<int>(i % 95));
    return s;
}

struct HandMade {
    ScratchDir dir;
    std::string dbf = dir.file("hand.dbf");
    std::string dbt = dir.file("hand.dbt");
    std::string memo1 = "hello memo\r\nline 2";
    std::string memo2 = longMemo(600);

    HandMade() {
        DbfImage img(0x83);
        img.field("NAME", 'C', 10)
            .field("QTY", 'N', 8, 2)
            .field("BORN", 'D', 8)
            .field("OK", 'L', 1)
            .field("NOTE", 'M', 10)
            .field("LONGTXT", 'C', 300);
        img.record(pad("Ann", 10) + "   12.50" + "20240131" + "T" + rjust("1", 10) +
                   pad(std::string(299, 'x'), 300, '!'));
        img.record(pad("Bob", 10) + "   -3.00" + "        " + "F" + rjust("2", 10) + std::string(300, ' '), true);
        img.record(std::string(10 + 8 + 8 + 1 + 10 + 300, ' '));
        writeFile(dbf, img.bytes());

        std::string m(512, '\0');
        DbfImage::put32(m, 0, 4);
        m += pad(memo1 + "\x1A\x1A", 512, '\0');
        m += pad(memo2 + "\x1A\x1A", 1024, '\0');
        writeFile(dbt, m);
    }
};

TEST(DbfBytes, HandMadeTableAndMemoReadBackExactly) {
    AreasClosed closer;
    HandMade t;
    ASSERT_TRUE(useTable(t.dbf, "hand"));
    ASSERT_EQ(rt::lastRec(), 3);
    ASSERT_EQ(rt::fCount(), 6);
    auto* wa = rt::currentArea();
    EXPECT_EQ(wa->fields()[5].len, 300);  // long character width through the decimals byte
    EXPECT_EQ(wa->fields()[1].dec, 2);

    // Record 1: every type with a value.
    EXPECT_EQ(rt::fieldGetByName("name").str(), "Ann       ");
    rt::Value qty = rt::fieldGetByName("QTY");
    EXPECT_DOUBLE_EQ(qty.num(), 12.5);
    EXPECT_EQ(qty.numInfo().width, 8);
    EXPECT_EQ(qty.numInfo().dec, 2);
    EXPECT_EQ(rt::fieldGetByName("BORN").date(), rt::dateFromYMD(2024, 1, 31));
    EXPECT_TRUE(rt::fieldGetByName("OK").logical());
    rt::Value note = rt::fieldGetByName("NOTE");
    EXPECT_EQ(note.typeLetter(), 'M');
    EXPECT_EQ(note.str(), t.memo1);
    EXPECT_EQ(rt::fieldGetByName("LONGTXT").str(), std::string(299, 'x') + "!");
    EXPECT_FALSE(rt::isDeleted());

    // Record 2: deleted, negative number, empty date, a memo over two blocks.
    ASSERT_TRUE(rt::dbSkip(1));
    EXPECT_TRUE(rt::isDeleted());
    EXPECT_DOUBLE_EQ(rt::fieldGetByName("QTY").num(), -3.0);
    EXPECT_TRUE(rt::fieldGetByName("BORN").date().empty());
    EXPECT_FALSE(rt::fieldGetByName("OK").logical());
    EXPECT_EQ(rt::fieldGetByName("NOTE").str(), t.memo2);

    // Record 3: all blank.
    ASSERT_TRUE(rt::dbSkip(1));
    EXPECT_EQ(rt::fieldGetByName("NAME").str(), std::string(10, ' '));
    EXPECT_EQ(rt::fieldGetByName("QTY").num(), 0.0);
    EXPECT_EQ(rt::fieldGetByName("NOTE").str(), "");
    EXPECT_FALSE(rt::fieldGetByName("OK").logical());

    ASSERT_TRUE(rt::dbSkip(1));
    EXPECT_TRUE(rt::isEof());
    EXPECT_EQ(rt::recNo(), 4);
    EXPECT_EQ(rt::fieldGetByName("NAME").str(), std::string(10, ' '));  // the phantom record is blank
}

TEST(DbfBytes, FoxProFilesWithBinaryFieldsAndFptMemo) {
    AreasClosed closer;
    ScratchDir dir;
    DbfImage img(0x30);
    img.field("N", 'I', 4).field("PRICE", 'Y', 8).field("STAMP", 'T', 8).field("RATIO", 'B', 8, 2).field("TXT", 'M', 4);
    std::string rec(32, '\0');
    DbfImage::put32(rec, 0, static_cast<std::uint32_t>(-5));
    DbfImage::put32(rec, 4, 123456);  // 12.3456 in ten-thousandths
    DbfImage::put32(rec, 12, 2460000);
    DbfImage::put32(rec, 16, 3600000);
    const double ratio = 2.5;
    std::memcpy(rec.data() + 20, &ratio, 8);
    DbfImage::put32(rec, 28, 8);  // memo block 8
    img.record(rec);
    // Visual FoxPro keeps a 263-byte back-link inside the header.
    std::string bytes = img.bytes();
    const std::size_t term = 32 + 5 * 32;
    bytes.insert(term + 1, std::string(263, '\0'));
    DbfImage::put16(bytes, 8, static_cast<std::uint32_t>(term + 1 + 263));
    writeFile(dir.file("fox.dbf"), bytes);

    std::string fpt(512, '\0');
    fpt[3] = 9;   // next free block (big-endian)
    fpt[7] = 64;  // block size 64 (big-endian)
    std::string block(8, '\0');
    block[3] = 1;  // text
    block[7] = 5;  // length
    fpt += block + "abcde";
    writeFile(dir.file("fox.fpt"), fpt);

    ASSERT_TRUE(useTable(dir.file("fox.dbf")));
    EXPECT_EQ(rt::fieldGet(1).toInt(), -5);
    EXPECT_DOUBLE_EQ(rt::fieldGet(2).num(), 12.3456);
    EXPECT_EQ(rt::fieldGet(3).timestamp().julian, 2460000);
    EXPECT_EQ(rt::fieldGet(3).timestamp().millis, 3600000);
    EXPECT_DOUBLE_EQ(rt::fieldGet(4).num(), 2.5);
    EXPECT_EQ(rt::fieldGet(5).str(), "abcde");
    // FPT memos are read here, never written.
    auto err = raised([] { rt::fieldPut(5, rt::Value("new")); });
    ASSERT_TRUE(err);
    EXPECT_NE(err->description.find("read-only"), std::string::npos);
    EXPECT_EQ(rt::fieldGet(5).str(), "abcde");
}

// ---- corrupt files ------------------------------------------------------------
std::string smallTable() {
    DbfImage img;
    img.field("NAME", 'C', 5).field("QTY", 'N', 5);
    img.record("Ann  " + std::string("   12"));
    img.record("Bob  " + std::string("    7"));
    return img.bytes();
}

struct OpenFault {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* expected;  // part of the error description
};

TEST(DbfBytes, CorruptOrForeignFilesAreRefusedAndLeftIntact) {
    const std::vector<OpenFault> cases = {
        {"truncated header", [](std::string& b) { b.resize(20); }, "too short"},
        {"empty file", [](std::string& b) { b.clear(); }, "too short"},
        {"foreign file", [](std::string& b) { b = "id,name\n1,ann\n2,bob\n" + std::string(80, 'z'); },
         "not a DBF table"},
        {"header length too small", [](std::string& b) { DbfImage::put16(b, 8, 10); }, "bad header length"},
        {"header length past the end", [](std::string& b) { DbfImage::put16(b, 8, 60000); },
         "past the end of the file"},
        {"record count past the end", [](std::string& b) { DbfImage::put32(b, 4, 1000); }, "record count 1000"},
        {"records cut off", [](std::string& b) { b.resize(b.size() - 20); }, "record count 2"},
        {"field width 0", [](std::string& b) { b[32 + 16] = 0; }, "width 0"},
        {"duplicate field name",
         [](std::string& b) {
             b.replace(64, 4, "NAME");
             b[64 + 4] = '\0';
         },
         "NAME appears twice"},
        {"terminator missing", [](std::string& b) { b[96] = 'X'; }, "descriptor"},
        {"record length too short", [](std::string& b) { DbfImage::put16(b, 10, 5); }, "shorter than its fields"},
        {"garbage field name", [](std::string& b) { b[33] = '\x01'; }, "invalid name"},
        {"record length 0", [](std::string& b) { DbfImage::put16(b, 10, 0); }, "bad record length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AreasClosed closer;
        ScratchDir dir;
        std::string path = dir.file("bad.dbf");
        std::string bytes = smallTable();
        c.damage(bytes);
        writeFile(path, bytes);
        auto err = raised([&] { useTable(path); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->genCode, rt::gencode::Corruption);
        EXPECT_NE(err->description.find(c.expected), std::string::npos) << err->description;
        EXPECT_NE(err->description.find("bad.dbf"), std::string::npos) << err->description;
        EXPECT_EQ(rt::currentArea(), nullptr);
        EXPECT_EQ(readFile(path), bytes);
    }
}

// Sound files of kinds this reader does not take (field types and header
// versions of other xBase programs) are refused as not supported, naming
// the type or the version, never as corrupt.
TEST(DbfBytes, FilesOfOtherKindsAreRefusedAsNotSupportedNamingTheTypeOrVersion) {
    const std::vector<OpenFault> cases = {
        {"null flags field",
         [](std::string& b) {
             b.replace(64, 10, "_NullFlags");
             b[64 + 11] = '0';
         },
         "field _NULLFLAGS is of type '0' (null flags)"},
        {"varchar field", [](std::string& b) { b[32 + 11] = 'V'; }, "field NAME is of type 'V' (varchar)"},
        {"general field", [](std::string& b) { b[64 + 11] = 'G'; }, "field QTY is of type 'G' (general)"},
        {"unprintable type", [](std::string& b) { b[32 + 11] = '\x01'; }, "field NAME is of type 0x01"},
        {"dBase binary memo", [](std::string& b) { b[64 + 11] = 'B'; }, "field QTY is a binary memo (type 'B')"},
        {"field name no expression can name",
         [](std::string& b) { b.replace(64, 11, std::string("TEST.\"-:!\0\0", 11)); },
         "field 2 is named \"TEST.\"-:!\", which no xBase expression can name"},
        {"dBase 7 header", [](std::string& b) { b[0] = '\x04'; }, "a dBase 7 table (version byte 0x04)"},
        {"dBase 7 header with memo", [](std::string& b) { b[0] = '\x8C'; }, "a dBase 7 table (version byte 0x8C)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AreasClosed closer;
        ScratchDir dir;
        const std::string path = dir.file("other.dbf");
        std::string bytes = smallTable();
        c.damage(bytes);
        writeFile(path, bytes);
        auto err = raised([&] { useTable(path); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->genCode, rt::gencode::Unsupported);
        EXPECT_EQ(err->description.find("corrupt"), std::string::npos) << err->description;
        EXPECT_NE(err->description.find("table " + path + " is not supported: "), std::string::npos)
            << err->description;
        EXPECT_NE(err->description.find(c.expected), std::string::npos) << err->description;
        EXPECT_EQ(rt::currentArea(), nullptr);
    }
}

// A copy that stops inside its last record: the complete records read as
// usual, the cut one raises a fault that names it on every field, and
// nothing may be written behind it.
TEST(DbfBytes, LastRecordCutShortReadsTheCompleteOnesAndNamesTheCutOne) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        AreasClosed closer;
        ScratchDir dir;
        std::string bytes = smallTable();
        bytes.resize(bytes.size() - 1 - 7);  // no end marker, 4 of record 2's 11 bytes
        const std::string path = dir.file("cut.dbf");
        writeFile(path, bytes);
        ASSERT_TRUE(useTable(path, "cut", shared));
        EXPECT_EQ(rt::lastRec(), 2);
        EXPECT_EQ(rt::fieldGet(1).str(), "Ann  ");
        EXPECT_EQ(rt::fieldGet(2).toInt(), 12);
        ASSERT_TRUE(rt::dbSkip(1));
        EXPECT_FALSE(rt::isEof());
        EXPECT_EQ(rt::recNo(), 2);
        auto err = raised([] { rt::fieldGet(2); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->genCode, rt::gencode::Corruption);
        EXPECT_NE(err->description.find("cut.dbf"), std::string::npos) << err->description;
        EXPECT_NE(err->description.find("record 2 is cut short"), std::string::npos) << err->description;
        EXPECT_NE(err->description.find("field QTY"), std::string::npos) << err->description;
        EXPECT_EQ(rt::currentArea()->getRec(), "");  // no image to decode behind the reader's back
        rt::dbSkip(1);
        EXPECT_TRUE(rt::isEof());
        auto refused = raised([] { rt::currentArea()->append(true); });
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->description.find("cut short"), std::string::npos);
        rt::workAreas().closeAll();
        EXPECT_EQ(readFile(path), bytes);
    }
}

// GIS programs fill all 11 bytes of a field's name, with no NUL after it.
TEST(DbfBytes, FieldNamesFillingAllElevenBytesRead) {
    AreasClosed closer;
    ScratchDir dir;
    DbfImage img;
    img.field("NAME", 'C', 5).field("DRAINAGE910", 'N', 5).field("AREA", 'N', 3);
    img.record("Ann     12  7");
    const std::string bytes = img.bytes();
    ASSERT_EQ(bytes.substr(64, 12), std::string("DRAINAGE910N"));
    writeFile(dir.file("gis.dbf"), bytes);
    ASSERT_TRUE(useTable(dir.file("gis.dbf")));
    EXPECT_EQ(rt::fieldName(2), "DRAINAGE910");
    EXPECT_EQ(rt::fieldGetByName("DRAINAGE910").toInt(), 12);
    EXPECT_EQ(rt::fieldGetByName("AREA").toInt(), 7);
}

TEST(DbfBytes, DuplicateFieldsOpenWhenTheCallerAsksToSeeThem) {
    AreasClosed closer;
    ScratchDir dir;
    std::string bytes = smallTable();
    bytes.replace(64, 4, "NAME");
    bytes[68] = '\0';
    writeFile(dir.file("dup.dbf"), bytes);
    rt::OpenInfo info;
    info.name = dir.file("dup.dbf");
    info.allowDuplicateFields = true;
    ASSERT_TRUE(rt::workAreas().use(info));
    EXPECT_EQ(rt::fieldName(1), "NAME");
    EXPECT_EQ(rt::fieldName(2), "NAME");
    EXPECT_EQ(rt::fieldGet(2).toInt(), 12);
}

struct ReadFault {
    const char* what;
    std::string record;     // NAME C5, QTY N5, BORN D8, NOTE M10
    std::string memoBytes;  // whole DBT file
    const char* field;
    const char* expected;
};

TEST(DbfBytes, BadFieldBytesRaiseNamingRecordAndField) {
    std::string header(512, '\0');
    DbfImage::put32(header, 0, 2);
    const std::string goodMemo = header + pad("text\x1A\x1A", 512, '\0');
    const std::vector<ReadFault> cases = {
        {"memo pointer past the memo file", "Ann     12" + std::string("20240101") + rjust("99", 10), goodMemo, "NOTE",
         "past the end of memo file"},
        {"memo without end marker", "Ann     12" + std::string("20240101") + rjust("1", 10), header + "text", "NOTE",
         "no end marker"},
        {"memo pointer not a number", "Ann     12" + std::string("20240101") + rjust("abc", 10), goodMemo, "NOTE",
         "not a block number"},
        {"number with letters", "Ann   1a3" + std::string(" 20240101") + rjust("1", 10), goodMemo, "QTY",
         "not a number"},
        {"impossible date", "Ann     12" + std::string("20241399") + rjust("1", 10), goodMemo, "BORN", "not a date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AreasClosed closer;
        ScratchDir dir;
        DbfImage img(0x83);
        img.field("NAME", 'C', 5).field("QTY", 'N', 5).field("BORN", 'D', 8).field("NOTE", 'M', 10);
        img.record(c.record);
        writeFile(dir.file("t.dbf"), img.bytes());
        writeFile(dir.file("t.dbt"), c.memoBytes);
        ASSERT_TRUE(useTable(dir.file("t.dbf")));
        auto err = raised([&] { rt::fieldGetByName(c.field); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->genCode, rt::gencode::Corruption);
        EXPECT_NE(err->description.find(c.expected), std::string::npos) << err->description;
        EXPECT_NE(err->description.find("record 1"), std::string::npos) << err->description;
        EXPECT_NE(err->description.find("t.dbf"), std::string::npos) << err->description;
        EXPECT_NE(err->description.find(std::string("field ") + c.field), std::string::npos) << err->description;
    }
}

// What a memo file claims is checked before anything is allocated.  A memo
// that runs past the end of its file (a DBT end marker the file never
// reaches, an FPT or dBase IV length beyond the file) is a damaged file; a
// memo the file really holds but longer than a memo may be (16,777,215
// bytes) is refused for its size, naming it, not as damage; a memo up to
// that size reads back whole.  Either way the record's other fields read
// on.  Large files here are holes (no disk used).
struct MemoClaim {
    const char* what;
    std::uint8_t version;  // 0x83 DBT, 0x8B dBase IV DBT, 0xF5 FPT
    std::uint64_t memoSize;
    std::vector<std::pair<std::uint64_t, std::string>> pieces;  // bytes at offsets, the rest zeros
    std::uint32_t block;                                        // the record's memo pointer
    std::optional<std::uint64_t> readsBack;                     // the memo's length, or refused
    bool damaged;                                               // refused as a damaged file, else for its size
    const char* fault;
};

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

TEST(DbfBytes, MemoClaimsAreCheckedBeforeTheMemoIsRead) {
    constexpr std::uint64_t kMax = rt::dbf::kMaxMemoBytes;
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    const std::string dbtHead = std::string("\x02\0\0\0", 4);
    const std::string fptHead = be32(9) + std::string("\0\0\0\x40", 4);  // block size 64
    const std::string dbase4Head = std::string("\x02\0\0\0", 4) + std::string(16, '\0') + "\x00\x02";
    const std::string dbase4Claim = std::string("\xFF\xFF\x08\x00", 4) + std::string("\x08\x00\x00\x40", 4);  // 1 GiB
    const std::vector<MemoClaim> cases = {
        {"DBT memo read in several pieces",
         0x83,
         512 + 100002,
         {{0, dbtHead}, {512, std::string(100000, 'x') + "\x1A\x1A"}},
         1,
         100000,
         false,
         ""},
        {"DBT memo as long as a memo may be",
         0x83,
         512 + kMax + 1,
         {{0, dbtHead}, {512 + kMax, "\x1A"}},
         1,
         kMax,
         false,
         ""},
        {"DBT memo one byte longer",
         0x83,
         512 + kMax + 2,
         {{0, dbtHead}, {512 + kMax + 1, "\x1A"}},
         1,
         std::nullopt,
         false,
         "memo field NOTE holds 16777216 bytes, more than the 16777215 bytes a memo may hold"},
        {"sparse DBT whose 1 GiB memo ends at its end",
         0x83,
         512 + kGiB + 1,
         {{0, dbtHead}, {512 + kGiB, "\x1A"}},
         1,
         std::nullopt,
         false,
         "holds 1073741824 bytes"},
        {"sparse 1 GiB DBT without an end marker",
         0x83,
         512 + kGiB,
         {{0, dbtHead}},
         1,
         std::nullopt,
         true,
         "no end marker before the end"},
        {"FPT claiming 1 GiB in a file that large",
         0xF5,
         520 + kGiB,
         {{0, fptHead}, {512, be32(1) + be32(1u << 30)}},
         8,
         std::nullopt,
         false,
         "holds 1073741824 bytes"},
        {"FPT claiming more than its file",
         0xF5,
         1024,
         {{0, fptHead}, {512, be32(1) + be32(0xFFFFFFFFu)}},
         8,
         std::nullopt,
         true,
         "claims 4294967295 bytes and runs past the end"},
        {"dBase IV memo claiming 1 GiB in a file that large",
         0x8B,
         520 + kGiB,
         {{0, dbase4Head}, {512, dbase4Claim}},
         1,
         std::nullopt,
         false,
         "holds 1073741824 bytes"},
        {"dBase IV memo claiming more than its file",
         0x8B,
         1024,
         {{0, dbase4Head}, {512, dbase4Claim}},
         1,
         std::nullopt,
         true,
         "runs past the end"},
    };
    for (const MemoClaim& c : cases) {
        SCOPED_TRACE(c.what);
        AreasClosed closer;
        ScratchDir dir;
        DbfImage img(c.version);
        img.field("NAME", 'C', 3).field("NOTE", 'M', 10);
        img.record("Ann" + rjust(std::to_string(c.block), 10));
        writeFile(dir.file("m.dbf"), img.bytes());
        const std::string memo = dir.file(c.version == 0xF5 ? "m.fpt" : "m.dbt");
        writeFile(memo, "");
        std::filesystem::resize_file(memo, c.memoSize);
        {
            std::fstream f(memo, std::ios::in | std::ios::out | std::ios::binary);
            for (const auto& [at, bytes] : c.pieces) {
                f.seekp(static_cast<std::streamoff>(at));
                f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            }
        }
        ASSERT_TRUE(useTable(dir.file("m.dbf")));
        rt::Value note;
        auto err = raised([&] { note = rt::fieldGetByName("NOTE"); });
        if (c.readsBack) {
            ASSERT_FALSE(err) << err->description;
            EXPECT_EQ(note.str().size(), *c.readsBack);
            EXPECT_EQ(note.str().find('\x1A'), std::string::npos);
            continue;
        }
        ASSERT_TRUE(err);
        EXPECT_EQ(err->genCode, c.damaged ? rt::gencode::Corruption : rt::gencode::DataWidth);
        EXPECT_EQ(err->description.find("corrupt") != std::string::npos, c.damaged) << err->description;
        EXPECT_NE(err->description.find(c.fault), std::string::npos) << err->description;
        EXPECT_NE(err->description.find("record 1"), std::string::npos) << err->description;
        EXPECT_NE(err->description.find("field NOTE"), std::string::npos) << err->description;
        EXPECT_EQ(rt::fieldGetByName("NAME").str(), "Ann");  // the record's other fields read on
    }
}

// The memos of one record hold at most 64 MB together, whatever their
// pointers say: five memo fields pointing at one memo of just over a fifth
// of that refuse the record at the fifth (the four before it read), and the
// next record's memos count afresh.
TEST(DbfBytes, MemosOfOneRecordAreBoundTogether) {
    constexpr std::uint64_t kFifth = rt::dbf::kMaxRecordMemoBytes / 5 + 1;
    static_assert(kFifth <= rt::dbf::kMaxMemoBytes);
    AreasClosed closer;
    ScratchDir dir;
    DbfImage img(0x83);
    const char* names[] = {"NOTE1", "NOTE2", "NOTE3", "NOTE4", "NOTE5"};
    std::string same, second;
    for (const char* n : names) {
        img.field(n, 'M', 10);
        same += rjust("1", 10);
        second += n == names[0] ? rjust("1", 10) : std::string(10, ' ');
    }
    img.record(same);
    img.record(second);
    writeFile(dir.file("five.dbf"), img.bytes());
    const std::string memo = dir.file("five.dbt");
    writeFile(memo, "");
    std::filesystem::resize_file(memo, 512 + kFifth + 1);
    {
        std::fstream f(memo, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(512 + kFifth));
        f.put('\x1A');
    }
    ASSERT_TRUE(useTable(dir.file("five.dbf")));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rt::fieldGetByName(names[i]).str().size(), kFifth);
    auto err = raised([&] { rt::fieldGetByName(names[4]); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::DataWidth);
    EXPECT_NE(err->description.find("field NOTE5"), std::string::npos) << err->description;
    EXPECT_NE(err->description.find("(" + std::to_string(5 * kFifth) + " with the record's other memos)"),
              std::string::npos)
        << err->description;
    EXPECT_NE(err->description.find("the 64 MB the memos of a record may hold together"), std::string::npos)
        << err->description;
    ASSERT_TRUE(rt::dbSkip(1));
    EXPECT_EQ(rt::fieldGetByName("NOTE1").str().size(), kFifth);
    EXPECT_EQ(rt::fieldGetByName("NOTE2").str(), "");
}

// What a read refuses is never written: a memo longer than 16,777,215
// bytes, or memos of one record above 64 MB together, are refused as a
// run-time error naming the field (the memos of the record counted whether
// just written or already in the file); up to the limits they read back
// exactly.
TEST(DbfBytes, MemoWritesStayWithinWhatAReadTakes) {
    constexpr std::uint64_t kMax = rt::dbf::kMaxMemoBytes;
    constexpr std::uint64_t kLeft = rt::dbf::kMaxRecordMemoBytes - 4 * kMax;  // what four full memos leave
    AreasClosed closer;
    ScratchDir dir;
    const std::string file = dir.file("memos.dbf");
    const char* names[] = {"NOTE1", "NOTE2", "NOTE3", "NOTE4", "NOTE5"};
    rt::Array fields;
    for (const char* n : names) fields.push_back(rt::arr({n, "M", 10, 0}));
    ASSERT_TRUE(rt::dbCreate(file, rt::Value::array(fields), "DBFNTX", true));
    ASSERT_TRUE(rt::dbAppend());

    struct Case {
        const char* field;
        std::uint64_t bytes;
        const char* fault;  // nullptr: written
    };
    const std::string past = "(" + std::to_string(4 * kMax + kLeft + 1) + " with the record's other memos)";
    const Case cases[] = {
        {"NOTE1", kMax + 1, "field NOTE1: a memo of 16777216 bytes is more than the 16777215 bytes a memo may hold"},
        {"NOTE1", kMax, nullptr},
        {"NOTE2", kMax, nullptr},
        {"NOTE3", kMax, nullptr},
        {"NOTE4", kMax, nullptr},
        {"NOTE5", kLeft + 1, past.c_str()},
        {"NOTE5", kLeft, nullptr},  // exactly the limit together
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.bytes));
        auto err = raised([&] { rt::fieldPutByName(c.field, rt::Value::memo(longMemo(c.bytes))); });
        if (!c.fault) {
            EXPECT_FALSE(err) << err->description;
            continue;
        }
        ASSERT_TRUE(err);
        EXPECT_EQ(err->genCode, rt::gencode::DataWidth);
        EXPECT_NE(err->description.find(c.fault), std::string::npos) << err->description;
    }
    ASSERT_TRUE(rt::dbCommit());
    rt::workAreas().closeAll();

    // Read back; then, opened afresh (nothing of the record read yet), a
    // longer memo beside the ones the file holds.
    ASSERT_TRUE(useTable(file));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(rt::fieldGetByName(names[i]).str() == longMemo(kMax)) << names[i];
    EXPECT_EQ(rt::fieldGetByName("NOTE5").str(), longMemo(kLeft));
    rt::workAreas().closeAll();
    ASSERT_TRUE(useTable(file));
    ASSERT_TRUE(rt::dbRLock());
    auto err = raised([] { rt::fieldPutByName("NOTE5", rt::Value::memo(longMemo(kLeft + 1))); });
    ASSERT_TRUE(err);
    EXPECT_NE(err->description.find(past), std::string::npos) << err->description;

    // The memo file on its own takes nothing longer either.
    rt::dbf::MemoFile m;
    ASSERT_EQ(m.create(dir.file("alone.dbt")), "");
    std::uint32_t block = 0;
    EXPECT_NE(m.write(0, std::string(kMax + 1, 'x'), false, block).find("longer than the 16777215 bytes"),
              std::string::npos);
}

TEST(DbfBytes, MissingMemoFileFailsTheOpen) {
    AreasClosed closer;
    ScratchDir dir;
    DbfImage img(0x83);
    img.field("NOTE", 'M', 10);
    img.record(std::string(10, ' '));
    writeFile(dir.file("nomemo.dbf"), img.bytes());
    auto err = raised([&] { useTable(dir.file("nomemo.dbf")); });
    ASSERT_TRUE(err);
    EXPECT_EQ(rt::currentArea(), nullptr);
    EXPECT_EQ(err->genCode, rt::gencode::Open);
    EXPECT_NE(err->description.find("nomemo.dbt"), std::string::npos) << err->description;
}

}  // namespace

// ---- numbers wider than a double ---------------------------------------------
// Decimals of 16 or more significant digits keep the file's digits on their
// way out: into another DBF field, into STR(), and in the numeric text the
// SQL driver builds from the same number.
TEST(DbfBytes, WideDecimalsKeepEveryDigitTheFileHolds) {
    struct Wide {
        int len, dec;
        std::string text;
    };
    const std::vector<Wide> cases = {
        {20, 3, "99999999999999.990"},
        {20, 3, "-12345678901234.560"},
        {20, 1, "4503599627370497.5"},
        {20, 0, "99999999999999999999"},
        {20, 0, "-9999999999999999999"},
        {20, 4, "1234567890123.4567"},
        {20, 2, "0.01"},
    };
    for (const Wide& c : cases) {
        SCOPED_TRACE(c.text);
        AreasClosed closer;
        ScratchDir dir;
        DbfImage img;
        img.field("V", 'N', c.len, c.dec);
        img.record(rjust(c.text, static_cast<std::size_t>(c.len)));
        writeFile(dir.file("w.dbf"), img.bytes());
        ASSERT_TRUE(useTable(dir.file("w.dbf"), "w"));
        const rt::Value v = rt::fieldGet(1);
        std::string shown;
        ASSERT_TRUE(rt::dbf::formatNumber(v, c.len, c.dec, shown));
        EXPECT_EQ(shown, rjust(c.text, static_cast<std::size_t>(c.len)));
        EXPECT_EQ(rt::STR(v), rjust(c.text, static_cast<std::size_t>(c.len)));
        // A narrower picture rounds the file's digits, not the double's.
        if (c.dec > 0) {
            ASSERT_TRUE(rt::dbf::formatNumber(v, 40, c.dec - 1, shown));
            EXPECT_EQ(rt::ALLTRIM(shown), rt::ALLTRIM(rt::STR(rt::VAL(c.text), 40, c.dec - 1)));
        }

        // Into a field of another table, and back.
        rt::OpenInfo info;
        info.name = dir.file("copy.dbf");
        info.alias = "copy";
        info.area = rt::workAreas().freeArea();
        ASSERT_TRUE(rt::workAreas().create(info, {rt::FieldInfo{"V", 'N', c.len, c.dec}}, true));
        rt::WorkArea* copy = rt::workAreas().byAlias("copy");
        ASSERT_TRUE(copy->append(true));
        ASSERT_TRUE(copy->putValue(1, v));
        ASSERT_TRUE(copy->flush());
        EXPECT_NE(copy->getRec().find(rjust(c.text, static_cast<std::size_t>(c.len))), std::string::npos);

        // A value changed by arithmetic is a new number: it does not claim
        // the file's digits any more.
        const rt::Value changed = rt::expr::binary(rt::expr::BinOp::Add, v, rt::Value(1));
        EXPECT_FALSE(rt::exactOf(changed.numInfo()).has_value());
    }
}

// F and N fields of any width, in plain and in exponent notation as GIS
// programs write them, read as the numbers they spell, digit for digit
// (never through a double; a half where doubles are whole stays a half);
// a number of more digits than a number carries, once rounded to the
// field's decimals, is refused for its size, not as damage, and a text
// that only looks like one stays damage.
TEST(DbfBytes, NumbersReadDigitForDigitInFieldsOfAnyWidth) {
    struct Cell {
        char type;
        int len, dec;
        std::string text;
        std::string digits;  // to `dec` decimals; empty: refused
        int genCode = 0;     // of the refusal
    };
    const std::vector<Cell> cells = {
        {'F', 19, 11, "1.23132635370e+010", "12313263537.00000000000"},
        {'F', 19, 11, "1.10042642493e+009", "1100426424.93000000000"},
        {'F', 19, 11, "-3.20000000000e-005", "-0.00003200000"},
        {'N', 12, 4, "-4.5E-03", "-0.0045"},
        {'N', 12, 0, "+7.E2", "700"},
        {'N', 20, 0, "1.234567890123e+30", "1234567890123000000000000000000"},
        {'F', 19, 11, "0.00000000000e+000", "0.00000000000"},
        {'N', 12, 3, "1.5e-70", "0.000"},
        {'N', 12, 3, "9.9995e+0", "10.000"},
        {'N', 12, 0, "1e+40", "", rt::gencode::DataWidth},
        {'N', 18, 0, "4503599627370496.5", "4503599627370497"},
        {'N', 19, 0, "-5000000000000000.5", "-5000000000000001"},
        {'N', 20, 5, "1.5e37", "15000000000000000000000000000000000000.00000"},
        {'N', 60, 20, "123456789012345678.12345678901234567890", "123456789012345678.12345678901234567890"},
        {'N', 60, 2, "1.234567890123456789012345678901234567899", "1.23"},
        {'N', 255, 2, "1.5e-200", "0.00"},
        // One digit 131 places past the point, in a field of 200 decimals.
        {'N', 255, 200, "5e-131", "0." + std::string(130, '0') + "5" + std::string(69, '0')},
        {'N', 255, 200, "0." + std::string(130, '0') + "5", "0." + std::string(130, '0') + "5" + std::string(69, '0')},
        {'N', 255, 200, "-1.234567890123456789e-131",
         "-0." + std::string(130, '0') + "1234567890123456789" + std::string(51, '0')},
        {'N', 255, 200, "0." + std::string(130, '0') + "123456789012345678901234567890123456789", "",
         rt::gencode::DataWidth},
        {'N', 60, 0, "1234567890123456789012345678901234567890", "", rt::gencode::DataWidth},
        {'N', 12, 0, "1e", "", rt::gencode::Corruption},
        {'N', 12, 0, "1e+", "", rt::gencode::Corruption},
        {'N', 12, 0, "e5", "", rt::gencode::Corruption},
        {'N', 12, 0, "1.2e3.4", "", rt::gencode::Corruption},
        {'N', 12, 0, "1e5x", "", rt::gencode::Corruption},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.text);
        AreasClosed closer;
        ScratchDir dir;
        DbfImage img;
        img.field("NAME", 'C', 3).field("AREA__", c.type, c.len, c.dec);
        img.record("abc" + rjust(c.text, static_cast<std::size_t>(c.len)));
        writeFile(dir.file("g.dbf"), img.bytes());
        ASSERT_TRUE(useTable(dir.file("g.dbf")));
        rt::Value got;
        auto err = raised([&] { got = rt::fieldGetByName("AREA__"); });
        if (c.digits.empty()) {
            ASSERT_TRUE(err);
            EXPECT_EQ(err->genCode, c.genCode) << err->description;
            EXPECT_NE(err->description.find("record 1: field AREA__ holds \"" + c.text + "\""), std::string::npos)
                << err->description;
            EXPECT_EQ(err->description.find("corrupt") == std::string::npos, c.genCode != rt::gencode::Corruption)
                << err->description;
            continue;
        }
        ASSERT_FALSE(err) << err->description;
        std::string shown;
        ASSERT_TRUE(rt::dbf::formatNumber(got, 256, c.dec, shown));
        EXPECT_EQ(rt::ALLTRIM(shown), c.digits);
    }
}

// A name no field of a new table takes is refused by the rule it breaks,
// the character that breaks it shown as the name holds it.
TEST(DbfBytes, ANewFieldNameIsRefusedByTheRuleItBreaks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C001", ""},
        {"_X", ""},
        {"ABCDEFGHIJ", ""},
        {"1ABC", "a name must begin with a letter or _"},
        {"A\xC7\xC3O", "a name holds only the letters A to Z, digits and _, not \"\xC7\""},
        {"A\xC3\x87O", "a name holds only the letters A to Z, digits and _, not \"\xC3\x87\""},  // UTF-8
        {"A-B", "a name holds only the letters A to Z, digits and _, not \"-\""},
        {"A\tB", "a name holds only the letters A to Z, digits and _, not 0x09"},
        {"ABCDEFGHIJK", "a name of at most 10 characters is needed, not 11"},
        {"", "a name of 1 to 10 letters, digits or _ is needed"},
    };
    for (const auto& [name, why] : cases) EXPECT_EQ(rt::dbf::newFieldNameProblem(name), why) << name;
    std::vector<rt::dbf::Field> out;
    std::uint16_t recLen = 0;
    EXPECT_EQ(rt::dbf::layoutFields({{"1ABC", 'N', 5, 0}}, out, recLen),
              "field 1ABC: a name must begin with a letter or _");
}

TEST(DbfBytes, OverflowStarsReadAsAnEmptyNumberOtherMarksStayErrors) {
    struct Cell {
        std::string bytes;  // N(8,2)
        std::optional<double> value;
    };
    const std::vector<Cell> cells = {
        {"********", 0.0},          {"*****.**", 0.0},          {"   ***  ", 0.0},          {"   12.50", 12.5},
        {"  1*2.00", std::nullopt}, {"  --1.00", std::nullopt}, {"   1.2.3", std::nullopt},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.bytes);
        AreasClosed closer;
        ScratchDir dir;
        DbfImage img;
        img.field("NAME", 'C', 3).field("QTY", 'N', 8, 2);
        img.record("abc" + c.bytes);
        writeFile(dir.file("s.dbf"), img.bytes());
        ASSERT_TRUE(useTable(dir.file("s.dbf")));
        rt::Value got;
        auto err = raised([&] { got = rt::fieldGetByName("QTY"); });
        if (c.value) {
            EXPECT_FALSE(err) << err->description;
            EXPECT_EQ(got.num(), *c.value);
        } else {
            ASSERT_TRUE(err);
            // Everything an operator needs to find the bad byte.
            EXPECT_NE(err->description.find("s.dbf"), std::string::npos) << err->description;
            EXPECT_NE(err->description.find("record 1"), std::string::npos) << err->description;
            EXPECT_NE(err->description.find("field QTY"), std::string::npos) << err->description;
            EXPECT_NE(err->description.find(rt::ALLTRIM(c.bytes)), std::string::npos) << err->description;
        }
    }
}

TEST(DbfBytes, CurrencyKeepsAllItsDigitsBothWays) {
    for (const std::int64_t units : {INT64_MAX, INT64_MIN + 1, std::int64_t{-1}, std::int64_t{1234567890123456789}}) {
        SCOPED_TRACE(units);
        AreasClosed closer;
        ScratchDir dir;
        DbfImage img(0x30);
        img.field("PRICE", 'Y', 8, 4);
        std::string rec(8, '\0');
        for (int i = 0; i < 8; ++i)
            rec[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint64_t>(units) >> (8 * i)) & 0xFF);
        img.record(rec);
        std::string bytes = img.bytes();
        const std::size_t term = 32 + 32;
        bytes.insert(term + 1, std::string(263, '\0'));
        DbfImage::put16(bytes, 8, static_cast<std::uint32_t>(term + 1 + 263));
        writeFile(dir.file("y.dbf"), bytes);
        ASSERT_TRUE(useTable(dir.file("y.dbf"), "y", false, false));
        const rt::Value v = rt::fieldGet(1);
        const std::string digits = std::to_string(units < 0 ? -(units / 10000) : units / 10000);
        std::string frac = std::to_string(units < 0 ? -(units % 10000) : units % 10000);
        frac.insert(0, 4 - frac.size(), '0');
        const std::string expected = (units < 0 ? "-" : "") + digits + "." + frac;
        std::string shown;
        ASSERT_TRUE(rt::dbf::formatNumber(v, 21, 4, shown));
        EXPECT_EQ(rt::ALLTRIM(shown), expected);
        // Written back into the field: the same 64 bits.
        ASSERT_TRUE(rt::fieldPut(1, v));
        ASSERT_TRUE(rt::currentArea()->flush());
        const std::string rec2 = rt::currentArea()->getRec();
        EXPECT_EQ(rec2.substr(1, 8), rec);
    }
}
