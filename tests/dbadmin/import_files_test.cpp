// The temporary files imports leave in a folder others share: those of an
// import that no longer runs (killed during its copy) go when the table is
// imported again; those of a running import stay, whatever the process id
// in their name says, and so does everything else: other names, links,
// folders and other users' files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "dbadmin/import_files.h"
#include "runtime/background.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

class ImportFiles : public ::testing::Test {
protected:
    void SetUp() override { folder_.enter(); }

    // A file last changed `age` seconds ago.
    static void plant(const std::string& name, std::time_t age = 3600) {
        std::ofstream(name) << "dados de " << name;
        const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(age);
        fs::last_write_time(name, when);
    }

    static std::vector<std::string> here() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(".")) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    testing::ScratchFolder folder_{"rvz-import-files"};
};

TEST_F(ImportFiles, FreshNamesAreTheTemporaryNamesTheCleaningKnows) {
    const std::string a = importTemporaryBase("m208");
    const std::string b = importTemporaryBase("m208");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("m208__imp" + std::to_string(::getpid()) + "_", 0), 0u) << a;
    plant(a + ".dbf");
    plant(b + "_old.dbt");
    EXPECT_EQ(sorted(removeLeftImportFiles("m208")), sorted({a + ".dbf", b + "_old.dbt"}));
}

TEST_F(ImportFiles, OnlyTheFilesOfImportsThatNoLongerRunGo) {
    // An import killed during its copy: its table, memo and the older table
    // and memo it kept.
    const std::string dead = "m208__imp999999_a1b2c3d4e5";
    for (const char* ext : {".dbf", ".dbt", "_old.dbf", "_old.dbt"}) plant(dead + ext);
    // Its process id now belongs to a process that is no import (1 is
    // always alive): the name does not keep the files.
    const std::string reused = "m208__imp1_z9y8x7w6v5";
    for (const char* ext : {".dbf", ".dbt"}) plant(reused + ext);
    // A memo whose table is gone (the import removed it, then died).
    plant("m208__imp999998_memo0memo0.dbt");

    // A running import holds its lock on its table: table and memo stay.
    const std::string running = "m208__imp" + std::to_string(::getpid()) + "_runrunrun1";
    for (const char* ext : {".dbf", ".dbt"}) plant(running + ext);
    ImportRunningLock lock;
    ASSERT_TRUE(lock.take(running + ".dbf"));
    // A table the DBF driver has open for writing (an import between making
    // its table and locking it).
    const std::string open = "m208__imp999997_openopen11";
    plant(open + ".dbf");
    const int use = ::open((open + ".dbf").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(use, 0);
    ASSERT_EQ(::flock(use, LOCK_EX | LOCK_NB), 0);
    // Files just made (an import that has not locked its table yet).
    plant("m208__imp999996_youngyoung.dbf", 0);
    plant("m208__imp999995_youngmemo0.dbt", 0);

    // Anything else stays: other tables, names near the pattern, a link, a
    // folder.
    const std::vector<std::string> others{"m208.dbf",
                                          "m208.dbt",
                                          "m2080__imp999999_a1b2c3d4e5.dbf",
                                          "m20__imp999999_a1b2c3d4e5.dbf",
                                          "m208__imp999999_A1B2C3D4E5.dbf",
                                          "m208__imp999999_a1b2c3.dbf",
                                          "m208__imp999999_a1b2c3d4e5f.dbf",
                                          "m208__imp_a1b2c3d4e5.dbf",
                                          "m208__impx_a1b2c3d4e5.dbf",
                                          "m208__imp12345678901_a1b2c3d4e5.dbf",
                                          "m208__imp999999_a1b2c3d4e5.dbf.bak",
                                          "m208__imp999999_a1b2c3d4e5.ntx",
                                          "m208__imp999999_a1b2c3d4e5_new.dbf",
                                          "alvo"};
    for (const std::string& o : others) plant(o);
    fs::create_symlink(fs::absolute("alvo"), "m208__imp999994_linklink11.dbf");
    fs::create_symlink(fs::absolute("alvo"), "m208__imp999993_linkmemo11.dbt");
    fs::create_directory("m208__imp999992_pastapasta.dbf");
    const std::vector<std::string> before = here();

    const std::vector<std::string> removed = removeLeftImportFiles("m208");
    const std::vector<std::string> gone = sorted({dead + ".dbf", dead + ".dbt", dead + "_old.dbf", dead + "_old.dbt",
                                                  reused + ".dbf", reused + ".dbt", "m208__imp999998_memo0memo0.dbt"});
    EXPECT_EQ(sorted(removed), gone);
    std::vector<std::string> left;
    std::set_difference(before.begin(), before.end(), gone.begin(), gone.end(), std::back_inserter(left));
    EXPECT_EQ(here(), left);

    // Once the import is over (its lock let go, the driver's file closed),
    // its files are a dead import's too.
    lock.release();
    ::close(use);
    EXPECT_EQ(sorted(removeLeftImportFiles("m208")), sorted({running + ".dbf", running + ".dbt", open + ".dbf"}));
}

// The import running in another process, killed during its copy: its files
// stay while it runs and go after.
TEST_F(ImportFiles, AKilledImportsLockGoesWithItsProcess) {
    const std::string base = "m208__imp" + std::to_string(::getpid()) + "_killedimp1";
    plant(base + ".dbf");
    plant(base + ".dbt");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ImportRunningLock lock;
        const char ok = lock.take(base + ".dbf") ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(ok, 'y');
    EXPECT_TRUE(removeLeftImportFiles("m208").empty());
    EXPECT_TRUE(fs::exists(base + ".dbf"));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(sorted(removeLeftImportFiles("m208")), sorted({base + ".dbf", base + ".dbt"}));
}

// The older table a new one replaces is kept under a second name, so the
// rename that puts the new one in place frees nothing; it goes once the
// program waits for a key (or at once), and only the file kept goes.
TEST_F(ImportFiles, OlderFilesKeptAsideGoWhenTheProgramNextWaits) {
    const std::string base = importTemporaryBase("m208");
    plant("m208.dbf");
    plant("m208.dbt");
    plant("novo.dbf");
    {
        OlderFiles older;
        ASSERT_TRUE(older.keep("m208.dbf", base + "_old.dbf"));
        fs::rename("novo.dbf", "m208.dbf");
        fs::rename("m208.dbt", base + "_old.dbt");
        older.take(base + "_old.dbt");
        EXPECT_EQ(testing::readFile(base + "_old.dbf"), "dados de m208.dbf");
        EXPECT_EQ(testing::readFile("m208.dbf"), "dados de novo.dbf");
        older.removeWhenIdle();
        EXPECT_TRUE(older.empty());
    }
    // Handed on: still there until the key wait, then gone with the
    // callback that removed them.
    EXPECT_EQ(here(), sorted({"m208.dbf", base + "_old.dbf", base + "_old.dbt"}));
    rt::idlePoint();
    EXPECT_EQ(here(), std::vector<std::string>{"m208.dbf"});
    EXPECT_FALSE(rt::backgroundWorkPending());

    // A name that holds another file by then is left alone; what is still
    // kept goes with the object.
    plant("velho.dbf");
    {
        OlderFiles older;
        ASSERT_TRUE(older.keep("velho.dbf", base + "_old.dbf"));
        fs::remove(base + "_old.dbf");
        plant(base + "_old.dbf");
        plant("outro.dbf");
        ASSERT_TRUE(older.keep("outro.dbf", "outro_old.dbf"));
    }
    EXPECT_EQ(here(), sorted({"m208.dbf", base + "_old.dbf", "outro.dbf", "velho.dbf"}));

    // Only a regular file is kept aside, under a name nothing holds.
    fs::create_symlink(fs::absolute("m208.dbf"), "link.dbf");
    fs::create_directory("pasta.dbf");
    OlderFiles older;
    EXPECT_FALSE(older.keep("nada.dbf", "nada_old.dbf"));
    EXPECT_FALSE(older.keep("link.dbf", "link_old.dbf"));
    EXPECT_FALSE(older.keep("pasta.dbf", "pasta_old.dbf"));
    EXPECT_FALSE(older.keep("velho.dbf", base + "_old.dbf"));
    EXPECT_TRUE(older.empty());
}

TEST_F(ImportFiles, AnotherUsersFilesStay) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to another user (nobody)";
    const std::string theirs = "m208__imp999999_deoutrem01";
    for (const char* ext : {".dbf", ".dbt"}) {
        plant(theirs + ext);
        ASSERT_EQ(::chown((theirs + ext).c_str(), 65534, 65534), 0);
    }
    // Their memo beside a table of ours: the table goes, their memo stays.
    const std::string mixed = "m208__imp999998_misturado";
    plant(mixed + "1.dbf");
    plant(mixed + "1.dbt");
    ASSERT_EQ(::chown((mixed + "1.dbt").c_str(), 65534, 65534), 0);

    // Their journal beside a dead import's files of ours: it finishes no
    // installation and keeps none of our files either.
    const std::string journal = "m208__imp999997_comdiario1";
    plant(journal + ".dbf");
    plant(journal + ".troca");
    ASSERT_EQ(::chown((journal + ".troca").c_str(), 65534, 65534), 0);

    EXPECT_EQ(sorted(removeLeftImportFiles("m208")), sorted({mixed + "1.dbf", journal + ".dbf"}));
    EXPECT_TRUE(fs::exists(theirs + ".dbf"));
    EXPECT_TRUE(fs::exists(theirs + ".dbt"));
    EXPECT_TRUE(fs::exists(mixed + "1.dbt"));
    EXPECT_TRUE(fs::exists(journal + ".troca"));
}

}  // namespace
}  // namespace rvz
