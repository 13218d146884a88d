// The extra decimals of export_decimals_db_test on the path left when a
// MariaDB server refuses local files (MySQL 8's default): the batches go as
// INSERTs of many rows, their numbers as literals, rounded as their decimal
// text rounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "common/throwaway_mariadb.h"
#include "dbadmin/export.h"
#include "export_decimals_cases.h"
#include "export_fixture.h"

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
        prepare("rvz-export-decimals-inserts", {"m995_dbf"});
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

INSTANTIATE_TEST_SUITE_P(Servers, ExportDecimalsInserts, ::testing::Values(kNoLocalFiles), testing::backendName);

}  // namespace
}  // namespace rvz
