// The real program in EXP mode killed with SIGKILL in the middle of a large
// file, then run again: every table ends equal to its file (rows, values,
// record numbers in file order, the catalogue's indexes), on both servers.
// Stopped by SIGTERM instead, it winds down first: the batches it had sent
// taken back, the tables it made ahead for the files it did not reach
// dropped, its lock let go, and it says so; it ends with 128 + 15.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/server_env.h"
#include "common/test_files.h"
#include "e2e/export_e2e_fixture.h"
#include "runtime/stop_signal.h"
#include "runtime/strfuncs.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::dbf::DbfWriter;

// US (m001): key C001; BK (m338): no key, a computed index.
constexpr int kRows = 150000;

std::string userCode(int i) { return "U" + std::to_string(100000 + i); }

class ExportKillE2e : public testing::ExportE2eFixture {
protected:
    void SetUp() override { start("rvz_export_kill", {"m001_dbf", "m338_dbf"}); }

    // Starts "roviveza EXP ..." in the test folder; answers its process id.
    pid_t startExport() {
        const std::string host = server_.host + ":" + std::to_string(server_.port);
        const std::string out = (dir_ / "out.txt").string();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(127);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            const int in = ::open("/dev/null", O_RDONLY);
            if (in >= 0) dup2(in, 0);
            setenv("RVZ_CONSOLE", "memory", 1);
            unsetenv("RVZ_KEYS");
            execl(exe_.c_str(), exe_.c_str(), "EXP", GetParam().letter, host.c_str(), server_.database.c_str(),
                  server_.user.c_str(), server_.password.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    int waitFor(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Rows of the table the export's batches committed so far (-1 while it
    // does not exist yet).
    std::int64_t committedRows(const std::string& table) {
        SR_CONNECTION* c = SR_GETCNN(conn_);
        rt::Value r;
        const int rc = c->Exec("SELECT COUNT(*) FROM " + table, false, true, &r);
        c->Commit();
        return rc == sqlrc::Success && r.size() > 0 ? r.at(0).at(0).toInt() : -1;
    }

    std::vector<std::string> rows(const std::string& sql) {
        SR_CONNECTION* c = SR_GETCNN(conn_);
        rt::Value r;
        EXPECT_EQ(c->Exec(sql, false, true, &r), sqlrc::Success) << c->cSQLError;
        c->Commit();
        std::vector<std::string> out;
        for (std::size_t i = 0; r.isArray() && i < r.size(); ++i) {
            std::string line;
            for (std::size_t j = 0; j < r.at(i).size(); ++j)
                line += (j ? "|" : "") + rt::RTRIM(rt::padConv(r.at(i).at(j)));
            out.push_back(line);
        }
        return out;
    }
};

TEST_P(ExportKillE2e, KilledInAFileAndRunAgainEveryTableEqualsItsFile) {
    DbfWriter users;
    users.field("C001", 'C', 10).field("C002", 'C', 30).field("C004", 'C', 3);
    for (int i = 0; i < kRows; ++i)
        users.record({userCode(i), "Usu\xE1rio " + std::to_string(i), "G" + std::to_string(i % 7)});
    users.write((dir_ / "m001.dbf").string());
    DbfWriter backups;
    backups.field("C001", 'C', 3).field("C834", 'D', 8).field("C835", 'C', 8);
    for (int i = 0; i < 5; ++i)
        backups.record({"00" + std::to_string(i), "2024010" + std::to_string(i + 1), "10:00:0" + std::to_string(i)});
    backups.write((dir_ / "m338.dbf").string());

    // Killed once some batches of the large file are in and before it ends.
    const pid_t pid = startExport();
    std::int64_t atKill = -1;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < give_up) {
        atKill = committedRows("m001_dbf");
        if (atKill >= 10000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitFor(pid);
    ASSERT_GE(atKill, 10000) << rvz::testing::readFile(dir_ / "out.txt");
    ASSERT_LT(committedRows("m001_dbf"), kRows) << "the run ended before it was killed: nothing shows";

    // The server lets the killed run's session (and the export lock it
    // held) go once it notices: until then a new run stops at once.
    int status = -1;
    for (int tries = 0; tries < 100; ++tries) {
        fs::remove(dir_ / "out.txt");
        status = waitFor(startExport());
        if (status != 1 || rvz::testing::readFile(dir_ / "out.txt").find("Outra Exportacao") == std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(status, 0) << rvz::testing::readFile(dir_ / "out.txt");
    const std::vector<std::string> got = rows("SELECT c001, c002, c004, sr_recno FROM m001_dbf ORDER BY sr_recno");
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kRows));
    for (int i = 0; i < kRows; i += 997)
        EXPECT_EQ(got[static_cast<std::size_t>(i)], userCode(i) + "|Usu\xE1rio " + std::to_string(i) + "|G" +
                                                        std::to_string(i % 7) + "|" + std::to_string(i + 1));
    EXPECT_EQ(got.back(), userCode(kRows - 1) + "|Usu\xE1rio " + std::to_string(kRows - 1) + "|G" +
                              std::to_string((kRows - 1) % 7) + "|" + std::to_string(kRows));
    EXPECT_EQ(rows("SELECT COUNT(DISTINCT c001) FROM m001_dbf"), std::vector<std::string>{std::to_string(kRows)});
    EXPECT_EQ(rows("SELECT c001, sr_recno FROM m338_dbf ORDER BY sr_recno"),
              (std::vector<std::string>{"000|1", "001|2", "002|3", "003|4", "004|5"}));
    EXPECT_EQ(SR_LISTINDEX("m001_dbf").size(), 3u);  // C001, C002, C004+C002
    EXPECT_EQ(SR_LISTINDEX("m338_dbf").size(), 3u);
}

TEST_P(ExportKillE2e, StoppedBySigtermItLetsGoOfWhatItHeldAndMadeAhead) {
    const std::vector<std::string> plain = {"ma00_dbf", "ma01_dbf", "ma02_dbf", "ma03_dbf"};
    for (const std::string& t : plain) {
        drop(t);
        tables_.push_back(t);
    }
    auto plainFile = [](int rows) {
        DbfWriter w;
        w.field("C001", 'C', 10).field("C002", 'C', 30);
        for (int i = 0; i < rows; ++i) w.record({userCode(i), "linha " + std::to_string(i)});
        return w;
    };
    plainFile(10).write((dir_ / "ma00.dbf").string());
    plainFile(100000).write((dir_ / "ma01.dbf").string());
    plainFile(5).write((dir_ / "ma02.dbf").string());
    plainFile(4).write((dir_ / "ma03.dbf").string());
    auto registered = [&](const std::string& t) {
        return rows("SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ = '" + rt::UPPER(t) + "'") !=
               std::vector<std::string>{"0"};
    };

    // Stopped once some batches of the large file are in (the next files'
    // tables made ahead by then) and before it ends.
    const pid_t pid = startExport();
    std::int64_t atSignal = -1;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < give_up) {
        atSignal = committedRows("ma01_dbf");
        if (atSignal >= 5000 && registered("ma03_dbf")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    const int status = waitFor(pid);
    const std::string out = rvz::testing::readFile(dir_ / "out.txt");
    ASSERT_GE(atSignal, 5000) << out;
    EXPECT_EQ(status, 128 + SIGTERM) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(rt::kStopGraceSeconds)) << out;
    EXPECT_NE(out.find("Exportacao interrompida pelo sinal 15 no arquivo ma01.dbf, registros copiados: "),
              std::string::npos)
        << out;
    const std::int64_t kept = committedRows("ma01_dbf");
    EXPECT_LT(kept, 100000) << "the run ended before the signal: nothing shows";
    for (const char* t : {"ma02_dbf", "ma03_dbf"}) {
        EXPECT_EQ(committedRows(t), -1) << t;
        EXPECT_FALSE(registered(t)) << t;
    }
    EXPECT_EQ(rows("SELECT COUNT(*) FROM SR_MGMNTLOCKS WHERE LOCK_ LIKE 'ROVIVEZA%'"), std::vector<std::string>{"0"})
        << "the run's lock was let go";

    // The next run gets in at once and exports every file.
    fs::remove(dir_ / "out.txt");
    EXPECT_EQ(waitFor(startExport()), 0) << rvz::testing::readFile(dir_ / "out.txt");
    EXPECT_EQ(committedRows("ma01_dbf"), 100000);
    EXPECT_EQ(committedRows("ma03_dbf"), 4);
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportKillE2e, ::testing::ValuesIn(testing::kExportBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rvz
