// The real program: its first screen on a real terminal (tmux), left with
// Esc and the terminal given back; without a terminal a command line that
// would start the menu fails in one line; an unattended run started at a
// terminal leaves its messages on it; an unattended export without
// connection values, or whose connection fails, says why; a station file
// naming a database that cannot be reached ends the run at start, and one
// that is a pipe, a device or a huge file is told at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "common/tmux_pane.h"
#include "startup/station_file.h"
#include "startup/station_record.h"

namespace {

namespace fs = std::filesystem;

using rvz::testing::runShell;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = rvz::testing::programPath();
        if (!fs::exists(exe_)) GTEST_SKIP() << "roviveza not built at " << exe_;
        dir_ = folder_.path();
    }
    rvz::testing::ScratchFolder folder_{"rvz_e2e"};
    std::string exe_;
    fs::path dir_;
};

TEST_F(ProgramTest, ExportWithoutConnectionValuesFailsWithAClearMessage) {
    int status = 0;
    std::string err =
        runShell("cd " + rvz::testing::shellQuoted(dir_.string()) + " && env -u RVZ_KEYS RVZ_CONSOLE=memory " +
                     rvz::testing::shellQuoted(exe_) + " EXP 2>&1 >/dev/null </dev/null",
                 &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("Nao Achou o Arquivo korvo.ini"), std::string::npos) << err;
    bool logged = false;
    if (fs::exists(dir_ / "relat")) {
        for (const auto& f : fs::directory_iterator(dir_ / "relat")) {
            std::ifstream in(f.path());
            std::string text((std::istreambuf_iterator<char>(in)), {});
            logged = logged || text.find("Nao Achou o Arquivo korvo.ini") != std::string::npos;
        }
    }
    EXPECT_TRUE(logged) << "no log in " << (dir_ / "relat");
}

// relat/ of the folder replaced by a link to another user's folder: the
// run's log goes to stderr alone, the folder is named, its target stays
// as it was.
TEST_F(ProgramTest, AnUnattendedRunNeverWritesThroughALinkPlantedAsRelat) {
    rvz::testing::ScratchFolder theirs("rvz_e2e_theirs");
    fs::create_symlink(theirs.path(), dir_ / "relat");
    int status = 0;
    const std::string err =
        runShell("cd " + rvz::testing::shellQuoted(dir_.string()) + " && env -u RVZ_KEYS RVZ_CONSOLE=memory " +
                     rvz::testing::shellQuoted(exe_) + " EXP 2>&1 >/dev/null </dev/null",
                 &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Nao Achou o Arquivo korvo.ini"), std::string::npos) << err;
    EXPECT_NE(err.find("roviveza: Nao Gravou na Pasta relat: e um link simbolico"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_empty(theirs.path()));
    EXPECT_TRUE(fs::is_symlink(dir_ / "relat"));
}

// Every "relat/" log of the run in the test folder, joined.
std::string runLogs(const fs::path& dir) {
    std::string text;
    if (fs::exists(dir / "relat"))
        for (const auto& f : fs::directory_iterator(dir / "relat")) text += rvz::testing::readFile(f.path());
    return text;
}

// Without korvo.ini the unattended runs have nothing to connect with: each
// says so once, naming the file and the folder it was looked for in, on
// lines that each begin "roviveza:" (never a message's ";;" line breaks).
TEST_F(ProgramTest, WithoutAStationFileBackupAndExportSayWhereTheyLooked) {
    const std::string folder = "\"" + fs::canonical(dir_).string() + "\"";
    struct Case {
        const char* args;
        std::string said;
    };
    const Case cases[] = {
        {"BKP loja S N /usr/lib/postgresql/15/bin",
         "Nao Achou o Arquivo korvo.ini na pasta " + folder + ": o BKP conecta com os dados dele"},
        {"EXP", "Nao Achou o Arquivo korvo.ini na pasta " + folder + " - EXP precisa de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        int status = 0;
        const std::string err = runShell("cd " + rvz::testing::shellQuoted(dir_.string()) +
                                             " && env -u RVZ_KEYS RVZ_CONSOLE=memory " +
                                             rvz::testing::shellQuoted(exe_) + " " + c.args + " 2>&1 >/dev/null </dev/null",
                                         &status);
        EXPECT_EQ(status, 1);
        std::size_t lines = 0, told = 0;
        for (std::size_t pos = 0, end; (end = err.find('\n', pos)) != std::string::npos; pos = end + 1, ++lines) {
            const std::string line = err.substr(pos, end - pos);
            EXPECT_EQ(line.rfind("roviveza: ", 0), 0u) << line;
            if (line.find(c.said) != std::string::npos) ++told;
        }
        EXPECT_EQ(told, 1u) << err;
        EXPECT_EQ(err.find(";;"), std::string::npos) << err;
        if (c.args[0] == 'B') {
            EXPECT_EQ(lines, 1u) << "once, and nothing else: " << err;
        }
        EXPECT_NE(runLogs(dir_).find(c.said), std::string::npos) << runLogs(dir_);
        fs::remove_all(dir_ / "relat");
    }
}

TEST_F(ProgramTest, WithoutATerminalWrongArgumentsFailInOneLine) {
    // BKP missing its fifth argument, none at all, asking for help, any other
    // word: the menu would have nobody to answer it.
    for (const char* args : {"BKP b4 S /some/folder", "", "--help", "help", "qualquer"}) {
        SCOPED_TRACE(args);
        int status = 0;
        const std::string err =
            runShell("cd " + rvz::testing::shellQuoted(dir_.string()) +
                         " && env -u RVZ_KEYS -u RVZ_CONSOLE -u RVZ_SCREEN_DUMP " + rvz::testing::shellQuoted(exe_) +
                         " " + args + " 2>&1 >/dev/null </dev/null",
                     &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("roviveza BKP nome S|N copiar_para pasta_do_pg_dump"), std::string::npos) << err;
        EXPECT_NE(err.find("roviveza EXP [P|M host[:porta] database usuario senha]"), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "relat")) << "nothing was started";
}

TEST_F(ProgramTest, UnattendedConnectionFailureSaysWhyOnStderrInTheRunLogAndInSql1Log) {
    int status = 0;
    const std::string err =
        runShell("cd " + rvz::testing::shellQuoted(dir_.string()) + " && env -u RVZ_KEYS -u RVZ_CONSOLE " +
                     rvz::testing::shellQuoted(exe_) +
                     " EXP P 127.0.0.1:1 rvz_missing_db nobody wrongpw42 2>&1 >/dev/null </dev/null",
                 &status);
    EXPECT_EQ(status, 1);
    const std::string why =
        "Connection Error: PostgreSQL HST=127.0.0.1;DTB=rvz_missing_db;UID=nobody;PWD=******;PRT=1: ";
    const std::string refused = "Connection refused";
    for (const auto& [where, text] : {std::pair{"stderr", err},
                                      {"relat", runLogs(dir_)},
                                      {"sql1.log", rvz::testing::readFile(dir_ / "sql1.log")}}) {
        SCOPED_TRACE(where);
        const std::size_t at = text.find(why);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_NE(text.find(refused, at), std::string::npos) << text;
        EXPECT_EQ(text.find("wrongpw42"), std::string::npos) << text;
    }
    EXPECT_NE(err.find("roviveza: " + why), std::string::npos) << err;
}

TEST_F(ProgramTest, UnattendedRunAtATerminalLeavesItsMessagesOnIt) {
    if (!rvz::testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* args;
        const char* said;
    };
    const Case cases[] = {
        {"EXP P 127.0.0.1:1 rvz_missing_db nobody wrongpw", "roviveza: Connection Error: PostgreSQL"},
        // No station file: nothing to back up.
        {"BKP b4 S /tmp /opt/none", "roviveza: Nao Achou o Arquivo korvo.ini na pasta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string shell = "cd " + rvz::testing::shellQuoted(dir_.string()) +
                            " && clear && env -u RVZ_CONSOLE -u RVZ_KEYS -u RVZ_SCREEN_DUMP TERM=xterm-256color " +
                            rvz::testing::shellQuoted(exe_) + " " + c.args + "; echo EXITED:$?; sleep 60";
        rvz::testing::TmuxPane t("rvz_e2e", shell, 80, 26);
        ASSERT_TRUE(t.waitFor("EXITED:")) << t.capture();
        const std::string after = t.capture();
        EXPECT_NE(after.find("EXITED:1"), std::string::npos) << after;
        EXPECT_NE(after.find(c.said), std::string::npos) << after;
    }
}

TEST_F(ProgramTest, StationFileNamingAnUnreachableDatabaseEndsTheRunAtOnce) {
    rvz::station::Record r;
    r.tipo = "P";
    r.usuario = "nobody";
    r.senha = "wrong";
    r.database = "rvz_missing_db";
    r.host = "127.0.0.1:1";  // nothing listens on port 1
    ASSERT_TRUE(rvz::station::writeFile((dir_ / "korvo.ini").string(), *rvz::station::build(r), "plum_vexa_trowd"));
    // Unattended: the start-up's alert goes to the log, nothing waits.
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    std::string err = runShell("cd " + rvz::testing::shellQuoted(dir_.string()) +
                                   " && env -u RVZ_KEYS RVZ_CONSOLE=memory " + rvz::testing::shellQuoted(exe_) +
                                   " EXP P 127.0.0.1:1 rvz_missing_db nobody wrong 2>&1 >/dev/null </dev/null",
                               &status);
    EXPECT_EQ(status, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(err.find("Erro de Conexao com o Banco de Dados, olhe o sql1.log"), std::string::npos) << err;
    EXPECT_NE(err.find("Database = \"rvz_missing_db\""), std::string::npos) << err;

    // At the console the alert is shown, and the program ends after it.
    std::string dump = (dir_ / "screen.txt").string();
    runShell("cd " + rvz::testing::shellQuoted(dir_.string()) +
                 " && RVZ_CONSOLE=memory RVZ_KEYS='{ENTER}' RVZ_SCREEN_DUMP=" + rvz::testing::shellQuoted(dump) + " " +
                 rvz::testing::shellQuoted(exe_) + " </dev/null >/dev/null 2>&1",
             &status);
    EXPECT_EQ(status, 1);
    std::ifstream in(dump);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("O P C O E S"), std::string::npos) << "no menu: " << text;
}

// korvo.ini that is not a station file's regular file (left in a shared
// folder): a pipe held the start forever without a word, a link to
// /dev/zero or a huge file ended the program on a failed allocation.  Each
// is told as an unreadable station file with its reason, status 1, at once;
// a pipe or a device is left where it is.
TEST_F(ProgramTest, AStationFileThatIsNoFileOrIsHugeIsToldAtOnce) {
    struct Case {
        const char* what;
        const char* reason;
        bool staysInPlace;
    };
    const Case cases[] = {
        {"a pipe", "\"korvo.ini\" nao e um arquivo comum: e um pipe", true},
        {"a link to /dev/zero", "\"korvo.ini\" nao e um arquivo comum: e um dispositivo", true},
        {"a sparse file of 4 GB", "\"korvo.ini\" tem 4294967296 bytes", false},
    };
    const fs::path ini = dir_ / "korvo.ini";
    for (const Case& c : cases) {
        for (const char* mode : {"EXP", "BKP diario S N /usr/bin"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode);
            fs::remove(ini);
            const std::string what = c.what;
            if (what == "a pipe") ASSERT_EQ(::mkfifo(ini.c_str(), 0666), 0);
            else if (what == "a link to /dev/zero") fs::create_symlink("/dev/zero", ini);
            else {
                std::ofstream(ini).close();
                fs::resize_file(ini, std::uintmax_t{4} << 30);
            }
            // Killed after 20 seconds, and kept under 1 GB of memory, so a
            // run that waits or reads the whole file fails here.
            int status = 0;
            const auto start = std::chrono::steady_clock::now();
            const std::string err =
                runShell("cd " + rvz::testing::shellQuoted(dir_.string()) +
                             " && ulimit -v 1048576 && env -u RVZ_KEYS RVZ_CONSOLE=memory "
                             "timeout -s KILL 20 " +
                             rvz::testing::shellQuoted(exe_) + " " + mode + " 2>&1 >/dev/null </dev/null",
                         &status);
            EXPECT_EQ(status, 1) << err;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            EXPECT_NE(err.find("Os Dados do Arquivo de Configuracao \"korvo.ini\", estao INCONSISTENTES"),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find(c.reason), std::string::npos) << err;
            EXPECT_EQ(fs::exists(fs::symlink_status(ini)), c.staysInPlace);
            for (const auto& e : fs::directory_iterator(dir_))
                if (e.path().filename().string().rfind("korvo.ini.inconsistente_", 0) == 0) fs::remove(e.path());
        }
    }
}

TEST_F(ProgramTest, ScriptedRunShowsTheTitleAndEndsOnEsc) {
    int status = -1;
    std::string dump = (dir_ / "screen.txt").string();
    runShell("cd " + rvz::testing::shellQuoted(dir_.string()) +
                 " && RVZ_CONSOLE=memory RVZ_KEYS='{ESC}' RVZ_SCREEN_DUMP=" + rvz::testing::shellQuoted(dump) + " " +
                 rvz::testing::shellQuoted(exe_) + " </dev/null >/dev/null 2>&1",
             &status);
    EXPECT_EQ(status, 0);
    std::ifstream in(dump);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("-=  RovIveza 11.9980 -  Gerenciamento de Banco de Dados =-"), std::string::npos) << text;
    EXPECT_NE(text.find("ESC-Abandonar"), std::string::npos);
}

// After the program: its status, then whether the terminal echoes again.
const std::string kAfter =
    "; echo EXITED:$?; if stty -a | grep -q -- ' echo '; then echo MODES:echo; else echo MODES:noecho; fi; sleep 60";

TEST_F(ProgramTest, OnATerminalShowsTheFirstScreenAndGivesTheTerminalBackOnEsc) {
    if (!rvz::testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    std::string shell = "cd " + rvz::testing::shellQuoted(dir_.string()) +
                        " && env -u RVZ_CONSOLE -u RVZ_KEYS -u RVZ_SCREEN_DUMP TERM=xterm-256color " +
                        rvz::testing::shellQuoted(exe_) + kAfter;
    rvz::testing::TmuxPane t("rvz_e2e", shell, 80, 26);
    ASSERT_TRUE(t.waitFor("Gerenciamento de Banco de Dados")) << t.capture();
    std::string first = t.capture();
    EXPECT_NE(first.find("ESC-Abandonar"), std::string::npos) << first;
    EXPECT_NE(first.find("> Versao.: 22.1101 <"), std::string::npos) << first;
    EXPECT_NE(first.find("\u2554"), std::string::npos) << "double box drawn in UTF-8";

    t.cmd("send-keys -t rvz Escape");
    ASSERT_TRUE(t.waitFor("MODES:")) << t.capture();
    std::string after = t.capture();
    EXPECT_NE(after.find("EXITED:0"), std::string::npos) << after;
    EXPECT_EQ(after.find("Gerenciamento de Banco de Dados"), std::string::npos) << after;  // screen given back
    EXPECT_NE(after.find("MODES:echo"), std::string::npos) << "terminal modes restored: " << after;
}

TEST_F(ProgramTest, ASignalRestoresTheTerminalAndExitsNonZero) {
    if (!rvz::testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    std::string shell = "cd " + rvz::testing::shellQuoted(dir_.string()) +
                        " && env -u RVZ_CONSOLE -u RVZ_KEYS TERM=xterm-256color " + rvz::testing::shellQuoted(exe_) +
                        kAfter;
    rvz::testing::TmuxPane t("rvz_e2e", shell, 80, 26);
    ASSERT_TRUE(t.waitFor("Gerenciamento de Banco de Dados")) << t.capture();
    // The program of this pane (a child of its shell), not the newest one
    // on the machine: other tests run the program at the same time.
    const std::string shellPid = t.cmd("list-panes -t rvz -F '#{pane_pid}'");
    std::string pid = runShell("pgrep -P " + std::to_string(std::atoi(shellPid.c_str())) + " -x " +
                               rvz::testing::shellQuoted(fs::path(exe_).filename().string().substr(0, 15)));
    ASSERT_FALSE(pid.empty()) << shellPid;
    runShell("kill -TERM " + pid);
    ASSERT_TRUE(t.waitFor("MODES:")) << t.capture();
    std::string after = t.capture();
    EXPECT_NE(after.find("EXITED:143"), std::string::npos) << after;  // 128 + SIGTERM
    EXPECT_NE(after.find("MODES:echo"), std::string::npos) << after;
}

}  // namespace
