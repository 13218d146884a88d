// Numbers with more decimals than their field declares reach both servers
// rounded as their decimal text rounds, half away from zero, on the batch
// path (PostgreSQL COPY, MariaDB LOAD DATA) and on the one-row path (an
// INSERT of literals) alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbadmin/export.h"
#include "export_decimals_cases.h"
#include "export_fixture.h"

namespace rvz {
namespace {

class ExportDecimalsDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-decimals", {"m995_dbf"});
    }
};

TEST_P(ExportDecimalsDb, ExtraDecimalsRoundAsTheirTextOnEveryPath) {
    testing::writeDecimalCases((scratchFolder() / "m995.dbf").string());
    std::vector<std::string> expected;
    for (const testing::DecimalCase& c : testing::kDecimalCases) expected.push_back(c.expected);
    for (const int batchRows : {500, 1}) {
        SCOPED_TRACE(batchRows > 1 ? "batch" : "one row at a time");
        ExportCopyOptions o;
        o.batchRows = batchRows;
        const ExportResult r = exportarArquivos("S", o);
        EXPECT_EQ(r.rowsCopied, static_cast<std::int64_t>(expected.size())) << errorsText();
        EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText();
        EXPECT_EQ(joinedRows(testing::decimalColumnsQuery("m995_dbf", isPg())), expected);
        drop("m995_dbf");
    }
}

RVZ_INSTANTIATE_SERVERS(ExportDecimalsDb);

}  // namespace
}  // namespace rvz
