// Files written for the operator: a new file never replaces another run's,
// a write that fails is told and leaves nothing behind, and files holding
// data are readable by their owner alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
