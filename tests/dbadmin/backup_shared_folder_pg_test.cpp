// The unattended backup in a folder others can write (no sticky bit), with
// the real PostgreSQL for the connection check and a stand-in pg_dump that
// plays the other user: files of another user waiting under the names the
// backup writes, and the dump's temporary name swapped for a link while the
// tool runs.  Nothing of the backup may be readable by anyone else while it
// is written, and nothing outside the backup's own files may be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "common/backup_fixture.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "dbadmin/backup_unattended.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/unique_fd.h"

namespace fs = std::filesystem;
using namespace rvz::testing;

namespace {

constexpr uid_t kNobody = 65534;
// The run's stamp, fixed by a virtual clock, so the names are known ahead.
constexpr const char* kStamp = "20310506_070809";

class SharedFolderBackup : public BackupFolderTest {
protected:
    void SetUp() override {
        BackupFolderTest::SetUp();
        rt::setExitStatus(0);
        rt::setName("W_GERAR_BKP", "S");
        oldClock_ = rt::setClock(std::make_shared<rt::VirtualClock>(rt::localTimePoint(2031, 5, 6, 7, 8, 9)));
        // Anyone may create, rename and remove files here.
        fs::permissions(dir_, fs::perms::all);
    }
    void TearDown() override {
        rt::setClock(oldClock_);
        rt::setExitStatus(0);
        BackupFolderTest::TearDown();
    }
    void mainConnection(const ServerInfo& pg) {
        rt::declareGlobal("V_MYSQL_POSTRGRES", "P");
        rt::declareGlobal("V_IP_LOCALHOST", pg.host + ":" + std::to_string(pg.port));
        rt::declareGlobal("V_DATABASE", pg.database);
        rt::declareGlobal("V_USUARIO", pg.user);
        rt::declareGlobal("V_SENHA", pg.password);
    }
    // A stand-in pg_dump: runs `before`, then writes `bytes` of the command
    // into wherever it is told to write (--file, else its output).
    void fakeDump(const std::string& before, const std::string& bytes) {
        writeTool(dir_ / "bin", "pg_dump",
                  "out=/dev/stdout\n"
                  "while [ $# -gt 1 ]; do [ \"$1\" = --file ] && out=\"$2\"; shift; done\n" +
                      before + "\n" + bytes + " > \"$out\"");
    }
    std::shared_ptr<rt::Clock> oldClock_;
};

// Regular files of the folder, not the other user's, that others could read
// or write; collected while `run` runs.
std::set<std::string> openToOthersWhile(const fs::path& dir, const std::function<void()>& run) {
    std::atomic<bool> done{false};
    std::set<std::string> seen;
    std::thread watcher([&] {
        while (!done) {
            std::error_code ec;
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                struct stat st {};
                if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid == kNobody) continue;
                if ((st.st_mode & 0077) != 0) seen.insert(it->path().filename().string());
            }
        }
    });
    run();
    done = true;
    watcher.join();
    return seen;
}

TEST_F(SharedFolderBackup, AnotherUsersFilesUnderTheNamesNeverSeeTheBackup) {
    RVZ_REQUIRE_PG(pg);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave files of another user (nobody) under the backup's names";
    mainConnection(pg);
    // A dump large enough that the zip takes a while to write.
    fakeDump("", "head -c 12000000 /dev/urandom");
    // Empty 0666 files of nobody wait under both names of the run; their
    // owner keeps them open.
    const std::string backup = std::string("bkp_korvo_") + kStamp + ".backup";
    const std::string zip = std::string("diario_") + kStamp + ".zip";
    std::vector<rt::UniqueFd> planted;
    for (const std::string& name : {backup, zip}) {
        planted.emplace_back(::open((dir_ / name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666));
        ASSERT_GE(planted.back().get(), 0) << name;
        ASSERT_EQ(::fchown(planted.back().get(), kNobody, kNobody), 0);
        ASSERT_EQ(::fchmod(planted.back().get(), 0666), 0);
    }

    bool ok = false;
    const std::set<std::string> open = openToOthersWhile(dir_, [&] {
        ok = rvz::FAZER_BACKUP_SEM_OPERADOR({"diario", "S", "N", (dir_ / "bin").string()});
    });
    ASSERT_TRUE(ok) << shown();
    EXPECT_EQ(rt::exitStatus(), 0);
    EXPECT_TRUE(open.empty()) << "readable by others while written: " << *open.begin();

    for (const std::string& name : {backup, zip}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::lstat((dir_ / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid()) << "a file of the program's own";
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Nothing of the other user's was written into.
    for (const rt::UniqueFd& fd : planted) {
        struct stat st {};
        ASSERT_EQ(::fstat(fd.get(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
    }
    // The archive is whole and holds the backup.
    int err = 0;
    zip_t* z = zip_open((dir_ / zip).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    ASSERT_NE(z, nullptr) << err;
    const std::string dump = readFile(dir_ / backup);
    std::string back(dump.size(), '\0');
    zip_file_t* f = zip_fopen(z, backup.c_str(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zip_fread(f, back.data(), back.size()), static_cast<zip_int64_t>(back.size()));
    zip_fclose(f);
    zip_close(z);
    EXPECT_TRUE(back == dump);
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("unzip -tq " + shellQuoted((dir_ / zip).string()) + " >/dev/null").c_str()), 0);
    }
}

TEST_F(SharedFolderBackup, TheDumpNeverGoesThroughALinkSwappedInWhileItRuns) {
    RVZ_REQUIRE_PG(pg);
    mainConnection(pg);
    ScratchFolder outside("rvz_bkp_outside");
    const fs::path victim = outside / "victim.txt";
    std::ofstream(victim) << "outside";
    // While the tool runs, every file of the backup's names (its temporary
    // name among them) is swapped for a link to the outside file.
    fakeDump("for f in .bkp_korvo_* bkp_korvo_*; do [ -e \"$f\" ] || continue; rm -f \"$f\"; ln -s " +
                 shellQuoted(victim.string()) + " \"$f\"; done",
             "printf 'dump bytes'");

    const bool ok = rvz::FAZER_BACKUP_SEM_OPERADOR({"diario", "S", "N", (dir_ / "bin").string()});
    EXPECT_EQ(readFile(victim), "outside");
    // The tool's output went into the program's own file, which is no
    // longer under its name: the run refuses to put anything in place.
    EXPECT_FALSE(ok);
    EXPECT_EQ(rt::exitStatus(), 1);
    EXPECT_FALSE(filesContaining(dir_ / "relat", "replaced by another file while it was written").empty());
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_FALSE(fs::is_symlink(e.path()) && e.path().filename().string()[0] != '.')
            << e.path() << " is a link under a name of the backup";
}

}  // namespace
