// A new table and memo put in place of the older pair: whatever step the
// process is killed at, the table read afterwards (once the clean-up that
// the next import and the program's start run has passed) has each record
// with its own memo, the older pair's or the new one's, and nothing of the
// installation is left; an installation that still runs is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "dbadmin/import_files.h"
#include "dbadmin/import_install.h"
#include "dbadmin/memo_pair_fixture.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::installKilledAfter;

constexpr const char* kStem = "m208";

// The table's files in the folder (the driver's log, where a finished
// installation is told, apart).
std::vector<std::string> here() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().filename() != "sqlerror.log") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Every file of the folder last changed an hour ago: the clean-up leaves
// the files of the last seconds to the import that may be making them.
void ageFiles() {
    for (const auto& e : fs::directory_iterator("."))
        fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
}

struct MemoCase {
    bool older;  // the older table has memos
    bool fresh;  // the new one has
};

const MemoCase kMemoCases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
const InstallStep kSteps[] = {InstallStep::OlderKept, InstallStep::Journal, InstallStep::Memo, InstallStep::Table,
                              InstallStep::OlderMemo};

class ImportInstall : public ::testing::Test {
protected:
    void SetUp() override { folder_.enter(); }

    // The older pair in place and the new one under a temporary base of
    // its own (answered) in the folder `name`.
    std::string prepare(const std::string& name, const MemoCase& c) {
        folder_.enter(name);
        testing::makeMemoPairTable(kStem, "velho", 3, c.older);
        const std::string temp = importTemporaryBase(kStem);
        testing::makeMemoPairTable(temp, "novo", 5, c.fresh);
        return temp;
    }

    testing::ScratchFolder folder_{"rvz-import-install"};
};

// A process killed after each step of the installation: before the
// journal is on disk the older pair stays, after it the new pair goes in
// place; the journal, the temporary files and the older files kept aside
// all go.
TEST_F(ImportInstall, AKillAtAnyStepLeavesATableWithItsOwnMemos) {
    int n = 0;
    for (const MemoCase& c : kMemoCases) {
        for (const InstallStep at : kSteps) {
            SCOPED_TRACE("memo velho " + std::to_string(c.older) + ", novo " + std::to_string(c.fresh) + ", passo " +
                         std::to_string(static_cast<int>(at)));
            const std::string temp = prepare("caso" + std::to_string(++n), c);
            ASSERT_TRUE(installKilledAfter(temp, kStem, c.fresh, at));

            const bool journal = c.older || c.fresh;
            if (at == InstallStep::Memo && c.older && c.fresh) {
                // The moment that once cost every memo: the older table
                // beside the new memo file.
                EXPECT_EQ(testing::memoPairRead(kStem), "velho 1 le memo de novo 1");
            }
            ageFiles();
            removeLeftImportFiles(kStem);
            const bool fresh = at >= InstallStep::Table || (journal && at >= InstallStep::Journal);
            EXPECT_EQ(testing::memoPairRead(kStem), fresh ? "novo" : "velho");
            const bool told = testing::readFile("sqlerror.log").find(
                                  "Importacao interrompida de m208.dbf completada: tabela e memo novos no lugar") !=
                              std::string::npos;
            EXPECT_EQ(told, journal && at >= InstallStep::Journal);
            std::vector<std::string> pair{std::string(kStem) + ".dbf"};
            if (fresh ? c.fresh : c.older) pair.push_back(std::string(kStem) + ".dbt");
            EXPECT_EQ(here(), pair);
        }
    }
}

// Another process's clean-up (its import of the table, its start) while
// the installation runs: nothing of it is touched, at any step, and it ends
// with the new pair in place and nothing else.
TEST_F(ImportInstall, ACleanUpMeanwhileLeavesARunningInstallationAlone) {
    const std::string temp = prepare("correndo", {true, true});
    ImportRunningLock lock;
    ASSERT_TRUE(lock.take(temp + ".dbf"));
    ageFiles();
    OlderFiles older;
    int seen = 0;
    const std::error_code ec = installImportedTable(temp, kStem, true, older, [&](InstallStep s) {
        ++seen;
        const std::vector<std::string> before = here();
        EXPECT_TRUE(removeLeftImportFiles(kStem).empty()) << static_cast<int>(s);
        EXPECT_TRUE(removeLeftImportFiles().empty()) << static_cast<int>(s);
        EXPECT_EQ(here(), before);
    });
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(testing::memoPairRead(kStem), "novo");
    older.removeNow();
    EXPECT_EQ(here(), (std::vector<std::string>{"m208.dbf", "m208.dbt"}));
}

// Journals that cannot be followed forward: one cut while it was written
// (no file had moved: the older pair stays, the copy's files go as a cut
// copy's), and one whose new table is gone (the older memo is put back).
TEST_F(ImportInstall, WithoutTheNewFilesTheOlderPairStays) {
    {
        const std::string temp = prepare("meio", {true, true});
        { std::ofstream(temp + ".troca") << "rvz-troca 1\nnovo.dbf 12"; }
        ageFiles();
        removeLeftImportFiles(kStem);
        EXPECT_EQ(testing::memoPairRead(kStem), "velho");
        EXPECT_EQ(here(), (std::vector<std::string>{"m208.dbf", "m208.dbt"}));
    }
    {
        const std::string temp = prepare("sem_tabela_nova", {true, true});
        ASSERT_TRUE(installKilledAfter(temp, kStem, true, InstallStep::Memo));
        fs::remove(temp + ".dbf");
        removeLeftImportFiles();
        EXPECT_EQ(testing::memoPairRead(kStem), "velho");
        EXPECT_EQ(here(), (std::vector<std::string>{"m208.dbf", "m208.dbt"}));
    }
}

// The table's rename refused (a folder holds the table's name) after the
// new memo went in: the older memo is back under its name, and nothing of
// the installation is left but the new table the caller removes.
TEST_F(ImportInstall, ATableThatCannotTakeItsNamePutsTheOlderMemoBack) {
    const std::string temp = prepare("recusada", {true, true});
    const std::string olderMemo = testing::readFile("m208.dbt");
    fs::remove("m208.dbf");
    fs::create_directories("m208.dbf/dentro");
    OlderFiles older;
    const std::error_code ec = installImportedTable(temp, kStem, true, older);
    EXPECT_TRUE(ec);
    EXPECT_TRUE(older.empty());
    EXPECT_EQ(testing::readFile("m208.dbt"), olderMemo);
    EXPECT_EQ(here(), (std::vector<std::string>{"m208.dbf", "m208.dbt", temp + ".dbf"}));
}

}  // namespace
}  // namespace rvz
