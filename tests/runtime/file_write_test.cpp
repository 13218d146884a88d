// Files written for the operator: a new file never replaces another run's,
// a write that fails is told and leaves nothing behind, files holding data
// are readable by their owner alone, and nothing planted under a name the
// program writes (a link, a pipe, another user's file) is written through:
// it is told once and left as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "runtime/file_write.h"

namespace {

namespace fs = std::filesystem;
using rvz::testing::readFile;

class FileWrite : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
    rvz::testing::ScratchFolder dir_{"rvz-file-write"};
};

TEST_F(FileWrite, ANameInUseGetsTheNextFreeSuffixAndTheOldFileStays) {
    std::ofstream(at("korvo20260105_1432.log")) << "first run";
    std::ofstream(at("korvo20260105_1432_2.log")) << "second run";
    fs::create_directory(at("duracao_1.txt"));  // whatever stands there is not replaced

    const rt::WrittenFile third = rt::writeNewFile(at("korvo20260105_1432.log"), "third run", 0600);
    ASSERT_TRUE(third.ok()) << third.error;
    EXPECT_EQ(third.name, at("korvo20260105_1432_3.log"));
    EXPECT_EQ(readFile(third.name), "third run");
    EXPECT_EQ(modeOf(third.name), 0600u);
    EXPECT_EQ(readFile(at("korvo20260105_1432.log")), "first run");
    EXPECT_EQ(readFile(at("korvo20260105_1432_2.log")), "second run");

    const rt::WrittenFile timing = rt::writeNewFile(at("duracao_1.txt"), "x", 0644);
    EXPECT_EQ(timing.name, at("duracao_1_2.txt"));
    const rt::WrittenFile plain = rt::writeNewFile(at("sem_extensao"), "", 0600);
    EXPECT_EQ(plain.name, at("sem_extensao"));
    EXPECT_EQ(rt::writeNewFile(at("sem_extensao"), "", 0600).name, at("sem_extensao_2"));
}

// A report or timing file of a run in the same minute, of this user, is
// replaced: whoever looks for the name reads the latest run's.  Anything
// else under the name is left as it is and the file goes to the next name
// that is free or this user's own.
TEST_F(FileWrite, AReportReplacesTheUsersOwnFileOfTheNameAndNothingElse) {
    std::ofstream(at("duracao_20260105_1432.txt")) << "older run";
    ::chmod(at("duracao_20260105_1432.txt").c_str(), 0644);
    const rt::WrittenFile own = rt::replaceOwnFile(at("duracao_20260105_1432.txt"), "this run", 0600);
    ASSERT_TRUE(own.ok()) << own.error;
    EXPECT_EQ(own.name, at("duracao_20260105_1432.txt"));
    EXPECT_EQ(readFile(own.name), "this run");
    EXPECT_EQ(modeOf(own.name), 0600u);

    struct Case {
        const char* what;
        std::function<void(const std::string& name)> plant;
    };
    std::ofstream(at("alvo")) << "authorized_keys\n";
    const std::vector<Case> cases = {
        {"link", [&](auto& n) { fs::create_symlink(at("alvo"), n); }},
        {"link to nothing yet", [&](auto& n) { fs::create_symlink(at("alvo.novo"), n); }},
        {"folder", [](auto& n) { fs::create_directory(n); }},
        {"pipe", [](auto& n) { ::mkfifo(n.c_str(), 0666); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(&c - cases.data());
        const std::string name = at("korvo" + n + ".log");
        c.plant(name);
        const rt::WrittenFile w = rt::replaceOwnFile(name, "relatorio", 0600);
        ASSERT_TRUE(w.ok()) << w.error;
        EXPECT_EQ(w.name, at("korvo" + n + "_2.log"));
        EXPECT_EQ(readFile(w.name), "relatorio");
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(name)));
    }
    EXPECT_EQ(readFile(at("alvo")), "authorized_keys\n");
    EXPECT_FALSE(fs::exists(at("alvo.novo")));

    if (::geteuid() == 0) {
        // Another user's report under the name; this user's own under the
        // next one, replaced in its turn.
        std::ofstream(at("importacao.log")) << "theirs";
        ASSERT_EQ(::chown(at("importacao.log").c_str(), 65534, 65534), 0);
        std::ofstream(at("importacao_2.log")) << "older run";
        const rt::WrittenFile w = rt::replaceOwnFile(at("importacao.log"), "this run", 0600);
        EXPECT_EQ(w.name, at("importacao_2.log"));
        EXPECT_EQ(readFile(at("importacao.log")), "theirs");
        EXPECT_EQ(readFile(at("importacao_2.log")), "this run");
    }

    const rt::WrittenFile missing = rt::replaceOwnFile(at("nao_existe/korvo.log"), "x", 0600);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.err, ENOENT);
    // No fresh name is left behind.
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

// In a folder others can write, the fresh file of a replacement is swapped
// for a link while it is written: nothing is put in place, the link's
// target is left alone, and the write says so.
TEST_F(FileWrite, AFileSwappedWhileWrittenIsNeverPutInPlace) {
    std::ofstream(at("alvo")) << "authorized_keys\n";
    std::ofstream(at("hbk.zip")) << "older backup";
    const rt::WrittenFile w = rt::replaceFileWith(at("hbk.zip"), 0600, [&](int fd, std::string&) {
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".hbk.zip.", 0) != 0) continue;
            fs::rename(e.path(), at("levado"));
            fs::create_symlink(at("alvo"), e.path());
        }
        return ::write(fd, "backup", 6) == 6 ? 0 : errno;
    });
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.error, at("hbk.zip") + ": replaced by another file while it was written");
    EXPECT_EQ(readFile(at("hbk.zip")), "older backup");
    EXPECT_EQ(readFile(at("alvo")), "authorized_keys\n");
    EXPECT_EQ(readFile(at("levado")), "backup") << "the file written was the one taken away";
}

TEST_F(FileWrite, AFailedWriteIsToldAndLeavesNoFile) {
    const rt::WrittenFile missing = rt::writeNewFile(at("nao_existe/korvo.log"), "x", 0600);
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.name.empty());
    EXPECT_NE(missing.error.find("nao_existe/korvo.log: "), std::string::npos) << missing.error;

    // A disk that fills part way: the file size limit stands in for it.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const rt::WrittenFile full = rt::writeNewFile(at("korvo.log"), "more than four bytes", 0600);
    const bool appended = rt::appendPrivate(at("sqlerror.log"), "more than four bytes");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(full.ok());
    EXPECT_FALSE(fs::exists(at("korvo.log")));
    EXPECT_FALSE(appended);
}

TEST_F(FileWrite, AppendedLogsAreTheOwnersAlone) {
    const std::string log = at("sqlerror.log");
    ASSERT_TRUE(rt::appendPrivate(log, "a\n"));
    EXPECT_EQ(modeOf(log), 0600u);
    ::chmod(log.c_str(), 0644);  // left by an older run
    ASSERT_TRUE(rt::appendPrivate(log, "b\n"));
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(readFile(log), "a\nb\n");
    EXPECT_FALSE(rt::appendPrivate(at("nao_existe/sqlerror.log"), "x"));
}

// Captures what the runtime tells of refused files while alive.
class RefusalCapture {
public:
    RefusalCapture() {
        rt::setRefusedFileNotice([this](const rt::RefusedFile& f) { told.push_back(f); });
    }
    ~RefusalCapture() { rt::setRefusedFileNotice(nullptr); }
    std::vector<rt::RefusedFile> told;
};

// What stands under a log's name and is not this user's own log is left
// as it was; the lines go to the next free name, whose first line says why.
TEST_F(FileWrite, NothingPlantedUnderALogNameIsWrittenThrough) {
    struct Case {
        const char* what;
        std::function<void(const std::string& name, const std::string& target)> plant;
        rt::Refusal why;
    };
    const std::vector<Case> cases = {
        {"link to a file", [](auto& n, auto& t) { fs::create_symlink(t, n); }, rt::Refusal::SymbolicLink},
        {"link to nothing yet", [](auto& n, auto& t) { fs::create_symlink(t + ".novo", n); },
         rt::Refusal::SymbolicLink},
        {"second name of a file", [](auto& n, auto& t) { fs::create_hard_link(t, n); }, rt::Refusal::OtherNames},
        {"pipe", [](auto& n, auto&) { ::mkfifo(n.c_str(), 0666); }, rt::Refusal::NotRegularFile},
        {"folder", [](auto& n, auto&) { fs::create_directory(n); }, rt::Refusal::NotRegularFile},
    };
    static const char* const kWhy[] = {"is a symbolic link", "is not a regular file", "belongs to another user",
                                       "has other names (hard links)"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(&c - cases.data());
        const std::string target = at("alvo_" + n);
        std::ofstream(target) << "authorized_keys\n";
        ::chmod(target.c_str(), 0644);
        const std::string log = at("sqlerror_" + n + ".log");
        const std::string instead = at("sqlerror_" + n + "_2.log");
        c.plant(log, target);
        const std::string before = fs::is_regular_file(fs::symlink_status(log)) ? readFile(log) : "";

        RefusalCapture capture;
        EXPECT_TRUE(rt::appendPrivate(log, "\nssh-ed25519 AAAA attacker@x\n"));
        EXPECT_TRUE(rt::appendPrivate(log, "again\r\n"));
        EXPECT_EQ(readFile(target), "authorized_keys\n");
        EXPECT_EQ(modeOf(target), 0644u);
        EXPECT_FALSE(fs::exists(target + ".novo"));
        if (fs::is_regular_file(fs::symlink_status(log))) {
            EXPECT_EQ(readFile(log), before);
        }
        EXPECT_EQ(readFile(instead), log + ": not written, it " + kWhy[static_cast<int>(c.why)] +
                                         "; its lines are written here\n\nssh-ed25519 AAAA attacker@x\nagain\r\n");
        EXPECT_EQ(modeOf(instead), 0600u);
        ASSERT_EQ(capture.told.size(), 1u) << "told once";
        EXPECT_EQ(capture.told[0].path, log);
        EXPECT_EQ(capture.told[0].why, c.why);
        EXPECT_EQ(capture.told[0].instead, instead);
    }
}

// A log another user left in a shared folder, open to everyone (0666): the
// lines, row values among them, never go into it, and nothing of theirs is
// narrowed or taken over; the log goes on in a file of the running user's
// own, readable by that user alone, under the next name neither theirs nor
// anything else planted.  The same in a report folder (relat/) of theirs.
TEST_F(FileWrite, AnotherUsersLogIsSetAsideForAFileOfTheOwnersAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can leave files of another user (nobody)";
    const auto theirs = [&](const std::string& name) {
        std::ofstream(at(name)) << "theirs\n";
        EXPECT_EQ(::chown(at(name).c_str(), 65534, 65534), 0);
        ::chmod(at(name).c_str(), 0666);
        return at(name);
    };
    const std::string log = theirs("sqlerror.log");
    RefusalCapture capture;
    EXPECT_TRUE(rt::appendPrivate(log, "INSERT INTO m001_dbf VALUES ('segredo')\r\n"));
    EXPECT_TRUE(rt::appendPrivate(log, "de novo\r\n"));
    EXPECT_EQ(readFile(log), "theirs\n");
    EXPECT_EQ(modeOf(log), 0666u);
    const std::string instead = at("sqlerror_2.log");
    EXPECT_EQ(readFile(instead), log +
                                     ": not written, it belongs to another user; its lines are written here\r\n"
                                     "INSERT INTO m001_dbf VALUES ('segredo')\r\nde novo\r\n");
    EXPECT_EQ(modeOf(instead), 0600u);
    struct stat st {};
    ASSERT_EQ(::stat(instead.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    ASSERT_EQ(capture.told.size(), 1u);
    EXPECT_EQ(capture.told[0].why, rt::Refusal::OtherOwner);
    EXPECT_EQ(capture.told[0].instead, instead);

    // Their files under the next names too: the first name left over.
    theirs("pgs.log");
    theirs("pgs_2.log");
    fs::create_symlink(at("alvo"), at("pgs_3.log"));
    EXPECT_TRUE(rt::appendPrivate(at("pgs.log"), "linha\n"));
    EXPECT_EQ(readFile(at("pgs_2.log")), "theirs\n");
    EXPECT_NE(readFile(at("pgs_4.log")).find("linha\n"), std::string::npos);

    // relat/ of theirs holding the run's log under its name.
    fs::create_directory(at("relat"));
    ASSERT_EQ(::chown(at("relat").c_str(), 65534, 65534), 0);
    ::chmod(at("relat").c_str(), 0777);
    const std::string runLog = theirs("relat/roviveza_20260105_143207.log");
    EXPECT_TRUE(rt::appendPrivate(runLog, "14:32:07 Nao Conseguiu Gravar m001 ('segredo')\n"));
    EXPECT_EQ(readFile(runLog), "theirs\n");
    const std::string runInstead = at("relat/roviveza_20260105_143207_2.log");
    EXPECT_NE(readFile(runInstead).find("('segredo')"), std::string::npos);
    EXPECT_EQ(modeOf(runInstead), 0600u);

    // A script of theirs is never opened either.
    const std::string script = theirs("backup.sh");
    EXPECT_LT(rt::openOwnFile(script, rt::OwnFileAccess::ReadWrite, 0700, rt::OwnFile::Private, true).get(), 0);
    EXPECT_EQ(readFile(script), "theirs\n");
}

// relat/ of a shared working folder replaced by a link to another user's
// folder: nothing is created or appended there, and the folder is told.
TEST_F(FileWrite, NoFileGoesThroughAFolderPlantedAsALink) {
    dir_.enter();
    fs::create_directory("alheia");
    std::ofstream("alheia/authorized_keys") << "theirs\n";
    fs::create_symlink(fs::absolute("alheia"), "relat");
    struct Case {
        const char* path;
        std::function<bool(const std::string&)> write;
    };
    const std::vector<Case> cases = {
        {"relat/roviveza_20260105_143207.log", [](auto& p) { return rt::appendPrivate(p, "linha\n"); }},
        {"relat/roviveza_erro_20260105_143207_01.log", [](auto& p) { return rt::writeNewFile(p, "erro", 0600).ok(); }},
        {"relat/roviveza_20260105_143207.txt", [](auto& p) { return rt::replaceFile(p, "relatorio", 0600).ok(); }},
        {"relat/authorized_keys",
         [](auto& p) { return rt::openOwnFile(p, rt::OwnFileAccess::Append, 0600).get() >= 0; }},
    };
    RefusalCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(c.write(c.path));
    }
    // The folder is told, once for all the files it would have held.
    ASSERT_EQ(capture.told.size(), 1u);
    EXPECT_EQ(capture.told[0].path, "relat");
    EXPECT_EQ(capture.told[0].why, rt::Refusal::LinkedFolder);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator("alheia")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"authorized_keys"});
    EXPECT_EQ(readFile("alheia/authorized_keys"), "theirs\n");

    // Making the folder neither follows the link nor makes what it points
    // at; a folder that is missing is made for its owner alone.
    fs::create_symlink(fs::absolute("alheia/nova"), "relat2");
    EXPECT_FALSE(rt::makeFolders("relat"));
    EXPECT_FALSE(rt::makeFolders("relat2/"));
    EXPECT_FALSE(fs::exists("alheia/nova"));
    const mode_t umask = ::umask(022);
    const bool made = rt::makeFolders("propria/relat/");
    ::umask(umask);
    ASSERT_TRUE(made);
    EXPECT_EQ(modeOf("propria"), 0700u);
    EXPECT_EQ(modeOf("propria/relat"), 0700u);
    EXPECT_TRUE(rt::appendPrivate("propria/relat/x.log", "linha\n"));
    EXPECT_EQ(readFile("propria/relat/x.log"), "linha\n");
}

TEST_F(FileWrite, TablesWrittenInPlaceAreNeverALink) {
    // A link under a table's name is refused, and only an accepted file is
    // emptied.
    const std::string target = at("alvo");
    std::ofstream(target) << "original";
    fs::create_symlink(target, at("m001.dbf"));
    RefusalCapture capture;
    EXPECT_LT(rt::openOwnFile(at("m001.dbf"), rt::OwnFileAccess::ReadWrite, 0666, rt::OwnFile::Shared, true).get(), 0);
    EXPECT_EQ(readFile(target), "original");
    ASSERT_EQ(capture.told.size(), 1u);
    EXPECT_EQ(capture.told[0].why, rt::Refusal::SymbolicLink);

    bool created = false;
    EXPECT_GE(
        rt::openOwnFile(at("m003.dbf"), rt::OwnFileAccess::ReadWrite, 0666, rt::OwnFile::Shared, false, &created).get(),
        0);
    EXPECT_TRUE(created);
}

// A table of a shared folder may belong to another station's user (here
// `nobody`): it is written in place, where a private file of another user
// would be refused.
TEST_F(FileWrite, AnotherStationsTableIsWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give the table to another user (nobody)";
    const std::string theirs = at("m002.dbf");
    std::ofstream(theirs) << "their table";
    ::chmod(theirs.c_str(), 0666);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    RefusalCapture capture;
    EXPECT_GE(rt::openOwnFile(theirs, rt::OwnFileAccess::ReadWrite, 0666, rt::OwnFile::Shared, true).get(), 0);
    EXPECT_EQ(readFile(theirs), "");
    EXPECT_TRUE(capture.told.empty());
    // The same file opened as one of the program's own is refused.
    std::ofstream(theirs) << "their table";
    EXPECT_LT(rt::openOwnFile(theirs, rt::OwnFileAccess::ReadWrite, 0600, rt::OwnFile::Private, false).get(), 0);
    EXPECT_EQ(readFile(theirs), "their table");
    ASSERT_EQ(capture.told.size(), 1u);
    EXPECT_EQ(capture.told[0].why, rt::Refusal::OtherOwner);
}

TEST_F(FileWrite, AReplacementTakesTheNamesPlaceAndNeverWritesThroughIt) {
    const std::string target = at("alvo");
    std::ofstream(target) << "original";
    ::chmod(target.c_str(), 0644);
    // A link under the file's name, and under the name older versions
    // wrote the replacement through.
    fs::create_symlink(target, at("korvo.ini"));
    fs::create_symlink(target, at("korvo.ini.novo"));

    const rt::WrittenFile w = rt::replaceFile(at("korvo.ini"), "cifrado", 0600);
    ASSERT_TRUE(w.ok()) << w.error;
    EXPECT_EQ(readFile(target), "original");
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at("korvo.ini"))));
    EXPECT_EQ(readFile(at("korvo.ini")), "cifrado");
    EXPECT_EQ(modeOf(at("korvo.ini")), 0600u);
    ASSERT_TRUE(rt::replaceFile(at("korvo.ini"), "de novo", 0600).ok());
    EXPECT_EQ(readFile(at("korvo.ini")), "de novo");
    // Nothing else is left in the folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alvo", "korvo.ini", "korvo.ini.novo"}));

    const rt::WrittenFile missing = rt::replaceFile(at("nao_existe/korvo.ini"), "x", 0600);
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error.find("nao_existe/korvo.ini: "), std::string::npos) << missing.error;
}

}  // namespace

namespace {

// The streamed replacement copies a file of several MB byte for byte through
// a fresh name, replacing (not following) a link under the name; a source
// that cannot be read is named and leaves the old file and nothing else.
TEST_F(FileWrite, AStreamedReplacementCopiesEveryByteAndNeverWritesThroughALink) {
    std::string bytes(std::size_t{5} << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 16)) & 0xFF);
    std::ofstream(at("origem.bak"), std::ios::binary) << bytes;
    std::ofstream(at("alvo")) << "original";
    fs::create_symlink(at("alvo"), at("copia.bak"));

    const rt::WrittenFile w = rt::replaceFileFrom(at("copia.bak"), at("origem.bak"), 0600);
    ASSERT_TRUE(w.ok()) << w.error;
    EXPECT_EQ(readFile(at("alvo")), "original");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at("copia.bak"))));
    EXPECT_TRUE(readFile(at("copia.bak")) == bytes) << "the copy differs from its source";
    EXPECT_EQ(modeOf(at("copia.bak")), 0600u);

    const rt::WrittenFile missing = rt::replaceFileFrom(at("copia.bak"), at("nao_existe.bak"), 0600);
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error.find("nao_existe.bak: "), std::string::npos) << missing.error;
    EXPECT_TRUE(readFile(at("copia.bak")) == bytes);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alvo", "copia.bak", "origem.bak"}));
}

}  // namespace
