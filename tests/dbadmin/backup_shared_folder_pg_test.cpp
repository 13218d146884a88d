// The unattended backup in a folder others can write (no sticky bit), with
// the real PostgreSQL for the connection check and a stand-in pg_dump that
// plays the other user: files of another user waiting under the names the
// backup writes, and the dump's temporary name swapped for a link while the
// tool runs.  Nothing of the backup may be readable by anyone else while it
// is written, and nothing outside the backup's own files may be written.
// The same for the copy-to folder: its copy swapped for a link while it is
// written, the folder itself another user's link; and a copy that fails
// says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "common/backup_fixture.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "dbadmin/backup_unattended.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/regular_file.h"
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
    // The lines of the run's log, without their times.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::error_code ec;
        for (fs::directory_iterator it(dir_ / "relat", ec), end; !ec && it != end; it.increment(ec)) {
            std::istringstream in(readFile(it->path()));
            for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
        }
        return lines;
    }
    // Whether a line of the run's log begins with `text`.
    bool logged(const std::string& text) const {
        for (const std::string& line : logLines())
            if (line.rfind(text, 0) == 0) return true;
        return false;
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

// Holds every read of a file of `folder` (not of its subfolders) until
// `onRead` has run for it, through the kernel's permission events: the
// copy of the backup reads its source only once its own new file exists,
// so a test can act on that file at a known moment, as another user
// watching the folder could by luck.  Needs root (and a kernel that offers
// the events).
class ReadGate {
public:
    ReadGate(const fs::path& folder, std::function<void(const std::string& file)> onRead)
        : fd_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE)), onRead_(std::move(onRead)) {
        if (fd_.get() < 0 || ::fanotify_mark(fd_.get(), FAN_MARK_ADD, FAN_ACCESS_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                                             folder.c_str()) != 0) {
            why_ = std::strerror(errno);
            fd_.reset();
            return;
        }
        thread_ = std::thread([this] { answer(); });
    }
    ~ReadGate() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return fd_.get() >= 0; }
    const std::string& why() const { return why_; }

private:
    void answer() {
        alignas(fanotify_event_metadata) char buf[4096];
        while (!done_) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
            if (n <= 0) continue;
            auto* e = reinterpret_cast<fanotify_event_metadata*>(buf);
            for (ssize_t left = n; FAN_EVENT_OK(e, left); e = FAN_EVENT_NEXT(e, left)) {
                if (e->fd < 0) continue;
                std::error_code ec;
                const fs::path file = fs::read_symlink("/proc/self/fd/" + std::to_string(e->fd), ec);
                onRead_(file.filename().string());
                fanotify_response r{e->fd, FAN_ALLOW};
                (void)!::write(fd_.get(), &r, sizeof r);
                ::close(e->fd);
            }
        }
    }
    rt::UniqueFd fd_;
    std::function<void(const std::string&)> onRead_;
    std::string why_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The copy-to folder is a share others can write (0777, no sticky bit):
// while the copy is written, another user takes its new file away and
// leaves a link to a file outside under its name.  The run must neither
// put that link under the backup's name nor say the backup was copied.
TEST_F(SharedFolderBackup, ACopySwappedWhileWrittenIsNeverSaidToBeCopied) {
    RVZ_REQUIRE_PG(pg);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave links of another user (nobody) and to hold reads";
    mainConnection(pg);
    fakeDump("", "head -c 3000000 /dev/urandom");
    ScratchFolder outside("rvz_bkp_outside");
    const fs::path victim = outside / "victim.txt";
    std::ofstream(victim) << "outside";
    for (const char* zip : {"N", "S"}) {
        SCOPED_TRACE(std::string("zip ") + zip);
        rt::setExitStatus(0);
        const fs::path copias = dir_ / (std::string("copias_") + zip);
        fs::create_directory(copias);
        fs::permissions(copias, fs::perms::all);
        std::atomic<int> swapped{0};
        ReadGate gate(dir_, [&](const std::string&) {
            for (const auto& e : fs::directory_iterator(copias)) {
                const std::string name = e.path().filename().string();
                if (name.front() != '.' || swapped) continue;
                fs::rename(e.path(), copias / "levado");
                fs::create_symlink(victim, e.path());
                EXPECT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
                ++swapped;
            }
        });
        if (!gate.ok()) GTEST_SKIP() << "the kernel holds no reads here: " << gate.why();

        const bool ok = rvz::FAZER_BACKUP_SEM_OPERADOR({"diario", zip, copias.string(), (dir_ / "bin").string()});
        EXPECT_EQ(swapped, 1) << "the copy's new file was not met";
        EXPECT_FALSE(ok);
        EXPECT_EQ(rt::exitStatus(), 1);
        EXPECT_TRUE(logged("Nao Copiou o Backup para \"" + copias.string() + "\": "));
        EXPECT_FALSE(filesContaining(dir_ / "relat", "replaced by another file while it was written").empty());
        EXPECT_FALSE(logged("Copiou o Backup para ")) << "a copy that is not there was said to be";
        EXPECT_EQ(readFile(victim), "outside");
        for (const auto& e : fs::directory_iterator(copias)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name.front() == '.' || name == "levado") << name << " stands under a name of the backup";
        }
        fs::remove_all(dir_ / "relat");
    }
}

// The copy-to folder, in a folder others can write, replaced by another
// user's link to a folder they could not write: nothing goes there.
TEST_F(SharedFolderBackup, ACopyToFolderThatIsAnotherUsersLinkIsRefused) {
    RVZ_REQUIRE_PG(pg);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave a link of another user (nobody)";
    mainConnection(pg);
    fakeDump("", "printf 'dump bytes'");
    const fs::path root = dir_ / "somente_root";
    fs::create_directory(root);
    fs::permissions(root, fs::perms::owner_all);
    const fs::path shared = dir_ / "publica";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all);
    fs::create_symlink(root, shared / "copias");
    ASSERT_EQ(::lchown((shared / "copias").c_str(), kNobody, kNobody), 0);

    const std::string copyTo = (shared / "copias").string();
    EXPECT_FALSE(rvz::FAZER_BACKUP_SEM_OPERADOR({"diario", "N", copyTo, (dir_ / "bin").string()}));
    EXPECT_EQ(rt::exitStatus(), 1);
    EXPECT_TRUE(logged("Nao Copiou o Backup para \"" + copyTo + "\": passa por um link simbolico de outro usuario (" +
                       rt::userNameOf(kNobody) + ")"))
        << ::testing::PrintToString(logLines());
    EXPECT_TRUE(fs::is_empty(root));
}

// A copy that fails says why: no such folder, a file where the folder
// should be, a folder that cannot be written, a full disk.
TEST_F(SharedFolderBackup, ACopyThatFailsSaysWhy) {
    RVZ_REQUIRE_PG(pg);
    mainConnection(pg);
    fakeDump("", "head -c 200000 /dev/urandom");
    std::ofstream(dir_ / "arquivo") << "x";
    fs::create_directory(dir_ / "somente_leitura");
    fs::permissions(dir_ / "somente_leitura", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        std::string copyTo;
        std::string why;
    };
    std::vector<Case> cases = {
        {(dir_ / "nao_existe").string(), "a pasta nao existe"},
        {(dir_ / "arquivo").string(), "nao e uma pasta"},
    };
    if (::geteuid() != 0) cases.push_back({(dir_ / "somente_leitura").string(), "a pasta nao pode ser gravada ("});
    // A small disk of the test's own: a filesystem in memory, mounted where
    // only this process sees it.
    const fs::path small = dir_ / "disco_pequeno";
    fs::create_directory(small);
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0)
        cases.push_back({small.string(), "disco cheio ("});
    else std::cerr << "no full disk case: a filesystem of the test's own cannot be mounted here\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copyTo);
        rt::setExitStatus(0);
        EXPECT_FALSE(rvz::FAZER_BACKUP_SEM_OPERADOR({"diario", "N", c.copyTo, (dir_ / "bin").string()}));
        EXPECT_EQ(rt::exitStatus(), 1);
        EXPECT_TRUE(logged("Nao Copiou o Backup para \"" + c.copyTo + "\": " + c.why))
            << ::testing::PrintToString(logLines());
        fs::remove_all(dir_ / "relat");
    }
    if (fs::exists(small)) {
        EXPECT_TRUE(fs::is_empty(small)) << "nothing of a failed copy is left";
        ::umount(small.c_str());
    }
}

}  // namespace
