#pragma once
// The clock the program reads.  Everything that asks the time or waits
// (DATE(), TIME(), SECONDS(), lock retries, gauges, timed key waits) goes
// through here, so tests can install a virtual clock and move time without
// sleeping.
#include <chrono>
#include <cstdint>
#include <memory>

#include "runtime/value.h"

namespace rt {

class Clock {
public:
    virtual ~Clock() = default;
    // Local wall-clock time.
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Monotonic milliseconds, for intervals and time-outs.
    virtual std::int64_t monotonicMs() const = 0;
    // Waits (a virtual clock just advances).
    virtual void sleepMs(std::int64_t ms) = 0;
};

Clock& clock();
// Installs a clock; returns the previous one.  nullptr restores the system clock.
std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> clock);

// A clock for tests: starts at the given local time and moves only when told
// (sleepMs advances it).
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::chrono::system_clock::time_point start);
    std::chrono::system_clock::time_point now() const override;
    std::int64_t monotonicMs() const override;
    void sleepMs(std::int64_t ms) override;
    void advanceMs(std::int64_t ms) { sleepMs(ms); }

private:
    std::chrono::system_clock::time_point now_;
    std::int64_t mono_ = 0;
};

// The moment of a local wall-clock date and time (for virtual clocks in
// tests and for stamps read from files).
std::chrono::system_clock::time_point localTimePoint(int year, int month, int day, int hour = 0, int minute = 0,
                                                     int second = 0);

// Today's date, the time "HH:MM:SS" and seconds since midnight, by the clock.
Date today();
std::string timeText();
double secondsSinceMidnight();
Timestamp nowStamp();

}  // namespace rt
