// Numbers at the edges of what their columns hold, through the real export
// into both servers, in batches (PostgreSQL COPY, MariaDB LOAD DATA) and
// one row at a time (an INSERT of literals):
//   - a number that is zero once rounded to its column's decimals is an
//     empty number like 0 and -0 (NULL on MariaDB, 0.00 on PostgreSQL),
//     whatever digits the file wrote it with;
//   - a number of one significant digit 131 places past the point in an
//     N(255,200) field is stored where the column holds it (PostgreSQL's
//     numeric(255,200)) and refused for its true reason where it does not
//     (MariaDB's 30 decimals);
//   - a file outside the catalogue gets on PostgreSQL the numeric column its
//     field and values ask for, past 65 digits, and on MariaDB a DECIMAL of
//     at most 65 digits: a value that column cannot hold is refused with
//     its row and its reason, never stored as another.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "dbadmin/export.h"
#include "export_fixture.h"

namespace rvz {
namespace {

using testing::dbf::DbfWriter;

class ExportNumberEdgesDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        // As the program's start sets it: PostgreSQL's columns read as
        // taking no NULL, so an empty number is stored there as zero.
        oldBehavior_ = SETPGSOLDBEHAVIOR(true);
        prepare("rvz-export-number-edges", {"m951_dbf", "m952_dbf"});
        if (HasFatalFailure()) return;
        rt::declareGlobal("V_ENTER", "\r\n");
        dir_ = scratchFolder().string();
    }

    void TearDown() override {
        ExportServerTest::TearDown();
        SETPGSOLDBEHAVIOR(oldBehavior_);
    }

    // "precision,scale" of a column, as the server describes it.
    std::string shape(const std::string& table, const std::string& column) {
        const std::string sql =
            isPg() ? "SELECT numeric_precision || ',' || numeric_scale FROM information_schema.columns WHERE "
                     "table_name = '" +
                         table + "' AND column_name = '" + column + "'"
                   : "SELECT CONCAT(numeric_precision, ',', numeric_scale) FROM information_schema.columns WHERE "
                     "table_schema = DATABASE() AND table_name = '" +
                         table + "' AND column_name = '" + column + "'";
        const std::vector<std::string> got = joinedRows(sql);
        return got.empty() ? std::string("(no column)") : got.front();
    }

    // Each batch size in turn, the table dropped after each run.
    template <typename Check>
    void onEveryPath(const Check& check) {
        for (const int batchRows : {500, 1}) {
            SCOPED_TRACE(batchRows > 1 ? "batch" : "one row at a time");
            std::filesystem::remove(dir_ + "/sqlerror.log");
            ExportCopyOptions o;
            o.batchRows = batchRows;
            const ExportResult r = exportarArquivos("S", o);
            check(r, rvz::testing::readFile(dir_ + "/sqlerror.log"), rvz::testing::readFile(dir_ + "/" + r.reportFile));
            drop("m951_dbf");
            drop("m952_dbf");
        }
    }

    std::string dir_;
    bool oldBehavior_ = false;
};

std::string padded(const std::string& text, std::size_t width) { return std::string(width - text.size(), ' ') + text; }

// The rows of V, "recno|value" with NULL shown as "null".
std::string rowsQuery(bool pg) {
    return pg ? "SELECT sr_recno::text || '|' || COALESCE(v::text, 'null') FROM m951_dbf ORDER BY sr_recno"
              : "SELECT CONCAT(CAST(sr_recno AS CHAR), '|', COALESCE(CAST(v AS CHAR), 'null')) FROM m951_dbf ORDER "
                "BY sr_recno";
}

TEST_P(ExportNumberEdgesDb, AZeroOnceRoundedToTheColumnIsTheEmptyNumberOnEveryPath) {
    const std::vector<std::string> texts = {"0.00", "-0", "", "0.001", "-0.004", "1e-5", "0.005", "-0.005", "7"};
    DbfWriter w;
    w.field("C001", 'C', 2).field("V", 'N', 10, 2);
    for (std::size_t i = 0; i < texts.size(); ++i) w.record({std::to_string(i + 1), padded(texts[i], 10)});
    w.write(dir_ + "/m951.dbf");
    // The first six are stored as zero: all of them empty alike.
    const std::string zero = isPg() ? "0.00" : "null";
    const std::vector<std::string> expected = {"1|" + zero, "2|" + zero, "3|" + zero, "4|" + zero, "5|" + zero,
                                               "6|" + zero, "7|0.01",    "8|-0.01",   "9|7.00"};
    onEveryPath([&](const ExportResult& r, const std::string& log, const std::string&) {
        EXPECT_EQ(r.rowsCopied, 9) << errorsText() << log;
        EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText() << log;
        EXPECT_EQ(joinedRows(rowsQuery(isPg())), expected);
        // What `v = 0` finds on PostgreSQL, `v IS NULL` finds on MariaDB.
        const std::string empty =
            isPg() ? "SELECT COUNT(*) FROM m951_dbf WHERE v = 0" : "SELECT COUNT(*) FROM m951_dbf WHERE v IS NULL";
        EXPECT_EQ(joinedRows(empty), (std::vector<std::string>{"6"}));
    });
}

TEST_P(ExportNumberEdgesDb, DigitsFarPastThePointAndWidthsPast65HaveTheColumnsTheServerHolds) {
    const std::string tiny = "0." + std::string(130, '0') + "5";
    DbfWriter()
        .field("C001", 'C', 2)
        .field("N255200", 'N', 255, 200)
        .field("N2550", 'N', 255, 0)
        .field("F6030", 'F', 60, 30)
        .record({"1", padded("5e-131", 255), padded("", 255), padded("", 60)})
        .record({"2", padded(tiny, 255), padded("", 255), padded("", 60)})
        .record({"3", padded("12.5", 255), padded("123456789012345678901234567890123456", 255), padded("", 60)})
        .record({"4", padded("", 255), padded("", 255), padded("1.5e37", 60)})
        .write(dir_ + "/m952.dbf");
    const std::string stored = tiny + std::string(200 - 131, '0');
    onEveryPath([&](const ExportResult& r, const std::string& log, const std::string& report) {
        EXPECT_EQ(r.filesFailed, 0) << errorsText() << log;
        if (isPg()) {
            // numeric(255,200) holds 5e-131; the F(60,30) field widened
            // for its value of 38 integer digits: numeric(68,30).
            EXPECT_EQ(shape("m952_dbf", "n255200"), "255,200");
            EXPECT_EQ(shape("m952_dbf", "n2550"), "255,0");
            EXPECT_EQ(shape("m952_dbf", "f6030"), "68,30");
            EXPECT_EQ(r.rowsCopied, 4) << log;
            EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText() << log;
            EXPECT_EQ(joinedRows("SELECT n255200::text FROM m952_dbf WHERE sr_recno <= 2 ORDER BY sr_recno"),
                      (std::vector<std::string>{stored, stored}));
            EXPECT_EQ(joinedRows("SELECT f6030::text FROM m952_dbf WHERE sr_recno = 4"),
                      (std::vector<std::string>{"15000000000000000000000000000000000000." + std::string(30, '0')}));
        } else {
            // DECIMAL: 65 digits, 30 decimals at most.
            EXPECT_EQ(shape("m952_dbf", "n255200"), "65,30");
            EXPECT_EQ(shape("m952_dbf", "n2550"), "65,0");
            EXPECT_EQ(shape("m952_dbf", "f6030"), "65,30");
            EXPECT_EQ(r.rowsCopied, 1) << log;
            EXPECT_EQ(r.rowsRefused, 3) << log;
            const std::string past = ": a digit past the 30 decimals the column holds";
            EXPECT_NE(log.find("column N255200: " + stored + past), std::string::npos) << log;
            // 38 integer digits beside 30 decimals: refused by the server.
            const std::size_t line = report.find("         4   4 ");
            ASSERT_NE(line, std::string::npos) << report;
            EXPECT_NE(report.substr(line, report.find('\n', line) - line).find("numero grande demais para a coluna"),
                      std::string::npos)
                << report;
        }
        EXPECT_EQ(joinedRows(isPg() ? "SELECT n2550::text FROM m952_dbf WHERE sr_recno = 3"
                                    : "SELECT CAST(n2550 AS CHAR) FROM m952_dbf WHERE sr_recno = 3"),
                  (std::vector<std::string>{"123456789012345678901234567890123456"}));
        EXPECT_EQ(log.find("more than 38 digits"), std::string::npos) << log;
    });
}

RVZ_INSTANTIATE_SERVERS(ExportNumberEdgesDb);

}  // namespace
}  // namespace rvz
