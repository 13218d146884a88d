#pragma once
// Starting other programs.
//
// Programs are started from an argument vector, never from a command line
// that a shell would re-parse, so names and parameters cannot smuggle shell
// syntax in.  Only runShell() hands text to /bin/sh, for the routines whose
// purpose is to run a shell command written as text.
//
// A child's output is read while it runs (both pipes at once, with poll), so
// a child that writes a lot cannot block on a full pipe; children are always
// reaped.  Secrets for the child (database passwords) go through extra
// environment variables, never through the argument vector, where any user
// of the machine could read them.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace rt {

struct ProcessSpec {
    // argv[0] is the program: a path, or a bare name looked up on PATH.
    std::vector<std::string> argv;
    // Variables added to (or replacing those of) this process's environment.
    std::vector<std::pair<std::string, std::string>> env;
    // Folder the child starts in; empty = this process's current folder.
    std::string workDir;
    // Bytes written to the child's standard input, which is then closed.
    // Without input the child reads from /dev/null.
    std::optional<std::string> input;
    // Or standard input from this descriptor of the caller's, when not
    // negative: a file the caller opened and checked itself, so the child
    // reads that file and never opens one by name (runProcess only).
    int inputFd = -1;
    // Standard output: captured into ProcessResult::out unless a file is
    // named (created or truncated, mode 0600 for new files; appended when
    // appendOutput) or discard is set.
    std::string outputFile;
    // Or into this descriptor of the caller's, when not negative: a file the
    // caller made itself, so the child never opens anything by name
    // (runProcess only).
    int outputFd = -1;
    bool appendOutput = false;
    bool discardOutput = false;
    // Standard error: captured into ProcessResult::err unless merged into
    // standard output (then it goes where the output goes) or discarded.
    bool mergeErrors = false;
    bool discardErrors = false;
    // Kills the child (SIGKILL) when it runs longer; zero = no limit.
    std::chrono::milliseconds timeout{0};
    // Asked about every 100 ms while the child runs (runProcess only): true
    // ends the child and everything it started (SIGKILL), as the operator
    // leaving a long wait.
    std::function<bool()> stop;
};

struct ProcessResult {
    bool started = false;   // false: the program could not be started
    int startError = 0;     // errno of the failed start (ENOENT: no such program)
    int exitCode = -1;      // exit status; -1 when killed by a signal
    int signal = 0;         // the signal that ended it, 0 for a normal exit
    bool timedOut = false;  // killed because of ProcessSpec::timeout
    bool stopped = false;   // killed because ProcessSpec::stop said so
    std::string out;        // captured standard output
    std::string err;        // captured standard error
    bool ok() const { return started && !timedOut && !stopped && signal == 0 && exitCode == 0; }
};

// Runs a program to its end.
ProcessResult runProcess(const ProcessSpec& spec);

// Runs command text through "/bin/sh -c" to its end.  The text is the
// caller's; names built into it must be quoted with shellQuote().
ProcessResult runShell(const std::string& command, ProcessSpec spec = {});

// Quotes one word for /bin/sh: 'it''s' style, safe for any bytes but NUL.
std::string shellQuote(const std::string& word);

// A child left running in the background.  Its standard handles are
// /dev/null or the named output file (nothing to read, nothing to block
// on).  A Process dropped before its child ended hands the child to a list
// that is reaped on later calls, so no zombie outlives the next start.
class Process {
public:
    // nullopt when the program could not be started (errno in startError).
    static std::optional<Process> start(const ProcessSpec& spec, int& startError);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    // The exit code when the child has ended (reaping it), else nullopt.
    // A child killed by a signal reports 128 + the signal number.
    std::optional<int> poll();
    // Waits for the end; the exit code as poll() reports it.
    int wait();
    // Sends a signal (SIGTERM by default); false when the child is gone.
    bool kill(int signal = 15);

private:
    explicit Process(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
    std::optional<int> exit_;
};

// Whether a file exists and may be executed by this process.
bool isExecutable(const std::string& path);

}  // namespace rt
