/*
 * Each thread keeps its own watch in a thread-local pointer, which installAnswerWatch swaps and
 * returns the previous one. An AnswerWait copies that pointer when made, so a watch installed
 * later does not reach an existing wait. A watched wait() polls in slices no longer than kTick and
 * asks the watch between slices through tick(), while an unwatched one polls once for the whole
 * time-out. waitForWork waits on a condition variable in the same ticks and releases the lock
 * around each. The destructor tells the watch the wait is over only if tick() asked it.
 */
#include "sqldriver/answer_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace rvz {

namespace {

// The watch of this thread: the console's thread has one, the helper
// threads none.
thread_local std::shared_ptr<AnswerWatch> tWatch;

}  // namespace

std::shared_ptr<AnswerWatch> installAnswerWatch(std::shared_ptr<AnswerWatch> watch) {
    return std::exchange(tWatch, std::move(watch));
}

bool answerWatched() { return tWatch != nullptr; }

AnswerWait::AnswerWait() : watch_(tWatch), start_(std::chrono::steady_clock::now()) {}

AnswerWait::~AnswerWait() {
    // waitOver only follows a waiting() call, so the watch hears the end of just the waits it was
    // told about.
    if (asked_) watch_->waitOver();
}

std::chrono::milliseconds AnswerWait::waited() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
}

bool AnswerWait::tick() {
    // Unwatched: always true; once given up, false without asking again.
    if (!watch_ || givenUp_) return !givenUp_;
    asked_ = true;
    if (!watch_->waiting(waited())) givenUp_ = true;
    return !givenUp_;
}

AnswerWait::Outcome AnswerWait::wait(int fd, short events, int timeoutMs, short* revents) {
    if (revents) *revents = 0;
    if (givenUp_) return Outcome::GivenUp;
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        int slice = timeoutMs;
        if (timeoutMs >= 0) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
            // The remaining time: a timeoutMs of 500 with 350 spent gives 150, then capped at 200
            // when watched.
            slice = std::max(0, timeoutMs - static_cast<int>(spent.count()));
        }
        const int tickMs = static_cast<int>(kTick.count());
        if (watch_) slice = slice < 0 ? tickMs : std::min(slice, tickMs);
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, slice);
        if (r > 0) {
            if (revents) *revents = p.revents;
            return Outcome::Ready;
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            return Outcome::Ready;  // a socket poll() refuses: reading tells why
        }
        // Measured from `begin`, so slicing never stretches the time-out.
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() - begin >= std::chrono::milliseconds(timeoutMs))
            return Outcome::TimedOut;
        if (watch_ && !tick()) return Outcome::GivenUp;
    }
}

bool waitForWork(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 const std::function<bool()>& done, const std::function<void()>& cut, AnswerWait* wait) {
    std::optional<AnswerWait> own;
    if (!wait) wait = &own.emplace();
    bool givenUp = false;
    while (!done()) {
        if (givenUp || !wait->watched()) {
            // Untimed once given up, since cut() has already been asked to end the work.
            changed.wait(lock, done);
            break;
        }
        if (changed.wait_for(lock, AnswerWait::kTick, done)) break;
        // The watch draws and reads the keyboard: not while the other
        // thread waits for the lock.
        lock.unlock();
        if (!wait->tick()) {
            givenUp = true;
            cut();
        }
        lock.lock();
    }
    return givenUp;
}

}  // namespace rvz
