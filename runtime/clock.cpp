/*
 * Routes every time reading and every wait through one process-wide Clock. That is the system
 * clock by default, or one installed with setClock. The run-time's local date, time text, seconds
 * since midnight and timestamps are derived from that clock's now(), so installing a clock changes
 * them all. VirtualClock keeps its own wall time and monotonic counter and moves both only when
 * sleepMs or advanceMs is called.
 */
#include "runtime/clock.h"

#include <cstdio>
#include <ctime>
#include <thread>

#include "runtime/datefuncs.h"

namespace rt {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::int64_t monotonicMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepMs(std::int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

std::shared_ptr<Clock>& current() {
    // Function-local static, so a system clock exists from first use, even if setClock is never
    // called.
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

struct LocalNow {
    std::tm tm{};
    int millis = 0;
};

LocalNow localNow() {
    auto now = clock().now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    LocalNow r;
    localtime_r(&t, &r.tm);
    // The remainder is negative for times before the epoch, so it is shifted up: -300 becomes 700.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    r.millis = static_cast<int>(ms < 0 ? ms + 1000 : ms);
    return r;
}

}  // namespace

Clock& clock() { return *current(); }

std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> clock) {
    std::shared_ptr<Clock> previous = current();
    // Installing nullptr puts a fresh system clock back. The previous clock is returned so a test
    // can restore it.
    current() = clock ? std::move(clock) : std::make_shared<SystemClock>();
    return previous;
}

VirtualClock::VirtualClock(std::chrono::system_clock::time_point start) : now_(start) {}

std::chrono::system_clock::time_point VirtualClock::now() const { return now_; }

std::int64_t VirtualClock::monotonicMs() const { return mono_; }

void VirtualClock::sleepMs(std::int64_t ms) {
    if (ms <= 0) return;
    // The monotonic count and the wall time move by the same amount, so time-outs and dates stay
    // in step.
    mono_ += ms;
    now_ += std::chrono::milliseconds(ms);
}

std::chrono::system_clock::time_point localTimePoint(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // tm_isdst of -1 lets mktime decide whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

Date today() {
    LocalNow n = localNow();
    return dateFromYMD(n.tm.tm_year + 1900, n.tm.tm_mon + 1, n.tm.tm_mday);
}

std::string timeText() {
    LocalNow n = localNow();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec);
    return buf;
}

double secondsSinceMidnight() {
    LocalNow n = localNow();
    return n.tm.tm_hour * 3600.0 + n.tm.tm_min * 60.0 + n.tm.tm_sec + n.millis / 1000.0;
}

Timestamp nowStamp() {
    LocalNow n = localNow();
    Date d = dateFromYMD(n.tm.tm_year + 1900, n.tm.tm_mon + 1, n.tm.tm_mday);
    return makeTimestamp(d, n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec, n.millis);
}

}  // namespace rt
