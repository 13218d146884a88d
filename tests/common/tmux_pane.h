#pragma once
// Running shell commands from a test, and the real program in a tmux pane
// of the test's own (a real terminal of a chosen size).
#include <string>

namespace rvz::testing {

// Runs a command through /bin/sh; answers its standard output.  `status`
// receives the exit status (-1 when it did not exit normally).
std::string runShell(const std::string& command, int* status = nullptr);

bool tmuxInstalled();

// A tmux server of its own (its socket named after `name` and the test
// process) with one pane "rvz" running `shell`; killed with everything in
// it when the object ends.
class TmuxPane {
public:
    TmuxPane(const std::string& name, const std::string& shell, int cols, int rows);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // A tmux command on this server; its output.
    std::string cmd(const std::string& args);
    std::string capture();
    // send-keys with tmux's key names ("Escape", "C-NPage", "Enter" ...).
    void keys(const std::string& names);
    // Polls the pane until it shows `text` (at most ~10 seconds).
    bool waitFor(const std::string& text);

private:
    std::string socket_;
};

}  // namespace rvz::testing
