#pragma once
// Dates and timestamps: the run-time's date functions.
//
// A date is a Julian day number (rt::Date, 0 = the empty date); valid dates
// run from 0001-01-01 to 9999-12-31.  Text forms:
//   DTOS  "yyyymmdd" (8 blanks for the empty date) - the sortable form
//   DTOC  by SET DATE FORMAT: runs of d, m, y in the format become the day,
//         month and year; the year has 4 digits when SET CENTURY is on or
//         the format itself holds "yyyy", else 2.  The empty date keeps
//         the separators and blanks the digits ("  /  /    ").
//   CTOD  the reverse; a 2-digit year falls in the 100-year window that
//         starts at SET EPOCH; anything not a real date gives the empty date.
// Timestamps are a Julian day plus milliseconds since midnight.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rt {

struct YMD {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Julian day of a calendar date; the empty date when it is not a real one.
Date dateFromYMD(int year, int month, int day);
// Calendar date of a Julian day; {0,0,0} for the empty date.
YMD ymdFromDate(Date date);
bool isLeapYear(int year);
int daysInMonth(int year, int month);  // 0 for a month outside 1..12

std::string DTOS(Date date);
Date STOD(std::string_view text);  // "yyyymmdd"; anything else -> empty date
std::string DTOC(Date date);
Date CTOD(std::string_view text);
// DTOC/CTOD with an explicit format instead of SET DATE FORMAT (century and
// epoch still from the settings).
std::string formatDate(Date date, std::string_view format);
Date parseDate(std::string_view text, std::string_view format);

int DAY(Date date);  // 0 for the empty date
int MONTH(Date date);
int YEAR(Date date);
int DOW(Date date);             // 1 = Sunday .. 7 = Saturday, 0 for the empty date
std::string CDOW(Date date);    // "Sunday" .. "Saturday", "" for the empty date
std::string CMONTH(Date date);  // "January" .. "December", "" for the empty date

// Date arithmetic: the empty date stays empty.
Date addDays(Date date, std::int64_t days);
std::int64_t daysBetween(Date from, Date to);  // to - from

// DATE(), TIME() "HH:MM:SS", SECONDS() by the installed clock (clock.h).
Date DATE();
std::string TIME();
double SECONDS();

// --- Timestamps -------------------------------------------------------------
constexpr std::int32_t kMillisPerDay = 86400000;

Timestamp makeTimestamp(Date date, int hour = 0, int minute = 0, int second = 0, int millis = 0);
Date timestampDate(Timestamp ts);
// "HH:MM:SS" of a timestamp.
std::string timestampTime(Timestamp ts);
// Moves a timestamp by milliseconds, carrying into days.
Timestamp addMillis(Timestamp ts, std::int64_t millis);

// "YYYY-MM-DD HH:MM:SS" (".fff" appended when withMillis); "" when empty.
std::string TSTOSTR(Timestamp ts, bool withMillis = false);
// Reads "YYYY-MM-DD[ |T]HH:MM[:SS[.fff]]", "YYYY-MM-DD" or the compact
// "YYYYMMDD[HHMMSS[fff]]"; anything else gives the empty timestamp.
Timestamp STRTOTS(std::string_view text);
// "YYYYMMDDHHMMSSfff" (17 characters; blanks when empty) and back.
std::string TTOS(Timestamp ts);
Timestamp STOT(std::string_view text);
// DTOC of the date part + " " + "HH:MM:SS", plus ".fff" when the
// milliseconds are not zero; "" for the empty timestamp.
std::string TTOC(Timestamp ts);

}  // namespace rt
