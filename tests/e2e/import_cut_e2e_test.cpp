// The real program started in a folder where an import was killed between
// putting a table's new memo in place and its new table: before anything
// reads the folder's tables the installation is finished, so the table
// reads its own memos, and nothing of the import is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "dbadmin/import_files.h"
#include "dbadmin/memo_pair_fixture.h"
#include "runtime/process.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

class ImportCutE2e : public testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        exe_ = testing::programPath();
        if (!fs::exists(exe_)) GTEST_SKIP() << "roviveza not built at " << exe_;
        folder_.enter();
    }

    std::string exe_;
    testing::ScratchFolder folder_{"rvz_import_cut_e2e"};
};

TEST_F(ImportCutE2e, TheProgramsStartFinishesAnInstallationCutBetweenMemoAndTable) {
    testing::makeMemoPairTable("m208", "velho", 3, true);
    const std::string temp = importTemporaryBase("m208");
    testing::makeMemoPairTable(temp, "novo", 5, true);
    ASSERT_TRUE(testing::installKilledAfter(temp, "m208", true, InstallStep::Memo));
    ASSERT_EQ(testing::memoPairRead("m208"), "velho 1 le memo de novo 1");

    // An unattended export with nothing to connect to: it fails at once,
    // after the start.
    rt::ProcessSpec spec;
    spec.argv = {exe_, "EXP"};
    spec.env = {{"RVZ_CONSOLE", "memory"}};
    spec.timeout = std::chrono::seconds(60);
    const rt::ProcessResult run = rt::runProcess(spec);
    EXPECT_FALSE(run.ok());

    EXPECT_EQ(testing::memoPairRead("m208"), "novo");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().filename().string().rfind("m208", 0) == 0) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"m208.dbf", "m208.dbt"}));
}

}  // namespace
}  // namespace rvz
