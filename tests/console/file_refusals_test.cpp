// A link planted under each log name the program appends to (in a folder
// others may write): the link's target stays as it was, and the operator
// is told which file was not written and why; an unattended run logs it,
// and fails only when lines were lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "console/file_refusals.h"
#include "console/unattended.h"
#include "errors/error_files.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "sqldriver/sqllog.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using rvz::testing::readFile;

class FileRefusals : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        folder_.enter();
        installRefusedFileNotice();
        std::ofstream("alvo") << "authorized_keys\n";
        ::chmod("alvo", 0644);
    }
    void TearDown() override {
        rt::setRefusedFileNotice(nullptr);
        ConsoleTest::TearDown();
    }
    static unsigned modeOf(const char* path) {
        struct stat st {};
        return ::stat(path, &st) == 0 ? st.st_mode & 0777 : 0;
    }
    rvz::testing::ScratchFolder folder_{"rvz-refusals"};
};

TEST_F(FileRefusals, ALinkUnderEachLogNameLeavesItsTargetAndIsTold) {
    struct Log {
        std::string name;
        std::function<void()> write;
    };
    fs::create_directories("relat");
    const std::vector<Log> logs = {
        {"sqlerror.log", [] { SR_MSGLOGFILE({rt::Value("\nssh-ed25519 AAAA attacker@x\n")}); }},
        {"pgs.log", [] { SR_DRIVERLOG(logfile::Pgs, "Connection Error"); }},
        {"mysql.log", [] { SR_DRIVERLOG(logfile::MySql, "Invalid data type in query : 99"); }},
        {"sqltrace.log", [] { SR_LOGFILE(logfile::Trace, {rt::Value("SELECT 1")}); }},
        {"changestruct.log", [] { SR_LOGFILE(logfile::ChangeStruct, {rt::Value("ALTER TABLE")}); }},
        {unattendedLogPath(), [] { logUnattended("mensagem"); }},
    };
    for (const Log& log : logs) {
        SCOPED_TRACE(log.name);
        fs::create_symlink(fs::absolute("alvo"), log.name);
        rvz::testing::ScreenAtKeyWait seen;
        log.write();
        EXPECT_EQ(readFile("alvo"), "authorized_keys\n");
        EXPECT_EQ(modeOf("alvo"), 0644u);
        EXPECT_TRUE(fs::is_symlink(log.name));
        EXPECT_TRUE(seen.showed("Nao Gravou o Arquivo " + log.name + ": e um link simbolico"));
    }
}

// relat/ replaced by a link to another user's folder: neither the run log
// nor the error files are written there, the operator is told (once), and
// an unattended run fails; relat/ the program makes is its owner's alone.
TEST_F(FileRefusals, ALinkPlantedAsTheReportFolderIsNeverWrittenThrough) {
    fs::create_directory("alheia");
    fs::create_symlink(fs::absolute("alheia"), "relat");
    {
        rvz::testing::ScreenAtKeyWait seen;
        logUnattended("mensagem com dados");
        EXPECT_TRUE(gravarArquivosDeErro("erro", std::string_view("segundo")).primeiro.empty());
        EXPECT_TRUE(fs::is_empty("alheia"));
        EXPECT_TRUE(seen.showed("Nao Gravou na Pasta relat: e um link simbolico"));
    }

    folder_.enter("sem_operador");
    fs::create_symlink(fs::absolute("../alheia"), "relat");
    rt::setName("W_EXP_DBF", "S");
    gravarArquivosDeErro("erro de uma execucao sem operador", std::nullopt);
    logUnattended("mensagem com dados");
    EXPECT_TRUE(fs::is_empty("../alheia"));
    EXPECT_EQ(rt::exitStatus(), 1);

    fs::remove("relat");
    const mode_t umask = ::umask(022);
    logUnattended("mensagem");
    ::umask(umask);
    EXPECT_EQ(modeOf("relat"), 0700u);
    EXPECT_NE(readFile(unattendedLogPath()).find("mensagem"), std::string::npos);
}

// An unattended run logs the refusal; its lines went on under the next
// free name, so nothing was lost and the run's status stays as it was.
TEST_F(FileRefusals, AnUnattendedRunLogsTheRefusalAndKeepsTheLines) {
    rt::setName("W_EXP_DBF", "S");
    fs::create_symlink(fs::absolute("alvo"), "sqlerror.log");
    SR_MSGLOGFILE({rt::Value("linha recusada")});
    EXPECT_EQ(readFile("alvo"), "authorized_keys\n");
    EXPECT_NE(readFile(unattendedLogPath())
                  .find("Nao Gravou o Arquivo sqlerror.log: e um link simbolico; gravado em sqlerror_2.log"),
              std::string::npos);
    EXPECT_NE(readFile("sqlerror_2.log").find("linha recusada"), std::string::npos);
    EXPECT_EQ(rt::exitStatus(), 0);
}

}  // namespace
}  // namespace rvz
