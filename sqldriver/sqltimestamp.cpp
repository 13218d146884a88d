/*
 * Checks and writes date-and-time values for the servers: refusal tells why a column cannot hold a
 * value, text writes a value the column holds, and shown writes any value for refusal messages.
 * All three build on timeFits, clock and day.
 */
#include "sqldriver/sqltimestamp.h"

#include <cstdio>

#include "runtime/datefuncs.h"

namespace rvz::sqltimestamp {

namespace {

bool timeFits(std::int32_t millis) { return millis >= 0 && millis < rt::kMillisPerDay; }

// Splits milliseconds into a clock, e.g. 3723004 ms gives 3723 s, so "01:02:03.004".
std::string clock(std::int32_t millis, bool withMillis) {
    const int secs = millis / 1000;
    char b[24];
    if (withMillis) std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03d", secs / 3600, secs / 60 % 60, secs % 60, millis % 1000);
    else std::snprintf(b, sizeof b, "%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
    return b;
}

std::string day(std::int32_t julian) {
    const rt::YMD d = rt::ymdFromDate(rt::Date{julian});
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
    return b;
}

}  // namespace

// The time is checked first, so every later refusal message can show it as a clock. Day 0 means a
// time of day alone.
std::string refusal(rt::Timestamp t, bool timeOfDay) {
    if (t.empty()) return {};
    if (!timeFits(t.millis)) return shown(t) + ": the time is not one of a day";
    if (timeOfDay) {
        if (t.julian == 0) return {};
        return shown(t) + ": a date and time, where the column holds a time of day alone";
    }
    if (t.julian == 0) return shown(t) + ": a time without a day, which a date-and-time column does not hold";
    if (t.julian < kFirstDay || t.julian > kLastDay)
        return shown(t) + ": outside the years 1000 to 9999 a date-and-time column holds";
    return {};
}

std::string text(rt::Timestamp t, bool timeOfDay, bool millis) {
    // Expects a value refusal accepts, since clock assumes a time within one day.
    if (timeOfDay || t.julian == 0) return clock(t.millis, millis);
    return day(t.julian) + " " + clock(t.millis, millis);
}

std::string shown(rt::Timestamp t) {
    // A time outside the day is shown as raw numbers, because clock would print misleading digits.
    if (!timeFits(t.millis)) return "day " + std::to_string(t.julian) + ", " + std::to_string(t.millis) + " ms";
    if (t.julian == 0) return clock(t.millis, true);
    if (t.julian < 0) return "day " + std::to_string(t.julian) + ", " + clock(t.millis, true);
    return day(t.julian) + " " + clock(t.millis, true) + " (day " + std::to_string(t.julian) + ")";
}

}  // namespace rvz::sqltimestamp
