#pragma once
// Waiting for a server's answer where an operator watches.
//
// A statement the server takes and never answers (the server hung, the
// network between dropped its packets) would hold the console in a wait
// that reads no key.  The program at the console installs an AnswerWatch;
// every wait of the drivers for an answer on the thread that installed it
// then goes in short ticks, and at each tick the watch is asked whether to
// go on: it tells the operator once the wait is long and reads the
// keyboard, and the operator may give the session up.  A session given up
// is closed: its statement fails, and so does every later one on it, as on
// a connection the server ended.
//
// The drivers' helper threads (a load's rows, a copy's read-ahead, the
// tables made ahead, the sessions signing in side by side) never call the
// watch; neither does anything in a run without one (the unattended runs,
// which bound each answer instead).  The watched thread's waits on their
// work go in the same ticks (waitForWork): given up, the sessions they
// work on are shut (session_group.h), so the threads end and are joined.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace rvz {

class AnswerWatch {
public:
    virtual ~AnswerWatch() = default;
    // Called at every tick of a wait for an answer, `waited` since the
    // statement went: the watch tells the operator once it finds the wait
    // long.  False gives the session up.
    virtual bool waiting(std::chrono::milliseconds waited) = 0;
    // The wait that called waiting() is over (answered, failed or given up).
    virtual void waitOver() = 0;
};

// Installs the watch for the calling thread (nullptr: none); answers the
// previous one.
std::shared_ptr<AnswerWatch> installAnswerWatch(std::shared_ptr<AnswerWatch> watch);
// True when a watch is installed for the calling thread.
bool answerWatched();

// One wait for one answer (a statement, or the next rows of a stream).
// Off the watched thread it is a plain poll() bounded by the answer
// time-out; on it, the same poll in ticks, the watch asked at each.
class AnswerWait {
public:
    // How long a tick lasts: the longest the operator waits for his Esc.
    static constexpr std::chrono::milliseconds kTick{200};

    AnswerWait();
    ~AnswerWait();
    AnswerWait(const AnswerWait&) = delete;
    AnswerWait& operator=(const AnswerWait&) = delete;

    enum class Outcome {
        Ready,     // the socket is ready (or broken: the read tells)
        TimedOut,  // `timeoutMs` ran out
        GivenUp,   // the operator gave the session up
    };
    // Waits for `events` (poll's) on `fd` for at most `timeoutMs` (negative:
    // no limit); `revents` receives what poll() saw.
    Outcome wait(int fd, short events, int timeoutMs, short* revents = nullptr);
    // One tick without a socket (a wait on another thread's work): the
    // watch is asked; false when the operator gave the session up.  Only
    // meaningful when watched().
    bool tick();
    bool watched() const { return watch_ != nullptr; }
    bool givenUp() const { return givenUp_; }
    // Since the wait began.
    std::chrono::milliseconds waited() const;

private:
    std::shared_ptr<AnswerWatch> watch_;  // null off the watched thread
    std::chrono::steady_clock::time_point start_;
    bool asked_ = false;
    bool givenUp_ = false;
};

// A wait on another thread's work (a helper session's), where the operator
// may be watching: until `done()` holds, asked under `lock`, the other
// thread notifying `changed`.  On the watched thread it goes in ticks, the
// watch asked at each (after `wait`'s start, when given, so that a wait of
// several steps is told as one); when the operator gives it up, `cut()` is
// called once, without `lock`, and must make the work end soon (the
// sessions it runs on are shut), and the wait goes on to the work's end
// untimed.  True when it was given up.
bool waitForWork(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 const std::function<bool()>& done, const std::function<void()>& cut, AnswerWait* wait = nullptr);

// The words a session given up fails with (in the driver's error texts).
inline constexpr const char* kAnswerGivenUp =
    "the operator gave up waiting for the server's answer; the session was closed";

}  // namespace rvz
