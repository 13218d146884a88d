// The DBF driver's bulk reading and writing: a table filled through
// buffered appends is byte for byte the table plain appends write (memos
// included), and so is one filled with whole record images; it reads back
// what is still in memory, and a table read in one sequential pass shows
// every record and the records another process appends meanwhile.
#include <gtest/gtest.h>

#include "dbf_fixture.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace {

using namespace rvz::testing;

rt::Value fields() {
    return rt::arr({rt::arr({"CODE", "C", 6, 0}), rt::arr({"QTY", "N", 8, 2}), rt::arr({"NOTE", "M", 10, 0})});
}

// Opens `file` exclusively, with the flags given, in a free area.
rt::WorkArea* openWith(const std::string& file, const std::string& alias, bool bufferAppends, bool shared = false,
                       bool readOnly = false, bool sequential = false) {
    rt::OpenInfo info;
    info.name = file;
    info.alias = alias;
    info.shared = shared;
    info.readOnly = readOnly;
    info.sequential = sequential;
    info.bufferAppends = bufferAppends;
    info.area = rt::workAreas().freeArea();
    return rt::workAreas().use(info) ? rt::workAreas().byAlias(alias) : nullptr;
}

// Fills a new table with `rows` records; every seventh has a memo, long
// ones among them; record 5 is deleted.
void fill(const std::string& file, int rows, bool buffered) {
    ASSERT_TRUE(rt::dbCreate(file, fields(), "DBFNTX", false));
    rt::WorkArea* w = openWith(file, "FILL", buffered);
    ASSERT_NE(w, nullptr);
    for (int i = 1; i <= rows; ++i) {
        ASSERT_TRUE(w->append(true));
        w->putValue(1, rt::Value("R" + std::to_string(i)));
        w->putValue(2, rt::Value::number(i * 1.25, 8, 2));
        if (i % 7 == 0)
            w->putValue(3, rt::Value::memo(std::string(static_cast<std::size_t>(i * 37 % 1500), 'm') + "#" +
                                           std::to_string(i)));
        if (i == 5) w->deleteRec();
    }
    rt::workAreas().closeAll();
}

TEST(DbfBulkIo, BufferedAppendsWriteTheSameBytesAsPlainOnes) {
    AreasClosed closer;
    ScratchDir dir;
    // Enough rows to flush the kept records several times on the way.
    const int rows = 30000;
    fill(dir.file("plain.dbf"), rows, false);
    fill(dir.file("kept.dbf"), rows, true);
    EXPECT_EQ(readFile(dir.file("kept.dbf")), readFile(dir.file("plain.dbf")));
    EXPECT_EQ(readFile(dir.file("kept.dbt")), readFile(dir.file("plain.dbt")));
}

// A copy writes each record as a whole image (putRec) and its memos by
// their values: the same bytes as field by field.  An image of the wrong
// size, or one that would point a memo field elsewhere, is refused and the
// record stays as it was.
TEST(DbfBulkIo, WholeRecordImagesWriteWhatTheFieldsWould) {
    AreasClosed closer;
    ScratchDir dir;
    const int rows = 3000;
    fill(dir.file("plain.dbf"), rows, false);
    rt::WorkArea* from = openWith(dir.file("plain.dbf"), "FROM", false);
    ASSERT_TRUE(rt::dbCreate(dir.file("image.dbf"), fields(), "DBFNTX", false));
    rt::WorkArea* to = openWith(dir.file("image.dbf"), "TO", true);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    for (from->goTop(); !from->eof(); from->skip(1)) {
        ASSERT_TRUE(to->append(true));
        std::string image = from->getRec();
        image.replace(15, 10, to->getRec().substr(15, 10));  // the memo field as the new record has it
        ASSERT_TRUE(to->putRec(image));
        if (const rt::Value memo = from->getValue(3); !memo.str().empty()) {
            ASSERT_TRUE(to->putValue(3, memo));
        }
    }
    rt::workAreas().closeAll();
    EXPECT_EQ(readFile(dir.file("image.dbf")), readFile(dir.file("plain.dbf")));
    EXPECT_EQ(readFile(dir.file("image.dbt")), readFile(dir.file("plain.dbt")));

    to = openWith(dir.file("image.dbf"), "TO", true);
    ASSERT_NE(to, nullptr);
    ASSERT_TRUE(to->goTo(7));  // a record with a memo
    const std::string before = to->getRec();
    std::string pointing = before;
    pointing.replace(15, 10, "       999");
    for (const std::string& refused : {before.substr(1), before + " ", pointing}) {
        EXPECT_TRUE(raised([&] { EXPECT_FALSE(to->putRec(refused)); }).has_value());
        EXPECT_EQ(to->getRec(), before);
    }
}

TEST(DbfBulkIo, RecordsAndMemosStillInMemoryReadBack) {
    AreasClosed closer;
    ScratchDir dir;
    const std::string file = dir.file("t.dbf");
    ASSERT_TRUE(rt::dbCreate(file, fields(), "DBFNTX", false));
    rt::WorkArea* w = openWith(file, "T", true);
    ASSERT_NE(w, nullptr);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(w->append(true));
        w->putValue(1, rt::Value("R" + std::to_string(i)));
        w->putValue(3, rt::Value::memo("memo " + std::to_string(i)));
    }
    EXPECT_EQ(w->getValue(3).str(), "memo 3");  // its memo is not written yet
    EXPECT_EQ(w->recCount(), 3);
    ASSERT_TRUE(w->goTo(2));
    EXPECT_EQ(w->getValue(1).str(), "R2    ");
    EXPECT_EQ(w->getValue(3).str(), "memo 2");
    ASSERT_TRUE(w->append(true));
    w->putValue(1, rt::Value("R4"));
    rt::workAreas().closeAll();
    rt::WorkArea* r = openWith(file, "R", false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->recCount(), 4);
    ASSERT_TRUE(r->goTo(4));
    EXPECT_EQ(r->getValue(1).str(), "R4    ");
}

TEST(DbfBulkIo, SequentialReadSeesEveryRecordAndAppendsOfOthers) {
    AreasClosed closer;
    ScratchDir dir;
    const std::string file = dir.file("s.dbf");
    fill(file, 2000, false);
    rt::WorkArea* reader = openWith(file, "READER", false, true, true, true);
    rt::WorkArea* writer = openWith(file, "WRITER", false, true, false);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    int seen = 0;
    for (reader->goTop(); !reader->eof(); reader->skip(1)) {
        ++seen;
        EXPECT_EQ(rt::ALLTRIM(reader->getValue(1).str()), "R" + std::to_string(reader->recNo()));
        if (seen == 10) {
            // Another user appends while the copy reads.
            ASSERT_TRUE(writer->append(true));
            writer->putValue(1, rt::Value("R2001"));
            writer->goCold();
            writer->unlock(0);
        }
    }
    EXPECT_EQ(seen, 2001);
}

}  // namespace
