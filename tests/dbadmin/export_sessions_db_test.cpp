// Every session of an export held to the run's end, against the real
// servers: the server's own time-outs for idle sessions do not end them;
// a session the server ends from outside (the run lock's, the one that
// makes tables ahead, one building a file's indexes) stops the run at that
// file, told as a lost connection, and a second run let in meanwhile never
// shares a table with it; the tables made ahead for files never reached go
// whole or not at all (a reader holding one delays its drop, never splits
// it from its control rows); a table changed under the export so that no
// row fits it is the table's failure on both servers; a table whose making
// the server refuses or loses is told for its file and leaves nothing
// behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/other_session.h"
#include "common/scratch_folder.h"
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
        backToMain();
        ConsoleServerTest::TearDown();
    }

    // Runs the real program, "roviveza EXP <P|M> ..." into this test's
    // database, in `folder` (its output in out.txt there): a second run
    // beside the one under test.  Its exit status.
    int runOtherExport(const fs::path& folder) {
        const std::string exe = rvz::testing::programPath();
        const std::string host = server_.host + ":" + std::to_string(server_.port);
        const std::string out = (folder / "out.txt").string();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("RVZ_KEYS=", 0) != 0) env.emplace_back(*e);
        env.emplace_back("RVZ_CONSOLE=memory");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(folder.c_str()) != 0) _exit(127);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            const int in = ::open("/dev/null", O_RDONLY);
            if (in >= 0) dup2(in, 0);
            execle(exe.c_str(), exe.c_str(), "EXP", isPg() ? "P" : "M", host.c_str(), server_.database.c_str(),
                   server_.user.c_str(), server_.password.c_str(), static_cast<char*>(nullptr), envp.data());
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Ends, from outside, every session of this database that sits idle
    // but the fixture's own and the victim's connection's (its second
    // session too, with `sparingSecond`).
    void endIdleSessionsBut(bool sparingSecond) {
        SR_CONNECTION& v = *SR_GETCNN(victim_);
        std::vector<std::string> spare = {std::to_string(v.uSid.toInt()), std::to_string(conn().uSid.toInt())};
        if (conn().oSqlTransact) spare.push_back(std::to_string(conn().oSqlTransact->uSid.toInt()));
        if (sparingSecond && v.oSqlTransact) spare.push_back(std::to_string(v.oSqlTransact->uSid.toInt()));
        std::string list;
        for (const std::string& id : spare) list += (list.empty() ? "" : ", ") + id;
        if (isPg()) {
            rows(
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
                "state = 'idle' AND pid NOT IN (" +
                list + ")");
            return;
        }
        const rt::Value ids = rows(
            "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND COMMAND = "
            "'Sleep' AND ID NOT IN (" +
            list + ")");
        for (std::size_t i = 0; i < ids.size(); ++i) exec("KILL " + std::to_string(ids.at(i).at(0).toInt()));
    }

    // The rows of a table by the tag their first field starts with.
    std::int64_t rowsTagged(const std::string& table, const std::string& tag) {
        return count("SELECT COUNT(*) FROM " + table + " WHERE c001 LIKE '" + tag + "%'");
    }

    std::int64_t rowsOf(const std::string& table) { return count("SELECT COUNT(*) FROM " + table); }

    // What a table half made would leave: the table, its record-number
    // sequence (PostgreSQL) and its control rows.
    std::string leftOf(const std::string& table) {
        const std::string key = rt::UPPER(table);
        std::string left;
        if (exists(table)) left += " table";
        if (registered(table)) left += " registration";
        if (count("SELECT COUNT(*) FROM SR_MGMNTINDEXES WHERE TABLE_ = '" + key + "'") > 0) left += " indexes";
        if (isPg() && count("SELECT COUNT(*) FROM pg_class WHERE relname LIKE '" + table + "_sq%'") > 0)
            left += " sequence";
        return left;
    }
    bool registered(const std::string& table) {
        return count("SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ = '" + rt::UPPER(table) + "'") > 0;
    }
    bool exists(const std::string& table) { return SR_EXISTTABLE(table, std::nullopt, main_); }

    fs::path dir_;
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
    exec("ALTER DATABASE \"" + server_.database + "\" SET idle_session_timeout = '1s'");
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

// Run A loads a long file when its idle sessions are ended from outside:
// the run lock's (on PostgreSQL a row that a second session holds) and the
// one that made its next tables.  Run B, started into the same database
// meanwhile, gets in (PostgreSQL: A's lock went with its session) or is
// kept out (MariaDB: the lock lives on A's own session, which stands).
// Either way A stops at the file it was loading, told as a lost
// connection, never writes B's tables nor drops them, and drops only the
// table it made ahead that B did not replace; a run that ends with status
// 0 leaves its tables equal to its files.
TEST_P(ExportSessionsDb, ASecondRunLetInByALostLockSessionNeverSharesATable) {
    openVictim();
    ASSERT_FALSE(HasFatalFailure());
    if (!fs::exists(rvz::testing::programPath())) GTEST_SKIP() << "roviveza not built";
    plainFile(10).write((dir_ / "ma00.dbf").string());
    plainFile(3000).write((dir_ / "ma01.dbf").string());
    plainFile(5).write((dir_ / "ma02.dbf").string());
    plainFile(4).write((dir_ / "ma03.dbf").string());
    rvz::testing::ScratchFolder other("rvz-export-sessions-b");
    plainFile(7, "B").write((other.path() / "ma00.dbf").string());
    plainFile(70, "B").write((other.path() / "ma02.dbf").string());

    ExportCopyOptions o = batches(250, 3);
    std::string file;
    o.beforeFile = [&](const std::string& f) { file = f; };
    int otherStatus = -2;
    o.afterCommit = [&](std::int64_t copied) {
        if (otherStatus != -2 || file != "ma01.dbf" || copied < 1000) return;
        // The tables of ma02 and ma03 were made ahead while ma00 ended.
        for (int i = 0; i < 100 && count("SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ IN ('MA02_DBF', "
                                         "'MA03_DBF')") < 2;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        endIdleSessionsBut(false);
        otherStatus = runOtherExport(other.path());
    };
    const ExportResult r = exportarArquivos("S", o);
    const std::string otherOut = rvz::testing::readFile(other.path() / "out.txt");
    ASSERT_NE(otherStatus, -2) << "run B never ran";
    EXPECT_EQ(r.exitStatus(), export_status::Failed);
    EXPECT_TRUE(r.connectionLost);
    EXPECT_EQ(r.lostFile, "ma01.dbf");
    EXPECT_NE(sqlErrorLog().find("Conexao com o banco de dados perdida no arquivo ma01.dbf"), std::string::npos)
        << sqlErrorLog();
    if (isPg()) {
        EXPECT_EQ(otherStatus, 0) << otherOut;
    } else {
        EXPECT_EQ(otherStatus, 1) << otherOut;
        EXPECT_NE(otherOut.find("Outra Exportacao esta em andamento"), std::string::npos) << otherOut;
    }
    // No table holds rows of both runs; what B exported is B's file.
    for (const std::string& t : kTables) {
        if (exists(t)) {
            EXPECT_TRUE(rowsTagged(t, "A") == 0 || rowsTagged(t, "B") == 0) << t;
        }
    }
    if (otherStatus == 0) {
        EXPECT_EQ(rowsOf("ma00_dbf"), 7);
        EXPECT_EQ(rowsTagged("ma00_dbf", "B"), 7);
        EXPECT_EQ(rowsOf("ma02_dbf"), 70);
        EXPECT_EQ(rowsTagged("ma02_dbf", "B"), 70);
        EXPECT_TRUE(registered("ma02_dbf"));
    } else {
        EXPECT_EQ(rowsTagged("ma00_dbf", "A"), 10);
        EXPECT_FALSE(exists("ma02_dbf"));
        EXPECT_FALSE(registered("ma02_dbf"));
    }
    // A's table made ahead for a file it never reached goes, with its
    // control rows.
    EXPECT_FALSE(exists("ma03_dbf"));
    EXPECT_FALSE(registered("ma03_dbf"));
}

// The connection's second session (control tables; on PostgreSQL the run
// lock's row) is ended between two files: the next file does not fail to
// open without a reason, the run stops there told as a lost connection,
// and says which session it lost.
TEST_P(ExportSessionsDb, ALostSecondSessionIsToldAtTheNextFile) {
    openVictim();
    ASSERT_FALSE(HasFatalFailure());
    dropAtEnd("m001_dbf");
    dropAtEnd("m003_dbf");
    DbfWriter()
        .field("C001", 'C', 10)
        .field("C002", 'C', 10)
        .field("C004", 'C', 3)
        .record({"ANA", "Ana", "G01"})
        .write((dir_ / "m001.dbf").string());
    DbfWriter().field("C001", 'C', 3).field("C005", 'C', 3).record({"AAA", "G01"}).write((dir_ / "m003.dbf").string());
    ExportCopyOptions o = batches(250, 1);
    o.beforeFile = [&](const std::string& f) {
        if (f != "m003.dbf") return;
        const std::string second = std::to_string(SR_GETCNN(victim_)->oSqlTransact->uSid.toInt());
        if (isPg()) rows("SELECT pg_terminate_backend(" + second + ")");
        else exec("KILL " + second);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    const ExportResult r = exportarArquivos("S", o);
    EXPECT_EQ(r.exitStatus(), export_status::Failed);
    EXPECT_TRUE(r.connectionLost);
    EXPECT_EQ(r.lostFile, "m003.dbf");
    EXPECT_EQ(r.filesExported, 1);
    EXPECT_EQ(sqlErrorLog().find("Nao Conseguiu Abrir"), std::string::npos) << sqlErrorLog();
    EXPECT_NE(sqlErrorLog().find("Conexao com o banco de dados perdida no arquivo m003.dbf, registros copiados: 0: "
                                 "the server closed the connection's second session"),
              std::string::npos)
        << sqlErrorLog();
}

// Another session replaces a table made ahead before its file's turn (a
// table of its own under the name, with rows): the export does not copy
// into that table as if it were the one it made, but replaces it as it
// replaces any table, and the file's table ends equal to the file.
// (PostgreSQL tells tables apart by their oid; on MariaDB the run's lock
// lives on the connection's own session, which keeps other runs out.)
TEST_P(ExportSessionsDb, ATableMadeAheadAndReplacedMeanwhileIsNotTaken) {
    if (!isPg()) GTEST_SKIP() << "MariaDB cannot tell one table from another of the same name";
    openVictim();
    ASSERT_FALSE(HasFatalFailure());
    plainFile(10).write((dir_ / "ma00.dbf").string());
    plainFile(6).write((dir_ / "ma01.dbf").string());
    ExportCopyOptions o = batches(250, 1);
    o.beforeFile = [&](const std::string& f) {
        if (f != "ma01.dbf") return;
        exec("DROP TABLE ma01_dbf");
        exec(
            "CREATE TABLE ma01_dbf (c001 char(8), c002 char(10), c010 numeric(8,2), sr_recno numeric(15,0) NOT "
            "NULL UNIQUE)");
        exec("INSERT INTO ma01_dbf VALUES ('Xoutro', 'outro', 1, 1)");
    };
    const ExportResult r = exportarArquivos("S", o);
    EXPECT_EQ(r.exitStatus(), export_status::Complete) << sqlErrorLog();
    EXPECT_EQ(rowsOf("ma01_dbf"), 6);
    EXPECT_EQ(rowsTagged("ma01_dbf", "A"), 6);
    EXPECT_EQ(count("SELECT MAX(sr_recno) FROM ma01_dbf"), 6);
}

// The session that made the next files' tables is ended from outside while
// a file loads, and a file whose table was made is then deleted: the run
// stops at the file it was loading, told as a lost connection, and the
// tables made for the files it never reached go through the connection,
// with their control rows.
TEST_P(ExportSessionsDb, ALostAheadSessionLeavesNoTableWithoutItsFile) {
    openVictim();
    ASSERT_FALSE(HasFatalFailure());
    plainFile(10).write((dir_ / "ma00.dbf").string());
    plainFile(3000).write((dir_ / "ma01.dbf").string());
    plainFile(5).write((dir_ / "ma02.dbf").string());
    plainFile(4).write((dir_ / "ma03.dbf").string());
    ExportCopyOptions o = batches(250, 1);
    std::string file;
    o.beforeFile = [&](const std::string& f) { file = f; };
    bool ended = false;
    o.afterCommit = [&](std::int64_t copied) {
        if (ended || file != "ma01.dbf" || copied < 1000) return;
        ended = true;
        for (int i = 0; i < 100 && count("SELECT COUNT(*) FROM SR_MGMNTTABLES WHERE TABLE_ IN ('MA02_DBF', "
                                         "'MA03_DBF')") < 2;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Every idle session of the run but its connection's two (the run
        // lock's among them): the one making tables ahead.
        endIdleSessionsBut(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fs::remove(dir_ / "ma03.dbf");
    };
    const ExportResult r = exportarArquivos("S", o);
    ASSERT_TRUE(ended);
    EXPECT_EQ(r.exitStatus(), export_status::Failed);
    EXPECT_TRUE(r.connectionLost);
    EXPECT_EQ(r.lostFile, "ma01.dbf");
    EXPECT_EQ(leftOf("ma02_dbf"), "");
    EXPECT_EQ(leftOf("ma03_dbf"), "");
    EXPECT_NE(sqlErrorLog().find("Conexao com o banco de dados perdida no arquivo ma01.dbf"), std::string::npos)
        << sqlErrorLog();
    // (On MariaDB the load session, idle between two loads, may be the
    // first found gone.)
    if (isPg()) {
        EXPECT_NE(sqlErrorLog().find("the session that makes the next tables is gone"), std::string::npos)
            << sqlErrorLog();
    }
}

// Another session reads a table made ahead (and holds it) when its file
// turns out to be gone: the table is dropped with its control rows once the
// reader lets go (the session that made it waits a moment, then the
// connection as long as it takes), never its control rows without it.
TEST_P(ExportSessionsDb, AMadeAheadTableAReaderHoldsGoesWholeOnceLetGo) {
    openVictim();
    ASSERT_FALSE(HasFatalFailure());
    driverSwitches().aheadLockWait = 1;
    plainFile(10).write((dir_ / "ma00.dbf").string());
    plainFile(20).write((dir_ / "ma01.dbf").string());
    plainFile(5).write((dir_ / "ma02.dbf").string());
    std::thread reader;
    std::atomic<bool> holding = false;
    ExportCopyOptions o = batches(250, 1);
    o.beforeFile = [&](const std::string& f) {
        if (f != "ma02.dbf") return;
        reader = std::thread([&] {
            rvz::testing::OtherSession other(server_, isPg());
            // The table is made ahead on a session of its own: read it
            // once it is there.
            for (int i = 0; i < 250 && other.run("SELECT COUNT(*) FROM ma02_dbf") != ""; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            other.run("BEGIN");
            other.value("SELECT COUNT(*) FROM ma02_dbf");
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            other.run("COMMIT");
        });
        while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fs::remove(dir_ / "ma02.dbf");
    };
    const auto start = std::chrono::steady_clock::now();
    const ExportResult r = exportarArquivos("S", o);
    const auto took = std::chrono::steady_clock::now() - start;
    if (reader.joinable()) reader.join();
    ASSERT_TRUE(holding);
    EXPECT_EQ(r.filesExported, 2);
    EXPECT_EQ(r.filesFailed, 1);
    EXPECT_GE(took, std::chrono::milliseconds(2000)) << "the drop waited for the reader";
    EXPECT_EQ(leftOf("ma02_dbf"), "");
    EXPECT_EQ(rowsOf("ma01_dbf"), 20);
}

// A NOT NULL column without a default added to a table under the export
// (to a table made ahead before its file's turn, or in the middle of a
// file): no row the export writes can fill it.  On both servers that is the
// table's failure, status 1, told with the server's words, and no row of
// the file is reported as refused; the next file goes as ever.
TEST_P(ExportSessionsDb, ANotNullColumnAddedUnderTheExportIsTheTablesFailure) {
    struct Case {
        const char* what;
        const char* file;  // whose table is changed
        int batch;
        bool midFile;
    };
    const Case cases[] = {
        {"to a table made ahead, in batches", "ma01.dbf", 250, false},
        {"to a table made ahead, row by row", "ma01.dbf", 1, false},
        {"in the middle of a file, in batches", "ma01.dbf", 4, true},
    };
    openVictim();
    ASSERT_FALSE(HasFatalFailure());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& t : kTables) drop(t);
        fs::remove(dir_ / "sqlerror.log");
        plainFile(10).write((dir_ / "ma00.dbf").string());
        plainFile(12).write((dir_ / "ma01.dbf").string());
        plainFile(3).write((dir_ / "ma02.dbf").string());
        ExportCopyOptions o = batches(c.batch, 1);
        std::string file;
        bool changed = false;
        const auto change = [&] {
            changed = true;
            // Made ahead: while the rows of ma00 went in, or right after.
            for (int i = 0; i < 100 && !registered("ma01_dbf"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            exec(isPg() ? "SET lock_timeout = '10s'" : "SET SESSION lock_wait_timeout = 10");
            // Rows already in get a value; no later row can.
            exec("ALTER TABLE ma01_dbf ADD COLUMN h4x INT NOT NULL DEFAULT 0");
            exec("ALTER TABLE ma01_dbf ALTER COLUMN h4x DROP DEFAULT");
        };
        o.beforeFile = [&](const std::string& f) {
            file = f;
            if (!c.midFile && f == c.file) change();
        };
        o.afterCommit = [&](std::int64_t copied) {
            if (c.midFile && !changed && file == c.file && copied >= 4) change();
        };
        ::testing::internal::CaptureStderr();
        const ExportResult r = exportarArquivos("S", o);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(changed);
        EXPECT_EQ(r.exitStatus(), export_status::Failed);
        EXPECT_FALSE(r.connectionLost);
        EXPECT_EQ(r.rowsRefused, 0);
        EXPECT_EQ(r.filesFailed, 1);
        EXPECT_EQ(r.filesExported, 2);
        EXPECT_EQ(rowsOf("ma02_dbf"), 3);
        const std::string said = "Arquivo ma01.dbf interrompido pelo banco de dados, registros copiados: " +
                                 std::to_string(c.midFile ? 4 : 0) + " de 12: ";
        EXPECT_NE(err.find(said), std::string::npos) << err;
        EXPECT_NE(err.find("h4x"), std::string::npos) << err;
        EXPECT_NE(sqlErrorLog().find(said), std::string::npos) << sqlErrorLog();
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("korvo", 0) == 0 ||
                e.path().filename().string().rfind("duracao", 0) == 0)
                fs::remove(e.path());
    }
}

// While a file's table is being made, the server ends the session: the file
// is told as every lost connection is (naming it), the run stops there
// without the program ending on an error, and nothing of the table half
// made is left for the next run to clean.
TEST_P(ExportSessionsDb, ASessionLostWhileATableIsMadeIsToldForItsFileAndLeavesNothing) {
    openVictim();
    ASSERT_FALSE(HasFatalFailure());
    plainFile(3).write((dir_ / "ma00.dbf").string());
    plainFile(5).write((dir_ / "ma01.dbf").string());
    plainFile(4).write((dir_ / "ma02.dbf").string());
    ExportCopyOptions o = batches(250, 1);
    o.tablesAhead = false;
    std::thread killer;
    std::atomic<bool> locked = false;
    const std::string victim = std::to_string(SR_GETCNN(victim_)->uSid.toInt());
    o.beforeFile = [&](const std::string& f) {
        if (f != "ma01.dbf") return;
        // The making waits for a control table another session holds, and
        // is cut short meanwhile.
        killer = std::thread([&] {
            rvz::testing::OtherSession blocker(server_, isPg());
            blocker.run(isPg() ? "BEGIN" : "SET autocommit = 1");
            blocker.run(isPg() ? "LOCK TABLE SR_MGMNTINDEXES IN ACCESS EXCLUSIVE MODE"
                               : "LOCK TABLES SR_MGMNTINDEXES WRITE");
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            rvz::testing::OtherSession other(server_, isPg());
            other.run(isPg() ? "SELECT pg_terminate_backend(" + victim + ")" : "KILL " + victim);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            blocker.run(isPg() ? "COMMIT" : "UNLOCK TABLES");
        });
        while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    const ExportResult r = exportarArquivos("S", o);
    if (killer.joinable()) killer.join();
    EXPECT_EQ(errorsText(), "") << "no error reached the handler";
    EXPECT_EQ(r.exitStatus(), export_status::Failed);
    EXPECT_TRUE(r.connectionLost);
    EXPECT_EQ(r.lostFile, "ma01.dbf");
    EXPECT_EQ(r.filesExported, 1);
    EXPECT_NE(
        sqlErrorLog().find("Conexao com o banco de dados perdida no arquivo ma01.dbf, registros copiados: 0 de 5"),
        std::string::npos)
        << sqlErrorLog();
    EXPECT_EQ(leftOf("ma01_dbf"), "");
}

// The right to make tables taken while the export runs (PostgreSQL: the
// schema's CREATE revoked): each file whose table cannot be made is told
// with the server's words, the run goes on with the others and ends with
// status 1, and nothing of the tables it could not make is left.
TEST_P(ExportSessionsDb, TheRightToMakeTablesTakenIsToldForEachFileAndLeavesNothing) {
    if (!isPg()) GTEST_SKIP() << "the test account may not take its own rights on MariaDB";
    useScratchDatabase();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(openMain(), 0);
    openVictim();
    ASSERT_FALSE(HasFatalFailure());
    plainFile(3).write((dir_ / "ma00.dbf").string());
    plainFile(5).write((dir_ / "ma01.dbf").string());
    plainFile(4).write((dir_ / "ma02.dbf").string());
    ExportCopyOptions o = batches(250, 1);
    o.tablesAhead = false;
    o.beforeFile = [&](const std::string& f) {
        if (f == "ma01.dbf") exec("REVOKE CREATE ON SCHEMA public FROM PUBLIC, pg_database_owner");
    };
    ::testing::internal::CaptureStderr();
    const ExportResult r = exportarArquivos("S", o);
    const std::string err = ::testing::internal::GetCapturedStderr();
    exec("GRANT CREATE ON SCHEMA public TO pg_database_owner");
    EXPECT_EQ(errorsText(), "") << "no error reached the handler";
    EXPECT_EQ(r.exitStatus(), export_status::Failed);
    EXPECT_FALSE(r.connectionLost);
    EXPECT_EQ(r.filesFailed, 2);
    EXPECT_EQ(rowsOf("ma00_dbf"), 3);
    ASSERT_FALSE(r.reportFile.empty());
    const std::string report = rvz::testing::readFile(dir_ / r.reportFile);
    for (const std::string t : {"ma01", "ma02"}) {
        const std::string said = "Arquivo " + t + ".dbf interrompido pelo banco de dados, registros copiados: 0 de " +
                                 (t == "ma01" ? "5" : "4") + ": permission denied for schema public";
        EXPECT_NE(err.find(said), std::string::npos) << err;
        EXPECT_NE(sqlErrorLog().find(said), std::string::npos) << sqlErrorLog();
        EXPECT_NE(report.find(said), std::string::npos) << report;
        EXPECT_EQ(leftOf(t + "_dbf"), "") << t;
    }
}

// A file's indexes, built once its rows are in (PostgreSQL: over further
// sessions of their own; MariaDB: one ALTER TABLE on the connection), wait
// for a table another session holds.  The session building them is ended
// from outside meanwhile: that is a session of the run lost, the run stops
// at that file told as a lost connection, and the table made ahead for the
// next file goes.  The build cut short by a cancel instead is the server
// refusing it, told as the indexes not made.
TEST_P(ExportSessionsDb, ALostIndexBuildSessionStopsTheRun) {
    struct Case {
        const char* what;
        bool end;  // the session ended (else only its statement cancelled)
    };
    openVictim();
    ASSERT_FALSE(HasFatalFailure());
    dropAtEnd("m003_dbf");
    for (const Case c : {Case{"session ended", true}, Case{"statement cancelled", false}}) {
        SCOPED_TRACE(c.what);
        if (!c.end) {
            rt::workAreas().closeAll();
            SR_ENDCONNECTION(victim_);
            openVictim();
            ASSERT_FALSE(HasFatalFailure());
        }
        drop("m003_dbf");
        for (const std::string& t : kTables) drop(t);
        fs::remove(dir_ / "sqlerror.log");
        DbfWriter w;
        w.field("C001", 'C', 3).field("C005", 'C', 3);
        for (int i = 0; i < 6; ++i) w.record({"A" + std::to_string(i), "G01"});
        w.write((dir_ / "m003.dbf").string());
        plainFile(5).write((dir_ / "ma02.dbf").string());
        ExportCopyOptions o = batches(250, 1);
        o.indexSessions = 2;
        std::string file;
        o.beforeFile = [&](const std::string& f) { file = f; };
        std::thread holder;
        std::atomic<bool> holding = false;
        std::atomic<bool> hit = false;
        o.afterCommit = [&](std::int64_t copied) {
            if (holding || file != "m003.dbf" || copied < 6) return;
            holder = std::thread([&] {
                rvz::testing::OtherSession other(server_, isPg());
                other.run("BEGIN");
                other.run(isPg() ? "LOCK TABLE m003_dbf IN ROW EXCLUSIVE MODE" : "SELECT COUNT(*) FROM m003_dbf");
                holding = true;
                // Looked for from a session outside a transaction (one
                // inside sees the server's activity as at its start), in
                // this test's database alone: other tests run beside it.
                rvz::testing::OtherSession watcher(server_, isPg());
                const std::string waiting =
                    isPg() ? "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
                             "wait_event_type = 'Lock' AND query LIKE '%INDEX%m003_dbf%' LIMIT 1"
                           : "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND STATE LIKE "
                             "'%metadata lock%' AND INFO LIKE 'ALTER TABLE%m003_dbf%' LIMIT 1";
                for (int i = 0; i < 200 && !hit; ++i) {
                    const std::string id = watcher.value(waiting);
                    if (!id.empty()) {
                        hit = true;
                        // A cancel that reaches the backend before its wait
                        // does not stop it: asked again while it still waits.
                        const std::string stillWaiting =
                            isPg() ? "SELECT count(*) FROM pg_stat_activity WHERE pid = " + id +
                                         " AND wait_event_type = 'Lock'"
                                   : "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id +
                                         " AND STATE LIKE '%metadata lock%'";
                        for (int k = 0; k < 20; ++k) {
                            if (isPg())
                                watcher.value(std::string(c.end ? "SELECT pg_terminate_backend("
                                                                : "SELECT pg_cancel_backend(") +
                                              id + ")");
                            else watcher.run((c.end ? "KILL " : "KILL QUERY ") + id);
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                            if (watcher.value(stillWaiting) == "0") break;
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                other.run(isPg() ? "COMMIT" : "ROLLBACK");
            });
            while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        ::testing::internal::CaptureStderr();
        const ExportResult r = exportarArquivos("S", o);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (holder.joinable()) holder.join();
        ASSERT_TRUE(hit) << "no index build waited";
        EXPECT_EQ(errorsText(), "") << "no error reached the handler";
        EXPECT_EQ(r.exitStatus(), export_status::Failed);
        EXPECT_EQ(r.filesExported, c.end ? 0 : 1);
        const std::string lost = "Conexao com o banco de dados perdida no arquivo m003.dbf, registros copiados: 6 de 6";
        const std::string failed = "Nao Conseguiu Criar os Indices do Arquivo m003.dbf";
        if (c.end) {
            EXPECT_TRUE(r.connectionLost);
            EXPECT_EQ(r.lostFile, "m003.dbf");
            EXPECT_NE(err.find(lost), std::string::npos) << err;
            EXPECT_NE(sqlErrorLog().find(lost), std::string::npos) << sqlErrorLog();
            EXPECT_EQ(sqlErrorLog().find(failed), std::string::npos) << sqlErrorLog();
            // The next file's table, made ahead, is not left for a rerun.
            EXPECT_EQ(leftOf("ma02_dbf"), "");
        } else {
            EXPECT_FALSE(r.connectionLost);
            EXPECT_NE(err.find(failed), std::string::npos) << err;
            EXPECT_NE(sqlErrorLog().find(failed), std::string::npos) << sqlErrorLog();
            EXPECT_EQ(rowsOf("ma02_dbf"), 5);
        }
        EXPECT_EQ(rowsOf("m003_dbf"), 6);
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("korvo", 0) == 0 ||
                e.path().filename().string().rfind("duracao", 0) == 0)
                fs::remove(e.path());
    }
}

RVZ_INSTANTIATE_SERVERS(ExportSessionsDb);

}  // namespace
}  // namespace rvz
