/*
 * Runs child programs through posix_spawnp, with their standard handles wired to pipes, given
 * descriptors, files or /dev/null. runProcess spawns a child, then runs a single poll loop that
 * feeds its input and collects its output until every pipe end closes; it enforces a time-out or a
 * stop callback by SIGKILL to the child's process group, and finally reaps the child for its exit
 * status. Process::start launches a background child whose handle can poll, wait or kill it. A
 * handle that is dropped before its child is reaped pushes the pid onto a static orphan list,
 * which reapOrphans clears without blocking at the start of each runProcess and Process::start.
 */
#include "runtime/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/unique_fd.h"

extern char** environ;

namespace rt {
namespace {

struct Pipe {
    UniqueFd read, write;
    bool open() {
        int p[2];
        // Both ends are close-on-exec, so no child inherits them except through the dup2 actions,
        // since the duplicated descriptor does not keep that flag. On failure, errno is left for
        // runProcess to report.
        if (::pipe2(p, O_CLOEXEC) != 0) return false;
        read = UniqueFd(p[0]);
        write = UniqueFd(p[1]);
        return true;
    }
};

class SpawnActions {
public:
    // Owns one file-actions object, which is initialised here and destroyed once. Copying is
    // deleted because a copy would destroy it twice.
    SpawnActions() { posix_spawn_file_actions_init(&a_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&a_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &a_; }

private:
    posix_spawn_file_actions_t a_;
};

class SpawnAttr {
public:
    // Owns one spawn-attribute object, with the same single-destroy rule as SpawnActions.
    SpawnAttr() { posix_spawnattr_init(&a_); }
    ~SpawnAttr() { posix_spawnattr_destroy(&a_); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    posix_spawnattr_t* get() { return &a_; }

private:
    posix_spawnattr_t a_;
};

// This process's environment with the given variables added or replaced.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // The name is the text before the first '='. Inherited entries whose name appears in extra
        // are dropped, and extra's pairs are appended in their own order.
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& kv) { return kv.first == name; });
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    p.reserve(strings.size() + 1);
    // Points into the strings themselves, so the vector must outlive the returned array and must
    // not be resized. The trailing null ends the argv or envp list.
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Children that were dropped while still running; reaped on later calls.
std::vector<pid_t>& orphans() {
    static std::vector<pid_t> list;
    return list;
}

void reapOrphans() {
    auto& list = orphans();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](pid_t p) {
                                  int st;
                                  pid_t r = ::waitpid(p, &st, WNOHANG);
                                  // Drops pids that waitpid has now reaped or that are no longer
                                  // this process's children (ECHILD). Children still running
                                  // remain listed.
                                  return r == p || (r < 0 && errno == ECHILD);
                              }),
               list.end());
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell convention for signals: a child killed by SIGKILL (9) reports 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

pid_t waitFor(pid_t pid, int& status) {
    pid_t r;
    do {
        // Retries only after EINTR. Any other failure returns -1 and leaves status unset.
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Common spawn: the caller has prepared the standard handles in `actions`.
pid_t spawn(const ProcessSpec& spec, SpawnActions& actions, bool ownGroup, int& error) {
    // An empty argv or an empty program name fails with ENOENT before anything is spawned.
    if (spec.argv.empty() || spec.argv[0].empty()) {
        error = ENOENT;
        return -1;
    }
    // The working-directory change is queued as a file action, so the child switches directory
    // before exec and this process keeps its own.
    if (!spec.workDir.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), spec.workDir.c_str());
    SpawnAttr attr;
    // The child starts with default signal handling and nothing blocked,
    // whatever this process has set up for itself.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(attr.get(), &all);
    posix_spawnattr_setsigmask(attr.get(), &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
        // Its own process group, so a time-out kills the grandchildren too.
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child's pid its group id, so kill(-pid) reaches the child and every
        // descendant that stays in the group.
        posix_spawnattr_setpgroup(attr.get(), 0);
    }
    posix_spawnattr_setflags(attr.get(), flags);

    // Copied because execve-style calls need mutable char* arrays, and pointers() aims into these
    // copies.
    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = childEnvironment(spec.env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    pid_t pid = -1;
    // posix_spawnp searches PATH and returns an error number instead of setting errno. pid stays
    // -1 on failure.
    error = ::posix_spawnp(&pid, args[0].c_str(), actions.get(), attr.get(), argp.data(), envp.data());
    return error == 0 ? pid : -1;
}

void addOutputFile(SpawnActions& actions, int fd, const ProcessSpec& spec) {
    // Never through a link left under the name in a shared folder.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | (spec.appendOutput ? O_APPEND : O_TRUNC);
    // The open runs in the child. Mode 0600 applies only when the file is created.
    posix_spawn_file_actions_addopen(actions.get(), fd, spec.outputFile.c_str(), flags, 0600);
}

// Blocks SIGPIPE while feeding a child's input: a child that exits without
// reading must give EPIPE here, not end this program.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pipeSet;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Remembers whether a SIGPIPE was already pending, so the destructor discards only a
        // signal raised while the guard was in place.
        wasPending_ = sigismember(&pending, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet, &old_);
    }
    ~SigpipeGuard() {
        if (!wasPending_) {
            sigset_t pipeSet, pending;
            sigemptyset(&pipeSet);
            sigaddset(&pipeSet, SIGPIPE);
            sigpending(&pending);
            // A SIGPIPE raised by writes to a closed pipe is consumed with a zero-time wait, so
            // restoring the mask does not deliver it.
            if (sigismember(&pending, SIGPIPE)) {
                timespec zero{0, 0};
                sigtimedwait(&pipeSet, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t old_;
    bool wasPending_ = false;
};

}  // namespace

ProcessResult runProcess(const ProcessSpec& spec) {
    ProcessResult result;
    reapOrphans();
    Pipe in, out, err;
    const bool feedInput = spec.input.has_value();
    // Standard output is captured only when no file, descriptor or discard was requested. Standard
    // error is captured unless it is merged or discarded.
    const bool captureOut = spec.outputFile.empty() && spec.outputFd < 0 && !spec.discardOutput;
    const bool captureErr = !spec.mergeErrors && !spec.discardErrors;
    if ((feedInput && !in.open()) || (captureOut && !out.open()) || (captureErr && !err.open())) {
        // errno comes from whichever pipe2 failed, and the pipes already opened close with their
        // UniqueFds.
        result.startError = errno;
        return result;
    }
    SpawnActions actions;
    if (feedInput) posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), 0);
    else if (spec.inputFd >= 0) posix_spawn_file_actions_adddup2(actions.get(), spec.inputFd, 0);
    else posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    // Choices are checked in a fixed order: capture, discard, descriptor, then file.
    if (captureOut) posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), 1);
    else if (spec.discardOutput) posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    else if (spec.outputFd >= 0) posix_spawn_file_actions_adddup2(actions.get(), spec.outputFd, 1);
    else addOutputFile(actions, 1, spec);
    // File actions run in order, so this dup2 follows standard output wherever the action above
    // pointed it.
    if (spec.mergeErrors) posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
    else if (spec.discardErrors) posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    else posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), 2);

    const bool limited = spec.timeout.count() > 0;
    const bool stoppable = static_cast<bool>(spec.stop);
    // A separate process group is used only when a time-out or stop callback may need to kill the
    // whole tree.
    pid_t pid = spawn(spec, actions, limited || stoppable, result.startError);
    // The parent must drop the child's pipe ends, or the read ends would never see end-of-file and
    // the loop would never finish.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    if (pid < 0) return result;
    result.started = true;

    SigpipeGuard sigpipe;
    std::string_view pendingInput = feedInput ? std::string_view(*spec.input) : std::string_view();
    if (feedInput) {
        ::fcntl(in.write.get(), F_SETFL, ::fcntl(in.write.get(), F_GETFL) | O_NONBLOCK);
        // Empty input closes at once, so the child reads end-of-file immediately.
        if (pendingInput.empty()) in.write.reset();
    }
    const auto deadline = std::chrono::steady_clock::now() + spec.timeout;
    char buf[65536];
    // The loop ends when every pipe end is closed, not when the child exits. Reaping happens
    // afterwards.
    while (out.read.get() >= 0 || err.read.get() >= 0 || in.write.get() >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        auto add = [&](const UniqueFd& fd, short events) {
            if (fd.get() >= 0) fds[n++] = pollfd{fd.get(), events, 0};
        };
        add(out.read, POLLIN);
        add(err.read, POLLIN);
        add(in.write, POLLOUT);
        // -1 waits without limit, which applies after a time-out so the pipes can drain.
        int waitMs = -1;
        if (limited && !result.timedOut) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            waitMs = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        const bool asking = stoppable && !result.stopped && !result.timedOut;
        // While a stop callback is active, poll wakes at least every 100 ms so the callback is
        // asked regularly.
        if (asking && (waitMs < 0 || waitMs > 100)) waitMs = 100;
        int r = ::poll(fds, n, waitMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (asking && spec.stop()) {
            // Ended as a time-out ends it; the pipes then drain.
            result.stopped = true;
            ::kill(-pid, SIGKILL);
            in.write.reset();
            continue;
        }
        // An empty poll caused by the 100 ms cap is not a time-out unless the deadline has
        // actually passed.
        if (r == 0 && asking && (!limited || std::chrono::steady_clock::now() < deadline)) continue;
        if (r == 0) {
            // Time is up: end the child and everything it started; the pipes
            // then reach their end and the loop drains them.
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            in.write.reset();
            continue;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in.write.get()) {
                ssize_t w = ::write(in.write.get(), pendingInput.data(), pendingInput.size());
                if (w > 0) pendingInput.remove_prefix(static_cast<std::size_t>(w));
                // Input closes on a hard write error (such as EPIPE with SIGPIPE blocked) or once
                // all of it is written. EAGAIN and EINTR retry on a later round.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || pendingInput.empty()) in.write.reset();
                continue;
            }
            UniqueFd& src = fds[i].fd == out.read.get() ? out.read : err.read;
            std::string& dst = &src == &out.read ? result.out : result.err;
            ssize_t got = ::read(src.get(), buf, sizeof buf);
            if (got > 0) dst.append(buf, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EAGAIN && errno != EINTR)) src.reset();
        }
    }
    int status = 0;
    // A normal exit fills exitCode, and a killed child fills signal. A timed-out or stopped child
    // therefore reports SIGKILL there.
    if (waitFor(pid, status) == pid) {
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
    }
    return result;
}

ProcessResult runShell(const std::string& command, ProcessSpec spec) {
    // The command text is interpreted by the shell, so words taken from data need shellQuote.
    spec.argv = {"/bin/sh", "-c", command};
    return runProcess(spec);
}

std::string shellQuote(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        // Each embedded quote closes the quoted span, adds an escaped quote and reopens it: it's
        // becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    q += "'";
    return q;
}

std::optional<Process> Process::start(const ProcessSpec& spec, int& startError) {
    reapOrphans();
    SpawnActions actions;
    // Background children never read input. Their output goes to /dev/null unless outputFile is
    // set, and errors follow output or are discarded.
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (spec.outputFile.empty()) posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    else addOutputFile(actions, 1, spec);
    if (spec.mergeErrors) posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
    else posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    // Spawned without its own process group, so kill() reaches only this child.
    pid_t pid = spawn(spec, actions, false, startError);
    if (pid < 0) return std::nullopt;
    return Process(pid);
}

// The moved-from handle gets pid -1, so its destructor does not orphan a child it no longer owns.
Process::Process(Process&& other) noexcept : pid_(std::exchange(other.pid_, -1)), exit_(other.exit_) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child this handle held is queued for later reaping before the new one is taken, so
        // no zombie is left behind.
        if (pid_ > 0 && !exit_) orphans().push_back(pid_);
        pid_ = std::exchange(other.pid_, -1);
        exit_ = other.exit_;
    }
    return *this;
}

Process::~Process() {
    if (pid_ > 0 && !exit_) orphans().push_back(pid_);
}

std::optional<int> Process::poll() {
    // A recorded exit is returned without asking again. A handle without a pid answers nullopt.
    if (exit_ || pid_ <= 0) return exit_;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // WNOHANG returns 0 while the child runs, which leaves exit_ unset.
    if (r == pid_) exit_ = exitCodeOf(status);
    return exit_;
}

int Process::wait() {
    if (exit_ || pid_ <= 0) return exit_.value_or(-1);
    int status = 0;
    // A failed wait records -1, so later calls return -1 instead of waiting again.
    exit_ = waitFor(pid_, status) == pid_ ? exitCodeOf(status) : -1;
    return *exit_;
}

bool Process::kill(int signal) {
    // Polls first, so a child that has already exited and been reaped, whose pid may have been
    // reused, is never signalled.
    if (pid_ <= 0 || poll()) return false;
    return ::kill(pid_, signal) == 0;
}

bool isExecutable(const std::string& path) {
    struct stat st {};
    // Requires a regular file that access() reports as executable for this process's real ids.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace rt
