#pragma once
// Date-and-time (T) values as the servers take them.
//
// A T value is a day number (Julian day) and the milliseconds since
// midnight; day 0 with a time is a time of day alone, which is what a time
// column reads as.  A date-and-time column holds the years 1000 to 9999:
// MySQL/MariaDB DATETIME's range, inside PostgreSQL timestamp's (4713 BC to
// 294276 AD), so that a table holds the same values on every server.  A
// time column (T of width 4) holds a time of day.  What a column cannot
// hold is refused with the value and the reason, never written as another
// value: a value is checked where it enters a row (FIELDPUT, the bulk
// load's rows) and again where a row becomes a statement.
#include <cstdint>
#include <string>

#include "runtime/value.h"

namespace rvz::sqltimestamp {

// The first and last day a date-and-time column holds: 1000-01-01 and
// 9999-12-31.
constexpr std::int32_t kFirstDay = 2086303;
constexpr std::int32_t kLastDay = 5373484;

// Why a column cannot hold `t`, in words that show the value ("" when it
// can: the empty value is NULL).  `timeOfDay`: the column is a time column.
std::string refusal(rt::Timestamp t, bool timeOfDay);

// The text the servers read for a value the column holds:
// "YYYY-MM-DD HH:MM:SS.fff", or "HH:MM:SS.fff" for a time column or a time
// of day alone.  Without `millis` the ".fff" is left out.
std::string text(rt::Timestamp t, bool timeOfDay, bool millis = true);

// The value as a refusal shows it: "2001-02-03 04:05:06.007 (day 2451944)",
// any year written whole ("10000-01-01 ...", "-4713-11-25 ..."); a time of
// day alone as "01:02:03.004".
std::string shown(rt::Timestamp t);

}  // namespace rvz::sqltimestamp
