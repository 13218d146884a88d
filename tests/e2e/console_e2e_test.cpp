// The real program: its first screen on a real terminal (tmux), left with
// Esc and the terminal given back; an unattended export without connection
// values fails with a clear message; a station file naming a database that
// cannot be reached ends the run at start.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/test_files.h"
#include "startup/station_file.h"
#include "startup/station_record.h"

namespace {

namespace fs = std::filesystem;

// The executable: RVZ_EXE, else beside the test folder of the build tree.

std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Single-quoted for the shell, embedded quotes included.

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = rvz::testing::programPath();
        if (!fs::exists(exe_)) GTEST_SKIP() << "roviveza not built at " << exe_;
        dir_ = fs::path(::testing::TempDir()) / ("rvz_e2e_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    std::string exe_;
    fs::path dir_;
};

TEST_F(ProgramTest, ExportWithoutConnectionValuesFailsWithAClearMessage) {
    int status = 0;
    std::string err = run("cd " + rvz::testing::shellQuoted(dir_.string()) + " && env -u RVZ_KEYS RVZ_CONSOLE=memory " + rvz::testing::shellQuoted(exe_) +
                              " EXP 2>&1 >/dev/null </dev/null",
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
    std::string err = run("cd " + rvz::testing::shellQuoted(dir_.string()) +
                              " && env -u RVZ_KEYS RVZ_CONSOLE=memory " + rvz::testing::shellQuoted(exe_) +
                              " EXP P 127.0.0.1:1 rvz_missing_db nobody wrong 2>&1 >/dev/null </dev/null",
                          &status);
    EXPECT_EQ(status, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(err.find("Erro de Conexao com o Banco de Dados, olhe o sql1.log"), std::string::npos) << err;
    EXPECT_NE(err.find("Database = \"rvz_missing_db\""), std::string::npos) << err;

    // At the console the alert is shown, and the program ends after it.
    std::string dump = (dir_ / "screen.txt").string();
    run("cd " + rvz::testing::shellQuoted(dir_.string()) + " && RVZ_CONSOLE=memory RVZ_KEYS='{ENTER}' RVZ_SCREEN_DUMP=" +
            rvz::testing::shellQuoted(dump) + " " + rvz::testing::shellQuoted(exe_) + " </dev/null >/dev/null 2>&1",
        &status);
    EXPECT_EQ(status, 1);
    std::ifstream in(dump);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("O P C O E S"), std::string::npos) << "no menu: " << text;
}

TEST_F(ProgramTest, ScriptedRunShowsTheTitleAndEndsOnEsc) {
    int status = -1;
    std::string dump = (dir_ / "screen.txt").string();
    run("cd " + rvz::testing::shellQuoted(dir_.string()) + " && RVZ_CONSOLE=memory RVZ_KEYS='{ESC}' RVZ_SCREEN_DUMP=" + rvz::testing::shellQuoted(dump) + " " +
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

class Tmux {
public:
    Tmux() : socket_("rvz_e2e_" + std::to_string(getpid())) {}
    ~Tmux() { run("tmux -L " + socket_ + " kill-server >/dev/null 2>&1"); }
    std::string cmd(const std::string& args) { return run("tmux -L " + socket_ + " " + args + " 2>&1"); }
    std::string capture() { return cmd("capture-pane -p -t rvz"); }
    // Polls the pane until it shows `text` (at most ~10 seconds).
    bool waitFor(const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    std::string socket_;
};

TEST_F(ProgramTest, OnATerminalShowsTheFirstScreenAndGivesTheTerminalBackOnEsc) {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    std::string shell = "cd " + rvz::testing::shellQuoted(dir_.string()) + " && env -u RVZ_CONSOLE -u RVZ_KEYS -u RVZ_SCREEN_DUMP TERM=xterm-256color " +
                        rvz::testing::shellQuoted(exe_) + kAfter;
    t.cmd("-f /dev/null new-session -d -s rvz -x 80 -y 26 " + rvz::testing::shellQuoted(shell));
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
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    std::string shell = "cd " + rvz::testing::shellQuoted(dir_.string()) + " && env -u RVZ_CONSOLE -u RVZ_KEYS TERM=xterm-256color " +
                        rvz::testing::shellQuoted(exe_) + kAfter;
    t.cmd("-f /dev/null new-session -d -s rvz -x 80 -y 26 " + rvz::testing::shellQuoted(shell));
    ASSERT_TRUE(t.waitFor("Gerenciamento de Banco de Dados")) << t.capture();
    std::string pid = run("pgrep -n -f -x " + rvz::testing::shellQuoted(exe_));
    ASSERT_FALSE(pid.empty());
    run("kill -TERM " + pid);
    ASSERT_TRUE(t.waitFor("MODES:")) << t.capture();
    std::string after = t.capture();
    EXPECT_NE(after.find("EXITED:143"), std::string::npos) << after;  // 128 + SIGTERM
    EXPECT_NE(after.find("MODES:echo"), std::string::npos) << after;
}

}  // namespace
