#include "common/tmux_pane.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/test_files.h"

namespace rvz::testing {

std::string runShell(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool tmuxInstalled() { return !runShell("command -v tmux").empty(); }

namespace {
int& paneCount() {
    static int count = 0;
    return count;
}
}  // namespace

// A server of its own for each pane: a pane made right after another one's
// kill-server could meet that server still going away, taking the shared
// socket with it ("no server running").
TmuxPane::TmuxPane(const std::string& name, const std::string& shell, int cols, int rows)
    : socket_(name + "_" + std::to_string(::getpid()) + "_" + std::to_string(++paneCount())) {
    cmd("-f /dev/null new-session -d -s rvz -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
        shellQuoted(shell));
}

TmuxPane::~TmuxPane() { runShell("tmux -L " + socket_ + " kill-server >/dev/null 2>&1"); }

std::string TmuxPane::cmd(const std::string& args) { return runShell("tmux -L " + socket_ + " " + args + " 2>&1"); }

std::string TmuxPane::capture() { return cmd("capture-pane -p -t rvz"); }

void TmuxPane::keys(const std::string& names) { cmd("send-keys -t rvz " + names); }

bool TmuxPane::waitFor(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
        if (capture().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace rvz::testing
