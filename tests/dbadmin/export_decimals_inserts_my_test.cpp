// The extra decimals of export_decimals_db_test on the path left when a
// MariaDB server refuses local files (MySQL 8's default): the batches go as
// INSERTs of many rows, their numbers as literals, rounded as their decimal
// text rounds; the numbers of export_numbers_db_test stored as their texts
// say or refused with their reason.  The date-and-time values and the GIS program's file of
// export_timestamps_db_test and export_gis_files_db_test take the same
// path: what the columns hold is stored exactly, the rest refused with its
// reason as on the other paths (a row the INSERT cannot carry goes alone).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "common/test_files.h"
#include "common/throwaway_mariadb.h"
#include "dbadmin/export.h"
#include "export_decimals_cases.h"
#include "export_files_of_others_cases.h"
#include "export_fixture.h"
#include "export_numbers_cases.h"

namespace rvz {
namespace {

using testing::ThrowawayMariadb;

std::optional<testing::ServerInfo> withoutLocalFiles() {
    static ThrowawayMariadb s({"--local-infile=0"});
    if (!s.started()) {
        std::fprintf(stderr, "throwaway MariaDB: %s\n", s.failure().c_str());
        return std::nullopt;
    }
    return s.server();
}

const testing::Backend kNoLocalFiles{"NoLocalFiles", conntype::MySQL, sysid::MariaDB, &withoutLocalFiles};

class ExportDecimalsInserts : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-decimals-inserts", {"m995_dbf", "m941_dbf", "m931_dbf", "m994_dbf"});
    }
};

TEST_P(ExportDecimalsInserts, ExtraDecimalsRoundAsTheirTextInRowsOfOneInsert) {
    rt::Value infile = rows("SELECT @@local_infile");
    ASSERT_EQ(infile.at(0).at(0).toInt(), 0) << "the batches must go as INSERTs";
    testing::writeDecimalCases((scratchFolder() / "m995.dbf").string());
    std::vector<std::string> expected;
    for (const testing::DecimalCase& c : testing::kDecimalCases) expected.push_back(c.expected);
    ExportCopyOptions o;
    o.batchRows = 500;
    const ExportResult r = exportarArquivos("S", o);
    EXPECT_EQ(r.rowsCopied, static_cast<std::int64_t>(expected.size())) << errorsText();
    EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText();
    EXPECT_EQ(joinedRows(testing::decimalColumnsQuery("m995_dbf", false)), expected);
}

TEST_P(ExportDecimalsInserts, NumbersOfExactWritersAsTheirTextsSayInRowsOfOneInsert) {
    rt::Value infile = rows("SELECT @@local_infile");
    ASSERT_EQ(infile.at(0).at(0).toInt(), 0) << "the batches must go as INSERTs";
    rt::declareGlobal("V_ENTER", "\r\n");
    const std::string dir = scratchFolder().string();
    testing::writeNumberCases(dir + "/m994.dbf");
    const std::vector<std::string> stored = testing::storedNumberCases(false);
    ExportCopyOptions o;
    o.batchRows = 500;
    const ExportResult r = exportarArquivos("S", o);
    EXPECT_EQ(r.rowsCopied, static_cast<std::int64_t>(stored.size())) << errorsText();
    EXPECT_EQ(r.rowsRefused, static_cast<std::int64_t>(testing::kNumberCases.size() - stored.size()));
    EXPECT_EQ(joinedRows(testing::numberColumnsQuery("m994_dbf", false)), stored);
    const std::string log = rvz::testing::readFile(dir + "/sqlerror.log");
    for (const testing::NumberCase& c : testing::kNumberCases) {
        if (!c.my) {
            EXPECT_NE(log.find(c.refusal), std::string::npos) << c.text << "\n" << log;
        }
    }
}

TEST_P(ExportDecimalsInserts, DateTimesAndGisNumbersAsInsertsOfManyRows) {
    rt::Value infile = rows("SELECT @@local_infile");
    ASSERT_EQ(infile.at(0).at(0).toInt(), 0) << "the batches must go as INSERTs";
    rt::declareGlobal("V_ENTER", "\r\n");
    const std::string dir = scratchFolder().string();
    testing::writeStampCases(dir + "/m941.dbf");
    testing::writeGisFile(dir + "/m931.dbf");
    ExportCopyOptions o;
    o.batchRows = 500;
    const ExportResult r = exportarArquivos("S", o);
    EXPECT_EQ(r.rowsCopied, 8) << errorsText();
    EXPECT_EQ(r.rowsRefused, 4);
    EXPECT_EQ(r.exitStatus(), export_status::Refused);
    EXPECT_EQ(joinedRows("SELECT c001, CAST(stamp AS CHAR) FROM m941_dbf ORDER BY sr_recno"),
              testing::storedStampCases(false));
    const std::string log = rvz::testing::readFile(dir + "/sqlerror.log");
    for (const testing::StampCase& c : testing::kStampCases) {
        if (c.refusal) {
            EXPECT_NE(log.find(c.refusal), std::string::npos) << c.key << "\n" << log;
        }
    }
    EXPECT_EQ(joinedRows("SELECT CAST(area__ AS CHAR) FROM m931_dbf ORDER BY sr_recno"), testing::kGisAreas);
    EXPECT_EQ(joinedRows("SELECT CAST(perimeter AS CHAR) FROM m931_dbf ORDER BY sr_recno"), testing::kGisPerimeters);
    EXPECT_EQ(joinedRows("SELECT CAST(drainage910 AS CHAR) FROM m931_dbf ORDER BY sr_recno"), testing::kGisDrainage);
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportDecimalsInserts, ::testing::Values(kNoLocalFiles), testing::backendName);

}  // namespace
}  // namespace rvz
