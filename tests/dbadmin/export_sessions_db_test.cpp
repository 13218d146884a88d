// Every session of an export held to the run's end, against the real
// servers: the server's own time-outs for idle sessions do not end them;
// a session the server ends from outside (the run lock's, the one that
// makes tables ahead) stops the run at that file, told as a lost
// connection, and a second run let in meanwhile never shares a table with
// it; the tables made ahead for files never reached go whole or not at all
// (a reader holding one delays its drop, never splits it from its control
// rows); a table changed under the export so that no row fits it is the
// table's failure on both servers; a table whose making the server refuses
// or loses is told for its file and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/other_session.h"
#include "common/test_files.h"
#include "dbadmin/export.h"
#include "dbadmin/export_fixture.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::dbf::DbfWriter;

// A file outside the catalogue (exported without a question), its rows
// told apart by `tag`.
DbfWriter plainFile(int rows, const std::string& tag = "A") {
    DbfWriter w;
    w.field("C001", 'C', 8).field("C002", 'C', 10).field("C010", 'N', 8, 2);
    for (int i = 0; i < rows; ++i) w.record({tag + std::to_string(i), "linha " + tag, "12.50"});
    return w;
}

const std::vector<std::string> kTables = {"ma00_dbf", "ma01_dbf", "ma02_dbf", "ma03_dbf"};

// The export runs on a connection of its own (the victim), opened after
// whatever the test set for the database's new sessions; the fixture's
// main connection looks at what it left.
class ExportSessionsDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-sessions", {});
        if (HasFatalFailure()) return;
        for (const std::string& t : kTables) {
            drop(t);
            dropAtEnd(t);
        }
        dir_ = scratchFolder();
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        if (main_ > 0) {
            rt::setName("NCNN", main_);
            SR_SETACTIVECONNECTION(main_);
        }
        ConsoleServerTest::TearDown();
    }

    // The connection the export runs on, opened now.
    void openVictim() {
        victim_ = connect();
        ASSERT_GT(victim_, 0);
        rt::setName("NCNN", victim_);
        SR_SETACTIVECONNECTION(victim_);
    }

    static ExportCopyOptions batches(int rows, int lanes) {
        ExportCopyOptions o;
        o.batchRows = rows;
        o.loadDataBatchRows = rows;
        o.deferIndexRows = 0;
        o.parallelIndexRows = 0;
        o.loadSessions = lanes;
        o.parallelLoadRows = 0;
        return o;
    }

    std::string sqlErrorLog() const {
        const fs::path log = dir_ / "sqlerror.log";
        return fs::exists(log) ? rvz::testing::readFile(log.string()) : std::string();
    }

    std::int64_t rowsOf(const std::string& table) { return count("SELECT COUNT(*) FROM " + table); }
    bool registered(const std::string& table) {
        return count("SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ = '" + rt::UPPER(table) + "'") > 0;
    }
    bool exists(const std::string& table) { return SR_EXISTTABLE(table, std::nullopt, main_); }

    fs::path dir_;
    int victim_ = 0;
};

// A database whose administrator ends sessions idle (or idle in a
// transaction) for a second: while a file's rows go in over the copy
// sessions, the run lock's session, the one that made the next tables and
// the connection's own sit idle far longer (here a pause after the first
// batch stands for a long file on a busy server).  The run ends whole.
TEST_P(ExportSessionsDb, TheServersIdleTimeOutsEndNoSessionOfTheRun) {
    if (!isPg()) GTEST_SKIP() << "MariaDB's wait_timeout: see ExportSessionsMy";
    useScratchDatabase();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(openMain(), 0);
    exec("ALTER DATABASE \"" + server_.database +
         "\" SET idle_session_timeout = '1s'");
    exec("ALTER DATABASE \"" + server_.database + "\" SET idle_in_transaction_session_timeout = '1s'");
    openVictim();
    ASSERT_FALSE(HasFatalFailure());
    plainFile(10).write((dir_ / "ma00.dbf").string());
    plainFile(3000, "B").write((dir_ / "ma01.dbf").string());
    plainFile(7, "C").write((dir_ / "ma02.dbf").string());
    ExportCopyOptions o = batches(250, 3);
    bool paused = false;
    o.afterCommit = [&](std::int64_t copied) {
        if (paused || copied < 1000) return;
        paused = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    };
    const ExportResult r = exportarArquivos("S", o);
    EXPECT_TRUE(paused);
    EXPECT_EQ(r.exitStatus(), export_status::Complete) << sqlErrorLog();
    EXPECT_FALSE(r.connectionLost) << r.lostFile;
    EXPECT_EQ(rowsOf("ma00_dbf"), 10);
    EXPECT_EQ(rowsOf("ma01_dbf"), 3000);
    EXPECT_EQ(rowsOf("ma02_dbf"), 7);
    EXPECT_EQ(count("SELECT MAX(sr_recno) FROM ma01_dbf"), 3000);
}

RVZ_INSTANTIATE_SERVERS(ExportSessionsDb);

}  // namespace
}  // namespace rvz
