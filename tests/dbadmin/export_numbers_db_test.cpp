// Numbers of exact writers through the real export into both servers, on
// the batch path (PostgreSQL COPY, MariaDB LOAD DATA) and one row at a time
// (an INSERT of literals): each stored as its text says, or its row refused
// with the value and the reason, never stored as another number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "dbadmin/export.h"
#include "export_fixture.h"
#include "export_numbers_cases.h"

namespace rvz {
namespace {

class ExportNumbersDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-numbers", {"m994_dbf"});
        if (HasFatalFailure()) return;
        rt::declareGlobal("V_ENTER", "\r\n");
    }
};

TEST_P(ExportNumbersDb, EveryNumberIsStoredAsItsTextSaysOrRefusedWithItsReason) {
    const std::string dir = scratchFolder().string();
    testing::writeNumberCases(dir + "/m994.dbf");
    const std::vector<std::string> stored = testing::storedNumberCases(isPg());
    const auto refused = static_cast<std::int64_t>(testing::kNumberCases.size() - stored.size());
    for (const int batchRows : {500, 1}) {
        SCOPED_TRACE(batchRows > 1 ? "batch" : "one row at a time");
        std::filesystem::remove(dir + "/sqlerror.log");
        ExportCopyOptions o;
        o.batchRows = batchRows;
        const ExportResult r = exportarArquivos("S", o);
        const std::string log = rvz::testing::readFile(dir + "/sqlerror.log");
        EXPECT_EQ(r.filesFailed, 0) << errorsText() << log;
        EXPECT_EQ(r.rowsCopied, static_cast<std::int64_t>(stored.size())) << log;
        EXPECT_EQ(r.rowsRefused, refused) << log;
        EXPECT_EQ(r.exitStatus(), export_status::Refused);
        EXPECT_EQ(joinedRows(testing::numberColumnsQuery("m994_dbf", isPg())), stored);
        const std::string report = rvz::testing::readFile(dir + "/" + r.reportFile);
        for (std::size_t i = 0; i < testing::kNumberCases.size(); ++i) {
            const testing::NumberCase& c = testing::kNumberCases[i];
            if (isPg() ? c.pg : c.my) continue;
            const std::string record = "Registro " + std::to_string(i + 1) + " do arquivo m994.dbf nao exportado: ";
            EXPECT_NE(log.find(record), std::string::npos) << c.text << "\n" << log;
            EXPECT_NE(log.find(c.refusal), std::string::npos) << c.text << "\n" << log;
            // The report's line of the record gives the reason too.
            const std::string recno = std::to_string(i + 1);
            const std::size_t line = report.find(std::string(10 - recno.size(), ' ') + recno + "   " + recno + " ");
            ASSERT_NE(line, std::string::npos) << report;
            EXPECT_NE(report.substr(line, report.find('\n', line) - line).find(c.refusal), std::string::npos) << report;
        }
        // Fields wider than 32 are read: the file is neither damaged nor refused.
        EXPECT_EQ(log.find("corrupt"), std::string::npos) << log;
        drop("m994_dbf");
    }
}

RVZ_INSTANTIATE_SERVERS(ExportNumbersDb);

}  // namespace
}  // namespace rvz
