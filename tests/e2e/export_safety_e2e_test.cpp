// The real program in EXP mode, where runs meet each other and the
// machine: a second export into a database another one is filling stops at
// once, the password leaves the command line as soon as it is read, report
// and timing files that cannot be written fail the run, a run in the same
// minute replaces its user's own reports and no one else's, passwords
// holding ";" or blanks at either end log in, a server letter other than P
// or M is refused, a link planted as a log the run writes is named and
// left alone, another user's open logs receive no row values, and a menu
// export left at its last key keeps no other export out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "common/tmux_pane.h"
#include "dbadmin/export_lock.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/named_locks.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "startup/station_file.h"
#include "startup/station_record.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::dbf::DbfWriter;

// One run of the program, its standard output and error read through a
// pipe (so they survive a disk that refuses every write).
class ProgramRun {
public:
    ProgramRun(const std::string& exe, const fs::path& folder, const std::vector<std::string>& args,
               bool diskRefusesWrites = false, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(out[0]);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            const int devnull = ::open("/dev/null", O_RDONLY);
            ::dup2(devnull, 0);
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            ::setenv("RVZ_CONSOLE", "memory", 1);
            ::unsetenv("RVZ_KEYS");
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            if (diskRefusesWrites) {
                // Every byte written to a file fails, as on a full disk; the
                // signal that would end the process is ignored, so writes
                // fail with an error the program must notice.
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit none{0, 0};
                ::setrlimit(RLIMIT_FSIZE, &none);
            }
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~ProgramRun() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            finish();
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    pid_t pid() const { return pid_; }
    // Whether it still runs (an ended run is reaped by finish()).
    bool running() {
        siginfo_t info{};
        return pid_ > 0 && !ended_ &&
               ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    // Waits at most that long for the end: the exit status, or -2 after
    // ending a run that was still going.
    int finishWithin(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!running() && !ended_) return finish();
        ::kill(pid_, SIGKILL);
        finish();
        return -2;
    }
    // Waits for the end; the exit status (-1 when it did not exit).
    int finish() {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<std::size_t>(n));
        ::close(out_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    std::string output_;
};

// A session of its own that keeps a table in use inside an open
// transaction: an export that replaces the table waits at its DROP TABLE
// until release().
class TableInUse {
public:
    TableInUse(const testing::ServerInfo& s, bool pg, const std::string& table) {
        if (pg) {
            const std::string port = std::to_string(s.port);
            const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
            const char* values[] = {s.host.c_str(),     port.c_str(),       s.user.c_str(),
                                    s.password.c_str(), s.database.c_str(), nullptr};
            pg_ = PQconnectdbParams(keys, values, 0);
            ok_ = PQstatus(pg_) == CONNECTION_OK && pgRun("BEGIN") &&
                  pgRun("LOCK TABLE " + table + " IN ACCESS SHARE MODE");
        } else {
            my_ = mysql_init(nullptr);
            ok_ = mysql_real_connect(my_, s.host.c_str(), s.user.c_str(), s.password.c_str(), s.database.c_str(),
                                     static_cast<unsigned>(s.port), nullptr, 0) &&
                  mysql_query(my_, "START TRANSACTION") == 0 &&
                  mysql_query(my_, ("SELECT COUNT(*) FROM " + table).c_str()) == 0;
            if (ok_) mysql_free_result(mysql_store_result(my_));
        }
    }
    ~TableInUse() {
        release();
        if (pg_) PQfinish(pg_);
        if (my_) mysql_close(my_);
    }
    TableInUse(const TableInUse&) = delete;
    TableInUse& operator=(const TableInUse&) = delete;
    bool ok() const { return ok_; }
    void release() {
        if (released_) return;
        released_ = true;
        if (pg_) pgRun("ROLLBACK");
        if (my_) mysql_query(my_, "ROLLBACK");
    }

private:
    bool pgRun(const std::string& sql) {
        PGresult* r = PQexec(pg_, sql.c_str());
        const bool good = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return good;
    }
    PGconn* pg_ = nullptr;
    MYSQL* my_ = nullptr;
    bool ok_ = false;
    bool released_ = false;
};

class ExportSafetyE2e : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        exe_ = testing::programPath();
        if (!fs::exists(exe_)) GTEST_SKIP() << "roviveza not built at " << exe_;
        enterScratchFolder("rvz-exp-safety");
        if (!ready()) return;
        SR_SETFASTOPEN(true);
        ASSERT_TRUE(SQLDRV_REGISTER());
        ASSERT_GT(openMain(), 0);
        dropBeforeAndAfter({"m002_dbf", "m990_dbf"});
    }

    fs::path folder(const std::string& name) {
        const fs::path p = scratchFolder() / name;
        fs::create_directories(p);
        return p;
    }
    std::vector<std::string> exportArgs(const testing::ServerInfo& s) const {
        return {"EXP", isPg() ? "P" : "M", s.host + ":" + std::to_string(s.port), s.database, s.user, s.password};
    }
    std::vector<std::string> exportArgs() const { return exportArgs(server_); }

    // m990 (outside the catalogue, no key) with `rows` rows.
    static void plainFile(const fs::path& dir, int rows) {
        DbfWriter w;
        w.field("C001", 'C', 8);
        for (int i = 0; i < rows; ++i) w.record({"R" + std::to_string(i)});
        w.write((dir / "m990.dbf").string());
    }
    // m002 (GR, keyed by C005) repeating a key: the run has a report to write.
    static void fileWithARefusedRow(const fs::path& dir) {
        DbfWriter()
            .field("C005", 'C', 3)
            .field("C006", 'C', 30)
            .record({"G01", "um"})
            .record({"G01", "dois"})
            .write((dir / "m002.dbf").string());
    }

    // The files of the folder whose names start with the prefix.
    static std::vector<fs::path> files(const fs::path& dir, const std::string& prefix) {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
        return out;
    }

    // Waits until a session of the database waits for a table lock (the
    // export's DROP TABLE behind the test's open transaction).
    bool exportWaitsForTheTable() {
        const std::string sql =
            isPg() ? "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = "
                     "current_database()"
                   : "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND STATE = "
                     "'Waiting for table metadata lock'";
        for (int i = 0; i < 300; ++i) {
            if (count(sql) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // An export of m990 that holds the export lock and waits at the
    // replacement of the table until `inUse` is released.
    std::unique_ptr<ProgramRun> waitingExport(const fs::path& dir, std::unique_ptr<TableInUse>& inUse) {
        plainFile(dir, 5);
        ProgramRun first(exe_, dir, exportArgs());
        EXPECT_EQ(first.finish(), 0) << first.output();  // the table to replace
        inUse = std::make_unique<TableInUse>(server_, isPg(), "m990_dbf");
        EXPECT_TRUE(inUse->ok());
        auto run = std::make_unique<ProgramRun>(exe_, dir, exportArgs());
        EXPECT_TRUE(exportWaitsForTheTable()) << "the export never reached its table";
        return run;
    }

    std::string exe_;
};

TEST_P(ExportSafetyE2e, ASecondExportIntoTheSameDatabaseStopsAtOnce) {
    std::unique_ptr<TableInUse> inUse;
    std::unique_ptr<ProgramRun> first = waitingExport(folder("a"), inUse);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(namedLockHeld(conn(), std::string(kExportLockName)));

    const fs::path other = folder("b");
    plainFile(other, 3);
    ProgramRun second(exe_, other, exportArgs());
    EXPECT_EQ(second.finishWithin(std::chrono::seconds(30)), 1) << second.output();  // -2: it waited
    EXPECT_NE(second.output().find("Outra Exportacao esta em andamento nesta Database"), std::string::npos)
        << second.output();
    EXPECT_TRUE(files(other, "duracao_").empty());  // it did nothing
    EXPECT_TRUE(first->running()) << "the runs did not overlap";

    inUse->release();
    EXPECT_EQ(first->finish(), 0) << first->output();
    EXPECT_EQ(count("SELECT COUNT(*) FROM m990_dbf"), 5);
    EXPECT_FALSE(namedLockHeld(conn(), std::string(kExportLockName)));  // let go at the end
}

// A menu export that has done its work lets the database's run lock go
// before it waits for the operator's last key: the export of the night,
// started from another folder while the screen waits, runs.
TEST_P(ExportSafetyE2e, AMenuExportWaitingForItsLastKeyKeepsNoOtherExportOut) {
    if (!testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    const fs::path menu = folder("menu");
    DbfWriter()
        .field("C005", 'C', 3)
        .field("C006", 'C', 30)
        .record({"G01", "um"})
        .record({"G02", "dois"})
        .write((menu / "m002.dbf").string());
    station::Record r;
    r.tipo = isPg() ? "P" : "M";
    r.usuario = server_.user;
    r.senha = server_.password;
    r.database = server_.database;
    r.host = server_.host + ":" + std::to_string(server_.port);
    ASSERT_TRUE(station::writeFile((menu / "korvo.ini").string(), *station::build(r), "plum_vexa_trowd"));

    testing::TmuxPane t("rvz_exp_last_key",
                        "cd " + testing::shellQuoted(menu.string()) +
                            " && env -u RVZ_CONSOLE -u RVZ_KEYS -u RVZ_SCREEN_DUMP TERM=xterm-256color " +
                            testing::shellQuoted(exe_) + "; echo EXITED:$?; sleep 60",
                        80, 25);
    ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
    t.keys("B");
    ASSERT_TRUE(t.waitFor("Indexar Arquivo(s)")) << t.capture();
    t.keys("Enter Enter");  // the mask "m___.dbf" and indexing as they come
    ASSERT_TRUE(t.waitFor("confirma os dados acima")) << t.capture();
    t.keys("S");
    ASSERT_TRUE(t.waitFor("Digite qualquer tecla para continuar")) << t.capture();
    EXPECT_EQ(count("SELECT COUNT(*) FROM m002_dbf"), 2);
    EXPECT_FALSE(namedLockHeld(conn(), std::string(kExportLockName)));

    const fs::path night = folder("night");
    plainFile(night, 3);
    ProgramRun run(exe_, night, exportArgs());
    EXPECT_EQ(run.finishWithin(std::chrono::seconds(60)), 0) << run.output();
    EXPECT_EQ(count("SELECT COUNT(*) FROM m990_dbf"), 3);

    // The screen still waited; its key takes it back to the menu.
    EXPECT_NE(t.capture().find("Digite qualquer tecla para continuar"), std::string::npos) << t.capture();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("EXITED:0")) << t.capture();
}

TEST_P(ExportSafetyE2e, ThePasswordLeavesTheCommandLineAsSoonAsItIsRead) {
    std::unique_ptr<TableInUse> inUse;
    std::unique_ptr<ProgramRun> run = waitingExport(folder("a"), inUse);
    ASSERT_FALSE(HasFailure());
    const std::string cmdline = testing::readFile("/proc/" + std::to_string(run->pid()) + "/cmdline");
    EXPECT_NE(cmdline.find(server_.user), std::string::npos) << "not the export's command line";
    EXPECT_EQ(cmdline.find(server_.password), std::string::npos);
    inUse->release();
    EXPECT_EQ(run->finish(), 0) << run->output();
}

TEST_P(ExportSafetyE2e, ReportAndTimingFilesThatCannotBeWrittenFailTheRun) {
    const fs::path dir = folder("full");
    fileWithARefusedRow(dir);
    ProgramRun run(exe_, dir, exportArgs(), true);
    EXPECT_EQ(run.finish(), 1) << run.output();
    EXPECT_NE(run.output().find("Nao Conseguiu Gravar o Arquivo duracao_"), std::string::npos) << run.output();
    EXPECT_NE(run.output().find("Nao Conseguiu Gravar o Arquivo korvo"), std::string::npos) << run.output();
    EXPECT_TRUE(files(dir, "duracao_").empty());  // no empty file passes for a written one
    EXPECT_TRUE(files(dir, "korvo").empty());
}

TEST_P(ExportSafetyE2e, ALinkPlantedAsTheErrorLogIsNamedAndItsTargetLeftAlone) {
    // A shared folder where someone left sqlerror.log pointing at a file of
    // the user who runs the export; a file name with a line break in it has
    // the run write to that log.
    const fs::path dir = folder("shared");
    const fs::path target = scratchFolder() / "authorized_keys";
    std::ofstream(target) << "ssh-ed25519 AAAA owner@host\n";
    fs::create_symlink(target, dir / "sqlerror.log");
    plainFile(dir, 2);
    DbfWriter().field("C001", 'C', 40).record({"ssh-ed25519 AAAA attacker@x"}).write((dir / "m\n01.dbf").string());
    ProgramRun run(exe_, dir, exportArgs());
    EXPECT_EQ(run.finish(), 1) << run.output();
    EXPECT_EQ(testing::readFile(target), "ssh-ed25519 AAAA owner@host\n");
    EXPECT_NE(run.output().find("Nao Gravou o Arquivo sqlerror.log: e um link simbolico"), std::string::npos)
        << run.output();
    EXPECT_NE(run.output().find("Nao Conseguiu Abrir o Arquivo m\\n01.dbf: nome com caracteres de controle"),
              std::string::npos)
        << run.output();
    EXPECT_EQ(count("SELECT COUNT(*) FROM m990_dbf"), 2) << "the other file went in";
}

// Another user (nobody) leaves an empty sqlerror.log open to everyone
// (0666), and a relat/ of theirs holding the run's log under the names of
// the next seconds: the refused row's statement, with its values, goes into
// neither.  Each log goes on in a file of the running user's own, readable
// by that user alone, whose first line says why; the run says where.
TEST_P(ExportSafetyE2e, AnotherUsersOpenLogsNeverReceiveTheRowsValues) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave files of another user (nobody)";
    const fs::path dir = folder("open_logs");
    fileWithARefusedRow(dir);
    const auto theirs = [](const fs::path& p) {
        std::ofstream{p};
        EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        ::chmod(p.c_str(), p.filename() == "relat" ? 0777 : 0666);
    };
    theirs(dir / "sqlerror.log");
    fs::create_directory(dir / "relat");
    theirs(dir / "relat");
    std::vector<fs::path> runLogs;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t < now + 10; ++t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char name[64];
        std::strftime(name, sizeof name, "roviveza_%Y%m%d_%H%M%S.log", &tm);
        runLogs.push_back(dir / "relat" / name);
        theirs(runLogs.back());
    }
    ProgramRun run(exe_, dir, exportArgs());
    // The refused row's 2: no line of any log was lost.
    EXPECT_EQ(run.finish(), 2) << run.output();
    EXPECT_NE(run.output().find("Nao Gravou o Arquivo sqlerror.log: pertence a outro usuario; gravado em "
                                "sqlerror_2.log"),
              std::string::npos)
        << run.output();
    EXPECT_EQ(fs::file_size(dir / "sqlerror.log"), 0u);
    for (const fs::path& p : runLogs) EXPECT_EQ(fs::file_size(p), 0u) << p;

    const auto owned = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0600;
    };
    const std::string log = testing::readFile(dir / "sqlerror_2.log");
    EXPECT_EQ(log.rfind("sqlerror.log: not written, it belongs to another user; its lines are written here\r\n", 0), 0u)
        << log;
    EXPECT_NE(log.find("G01"), std::string::npos) << "the refused row's entry: " << log;
    EXPECT_TRUE(owned(dir / "sqlerror_2.log"));
    int runLogsWritten = 0;
    for (const fs::path& p : files(dir / "relat", "roviveza_")) {
        if (p.filename().string().find("_2.log") == std::string::npos) continue;
        ++runLogsWritten;
        EXPECT_TRUE(owned(p)) << p;
        EXPECT_NE(testing::readFile(p).find("Nao Gravou o Arquivo relat/"), std::string::npos) << p;
    }
    EXPECT_EQ(runLogsWritten, 1);
}

// A link planted under a log's name is left as it is, and the log goes on
// under the next free name: no line is lost, so the run ends as its export
// did (0 when all went in, 2 with a refused row), saying where the lines
// went.
TEST_P(ExportSafetyE2e, ALogSetAsideLeavesTheRunsStatusAsItsExportEnded) {
    struct Case {
        const char* name;
        const char* log;  // planted as a link to a file of the user
        const char* setAside;
        std::function<void(const fs::path&)> files;
        std::vector<std::pair<std::string, std::string>> env;
        int status;
    };
    const Case cases[] = {
        {"would end 0", "sqltrace.log", "sqltrace_2.log", [](const fs::path& d) { plainFile(d, 2); },
         {{"QUERYDEBUG", "Y"}}, 0},
        {"would end 2", "sqlerror.log", "sqlerror_2.log", [](const fs::path& d) { fileWithARefusedRow(d); }, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = folder(std::string("refused_") + c.log);
        const fs::path target = scratchFolder() / (std::string("target_") + c.log);
        std::ofstream(target) << "do dono\n";
        fs::create_symlink(target, dir / c.log);
        c.files(dir);
        ProgramRun run(exe_, dir, exportArgs(), false, c.env);
        EXPECT_EQ(run.finish(), c.status) << run.output();
        EXPECT_NE(run.output().find(std::string("Nao Gravou o Arquivo ") + c.log + ": e um link simbolico; gravado em " +
                                    c.setAside),
                  std::string::npos)
            << run.output();
        EXPECT_EQ(testing::readFile(target), "do dono\n");
        EXPECT_GT(fs::file_size(dir / c.setAside), 0u);
        EXPECT_FALSE(files(dir, "duracao_").empty()) << "the export itself ran";
    }
}

// A run in the same minute as an earlier one of the same user replaces its
// report and timing file, so whoever looks for the name reads the latest
// run's; another user's files (run as root: nobody's, open to everyone)
// are left as they are, and the run's go under the next name.
TEST_P(ExportSafetyE2e, RunsInTheSameMinuteReplaceTheirOwnReportsAndNoOneElses) {
    const fs::path dir = folder("same");
    fileWithARefusedRow(dir);
    const bool root = ::geteuid() == 0;
    // Files of this minute and the next (the run may end in it): as root,
    // nobody's under the names and the user's own under "_2"; otherwise
    // the user's own under the names.
    std::vector<fs::path> theirs, own;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t : {now, now + 60}) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M", &tm);
        for (const auto& [stem, ext] : {std::pair{"korvo", ".log"}, std::pair{"duracao_", ".txt"}}) {
            const fs::path name = dir / (stem + std::string(stamp) + ext);
            if (root) {
                std::ofstream(name) << "de outro usuario";
                ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
                ::chmod(name.c_str(), 0666);
                theirs.push_back(name);
                own.push_back(dir / (stem + std::string(stamp) + "_2" + ext));
            } else {
                own.push_back(name);
            }
            std::ofstream(own.back()) << "execucao anterior";
        }
    }
    ProgramRun run(exe_, dir, exportArgs());
    EXPECT_EQ(run.finish(), 2) << run.output();
    for (const fs::path& p : theirs) EXPECT_EQ(testing::readFile(p), "de outro usuario") << p;

    int reports = 0, timings = 0;
    for (const fs::path& p : own) {
        const std::string text = testing::readFile(p);
        if (text == "execucao anterior") continue;
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        if (p.filename().string().rfind("korvo", 0) == 0) {
            ++reports;
            EXPECT_NE(text.find("Conteudo Duplicado"), std::string::npos) << p;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "the report quotes row values";
        } else {
            ++timings;
            EXPECT_EQ(text.rfind("Hora Inicial.: ", 0), 0u) << p;
        }
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(timings, 1);
    EXPECT_EQ(files(dir, "korvo").size() + files(dir, "duracao_").size(), theirs.size() + own.size())
        << "no file under another name";
}

// Passwords the connection string cannot carry as they are reach the
// driver apart, and a real login of the server with each works: one
// holding ";", and one starting and ending with a blank (the command line's
// argument is taken as given).
TEST_P(ExportSafetyE2e, PasswordsTheStringCannotCarryLogIn) {
    const std::string login = "rvz_semi_" + std::to_string(::getpid());
    SR_CONNECTION& c = conn();
    auto run = [&c](const std::string& sql) {
        const int rc = c.Exec(sql, false);
        c.Commit();
        return rc == sqlrc::Success;
    };
    for (const std::string password : {"se;nha x=1", " senha x1 "}) {
        SCOPED_TRACE("[" + password + "]");
        auto db = std::make_unique<testing::ScratchDatabase>(server_, backend_.type);
        ASSERT_TRUE(db->ok());
        const testing::ServerInfo target = db->server();
        const bool created = isPg() ? run("CREATE ROLE " + login + " LOGIN PASSWORD '" + password + "'")
                                    : run("CREATE USER '" + login + "'@'%' IDENTIFIED BY '" + password + "'");
        if (!created) {
            if (testing::inCi()) FAIL() << "the test user cannot create logins";
            GTEST_SKIP() << "the test user cannot create logins (restart the servers with scripts/servers.sh)";
        }
        // The database first: what the login made in it would keep the login.
        struct DropLogin {
            std::function<void()> f;
            ~DropLogin() { f(); }
        } dropLogin{[&] {
            db.reset();
            run(isPg() ? "DROP ROLE " + login : "DROP USER '" + login + "'@'%'");
        }};
        if (isPg()) {
            ASSERT_TRUE(run("GRANT ALL ON DATABASE " + target.database + " TO " + login));
            // The public schema of a new database admits its owner alone.
            const int n = SR_ADDCONNECTION(conntype::PostgreSQL + conntype::QueryOnly, target.connectionString());
            ASSERT_GT(n, 0);
            SR_CONNECTION* o = SR_GETCNN(n);
            EXPECT_EQ(o->Exec("GRANT ALL ON SCHEMA public TO " + login, false), sqlrc::Success);
            o->Commit();
            SR_ENDCONNECTION(n);
            SR_SETACTIVECONNECTION(main_);
        } else {
            ASSERT_TRUE(run("GRANT ALL ON " + target.database + ".* TO '" + login + "'@'%'"));
        }

        testing::ServerInfo given = target;
        given.user = login;
        given.password = password;
        ProgramRun exp(exe_, folder(password.front() == ' ' ? "blanks" : "semi"),
                       exportArgs(given));  // no file to export: only the login counts
        EXPECT_EQ(exp.finish(), 0) << exp.output();
    }
}

// The server letter is P or M, in either case; any other is refused on one
// line naming what is accepted, status 1, before the run connects to
// anything (a typo must not send the export to the other server).
TEST_P(ExportSafetyE2e, TheServerLetterIsPOrMInEitherCase) {
    std::vector<std::string> args = exportArgs();
    args[1] = isPg() ? "p" : "m";
    ProgramRun lower(exe_, folder("lower"), args);  // no file to export: only the connection counts
    EXPECT_EQ(lower.finish(), 0) << lower.output();

    for (const char* letter : {"X", "Mysql", ""}) {
        SCOPED_TRACE(std::string("[") + letter + "]");
        args[1] = letter;
        const fs::path dir = folder(std::string("letter") + letter);
        ProgramRun typo(exe_, dir, args);
        EXPECT_EQ(typo.finish(), 1) << typo.output();
        EXPECT_EQ(typo.output(), "roviveza: Tipo de banco de dados invalido: \"" + std::string(letter) +
                                     "\" - use P (PostgreSQL) ou M (MySQL/MariaDB)\n");
        EXPECT_FALSE(fs::exists(dir / "sql1.log"));
        EXPECT_FALSE(fs::exists(dir / "sqlerror.log"));
    }
}

RVZ_INSTANTIATE_SERVERS(ExportSafetyE2e);

}  // namespace
}  // namespace rvz
