/*
 * Converts between calendar dates and Julian day numbers, and builds the date functions on that:
 * "yyyymmdd" keys, display and parsing under the date format, century and epoch settings, day and
 * month names, and day arithmetic. Timestamps are a day number plus milliseconds since midnight;
 * addMillis keeps the milliseconds within one day and carries whole days into the day number.
 * Arithmetic that would leave the 32-bit day range gives the empty value. The current date and
 * time are read from the clock, so a virtual clock changes them.
 */
#include "runtime/datefuncs.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <limits>

#include "runtime/clock.h"
#include "runtime/settings.h"

namespace rt {
namespace {

constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` digits at `pos`; -1 when they are not all digits.
int digitsAt(std::string_view s, std::size_t pos, std::size_t n) {
    // Too few characters left also answers -1, so callers need not check the length first.
    if (pos + n > s.size()) return -1;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (!isDigit(s[i])) return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Length of the run of the same letter (case-insensitive) starting at i.
std::size_t runLength(std::string_view f, std::size_t i) {
    std::size_t n = 1;
    while (i + n < f.size() && lower(f[i + n]) == lower(f[i])) ++n;
    return n;
}

// Years print with four digits when the century setting is on or the format has a run of at least
// four y's; otherwise with two.
bool fourDigitYear(std::size_t yRun) { return settings().century || yRun >= 4; }

int windowYear(int twoDigits) {
    int epoch = settings().epoch;
    // Two digits are placed in the epoch's century and moved up 100 years when they fall before
    // the epoch. With epoch 1950, 23 reads as 2023 and 60 as 1960.
    int year = epoch / 100 * 100 + twoDigits;
    if (year < epoch) year += 100;
    return year;
}

}  // namespace

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

Date dateFromYMD(int y, int m, int d) {
    // A year outside 1..9999, a bad day, or a month out of range (daysInMonth answers 0) gives the
    // empty Date.
    if (y < 1 || y > 9999 || d < 1 || d > daysInMonth(y, m)) return {};
    // Integer Julian Day Number arithmetic with years counted from March. For 2000-01-01, a=1,
    // yy=6799 and mm=10, which gives day number 2451545.
    const int a = (14 - m) / 12;
    const std::int64_t yy = y + 4800 - a;
    const std::int64_t mm = m + 12 * a - 3;
    return Date{static_cast<std::int32_t>(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045)};
}

YMD ymdFromDate(Date date) {
    // Day numbers of 0 or below give a default YMD.
    if (date.julian <= 0) return {};
    const std::int64_t a = date.julian + 32044;
    const std::int64_t b = (4 * a + 3) / 146097;
    const std::int64_t c = a - 146097 * b / 4;
    const std::int64_t d = (4 * c + 3) / 1461;
    const std::int64_t e = c - 1461 * d / 4;
    const std::int64_t m = (5 * e + 2) / 153;
    YMD r;
    r.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    r.month = static_cast<int>(m + 3 - 12 * (m / 10));
    r.year = static_cast<int>(100 * b + d - 4800 + m / 10);
    return r;
}

std::string DTOS(Date date) {
    if (date.empty()) return std::string(8, ' ');
    YMD r = ymdFromDate(date);
    // Years outside four digits go through snprintf, which can write a sign or more digits.
    // Otherwise the eight digits are set by hand, so 2451545 gives "20000101".
    if (r.year < 0 || r.year > 9999) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", r.year, r.month, r.day);
        return buf;
    }
    // Digits by hand: index keys call this for every record of a copy.
    std::string out(8, '0');
    for (int i = 3, y = r.year; i >= 0; --i, y /= 10)
        out[static_cast<std::size_t>(i)] = static_cast<char>('0' + y % 10);
    out[4] = static_cast<char>('0' + r.month / 10);
    out[5] = static_cast<char>('0' + r.month % 10);
    out[6] = static_cast<char>('0' + r.day / 10);
    out[7] = static_cast<char>('0' + r.day % 10);
    return out;
}

Date STOD(std::string_view text) {
    // Only the first eight characters are read and anything after them is ignored. A shorter text
    // or any non-digit gives the empty date.
    if (text.size() < 8) return {};
    int y = digitsAt(text, 0, 4), m = digitsAt(text, 4, 2), d = digitsAt(text, 6, 2);
    if (y < 0 || m < 0 || d < 0) return {};
    return dateFromYMD(y, m, d);
}

std::string formatDate(Date date, std::string_view format) {
    YMD r = ymdFromDate(date);
    std::string out;
    char buf[16];
    for (std::size_t i = 0; i < format.size();) {
        char c = lower(format[i]);
        // A run of one letter, in either case, is one field, so "dd", "ddd" and "DD" all print a
        // two-digit day. Runs of other letters are copied as written.
        std::size_t n = runLength(format, i);
        int value = -1;
        int width = 2;
        if (c == 'd') {
            value = r.day;
        } else if (c == 'm') {
            value = r.month;
        } else if (c == 'y') {
            width = fourDigitYear(n) ? 4 : 2;
            value = width == 4 ? r.year : r.year % 100;
        }
        if (value < 0) {
            out.append(format.substr(i, n));
        } else if (date.empty()) {
            out.append(static_cast<std::size_t>(width), ' ');
        } else {
            // %0*d takes its width from the argument, so month 3 prints "03", and year 2023 at
            // width 2 prints "23" from r.year % 100.
            std::snprintf(buf, sizeof buf, "%0*d", width, value);
            out += buf;
        }
        i += n;
    }
    return out;
}

Date parseDate(std::string_view text, std::string_view format) {
    int day = -1, month = -1, year = -1;
    bool shortYear = false;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < format.size();) {
        char c = lower(format[i]);
        std::size_t n = runLength(format, i);
        i += n;
        // Format letters other than d, m and y are skipped. The text's own separators are passed
        // over while seeking the next digits.
        if (c != 'd' && c != 'm' && c != 'y') continue;
        // Each part is the next group of digits, at most 2 (4 for the year)
        // long, so both "1/2/2023" and the separator-less "20230102" read.
        while (pos < text.size() && !isDigit(text[pos])) ++pos;
        const std::size_t maxDigits = c == 'y' ? 4 : 2;
        std::size_t start = pos;
        int v = 0;
        while (pos < text.size() && isDigit(text[pos]) && pos - start < maxDigits) v = v * 10 + (text[pos++] - '0');
        // A field with no digits left in the text makes the whole parse fail.
        if (pos == start) return {};
        if (c == 'd') day = v;
        if (c == 'm') month = v;
        if (c == 'y') {
            year = v;
            // A year written with one or two digits is windowed even under "yyyy". So "1/2/23"
            // read as "mm/dd/yyyy" with epoch 1950 gives 2023-01-02.
            shortYear = pos - start <= 2;
        }
    }
    // Day, month and year must all appear in the format; text after the last field is ignored.
    if (day < 0 || month < 0 || year < 0) return {};
    if (shortYear) year = windowYear(year);
    return dateFromYMD(year, month, day);
}

std::string DTOC(Date date) { return formatDate(date, settings().dateFormat); }

Date CTOD(std::string_view text) { return parseDate(text, settings().dateFormat); }

int DAY(Date date) { return ymdFromDate(date).day; }
int MONTH(Date date) { return ymdFromDate(date).month; }
int YEAR(Date date) { return ymdFromDate(date).year; }

// Day 1 is Sunday: 2451545, a Saturday, gives 2451546 % 7 + 1 = 7.
int DOW(Date date) { return date.empty() ? 0 : static_cast<int>((static_cast<std::int64_t>(date.julian) + 1) % 7) + 1; }

std::string CDOW(Date date) { return date.empty() ? "" : kDayNames[static_cast<std::size_t>(DOW(date) - 1)]; }

std::string CMONTH(Date date) { return date.empty() ? "" : kMonthNames[static_cast<std::size_t>(MONTH(date) - 1)]; }

namespace {
// A day number beyond the 32-bit day count is no date: the arithmetic
// gives the empty value rather than a wrapped day.
bool dayFits(std::int64_t julian) {
    return julian >= std::numeric_limits<std::int32_t>::min() && julian <= std::numeric_limits<std::int32_t>::max();
}
}  // namespace

Date addDays(Date date, std::int64_t days) {
    if (date.empty()) return date;
    std::int64_t julian = 0;
    // __builtin_add_overflow, a GCC and Clang builtin, catches a sum beyond 64 bits, and dayFits
    // catches one beyond 32 bits; both give the empty date. An empty date stays empty whatever the
    // count.
    if (__builtin_add_overflow(static_cast<std::int64_t>(date.julian), days, &julian) || !dayFits(julian)) return {};
    return Date{static_cast<std::int32_t>(julian)};
}

std::int64_t daysBetween(Date from, Date to) {
    // Neither date is tested for empty; each takes part with its stored day number.
    return static_cast<std::int64_t>(to.julian) - static_cast<std::int64_t>(from.julian);
}

Date DATE() { return today(); }
std::string TIME() { return timeText(); }
double SECONDS() { return secondsSinceMidnight(); }

// --- Timestamps -------------------------------------------------------------

Timestamp makeTimestamp(Date date, int hour, int minute, int second, int millis) {
    Timestamp ts{date.julian, 0};
    // The time parts are summed into milliseconds and added through addMillis, so a part past its
    // range rolls over: hour 25 lands at 01:00 the next day.
    return addMillis(ts, ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millis);
}

Date timestampDate(Timestamp ts) { return Date{ts.julian}; }

Timestamp addMillis(Timestamp ts, std::int64_t millis) {
    // Whole days and the rest apart, so no sum leaves the 64-bit range.
    std::int64_t days = millis / kMillisPerDay;
    std::int64_t total = static_cast<std::int64_t>(ts.millis) + millis % kMillisPerDay;
    days += total / kMillisPerDay;
    total %= kMillisPerDay;
    // For example, ts.millis 1000 plus -2000 leaves total at -1000. That becomes kMillisPerDay -
    // 1000 on the day before, one second before midnight.
    if (total < 0) {
        total += kMillisPerDay;
        --days;
    }
    const std::int64_t julian = static_cast<std::int64_t>(ts.julian) + days;
    if (!dayFits(julian)) return {};
    return Timestamp{static_cast<std::int32_t>(julian), static_cast<std::int32_t>(total)};
}

std::string timestampTime(Timestamp ts) {
    const int secs = ts.millis / 1000;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
    return buf;
}

std::string TSTOSTR(Timestamp ts, bool withMillis) {
    if (ts.empty()) return "";
    YMD r = ymdFromDate(Date{ts.julian});
    char buf[40];
    // Layout is "yyyy-mm-dd hh:mm:ss", with ".mmm" appended when withMillis is set.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %s", r.year, r.month, r.day, timestampTime(ts).c_str());
    std::string out = buf;
    if (withMillis) {
        std::snprintf(buf, sizeof buf, ".%03d", ts.millis % 1000);
        out += buf;
    }
    return out;
}

Timestamp STRTOTS(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return {};
    int y, mo, d;
    std::size_t pos;
    // Dashes at positions 4 and 7 select the dashed form, where the date may be followed by a
    // blank or 'T' and a time.
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
        pos = 10;
        if (pos < text.size()) {
            if (text[pos] != ' ' && text[pos] != 'T') return {};
            ++pos;
        }
    } else {
        // Compact form: digits only.
        for (char c : text)
            if (!isDigit(c)) return {};
        // Compact lengths: 8 is a date only, 12 adds hhmm, 14 adds seconds and 17 adds
        // milliseconds; any other length fails.
        if (text.size() != 8 && text.size() != 12 && text.size() != 14 && text.size() != 17) return {};
        Date date = STOD(text);
        if (date.empty()) return {};
        int hh = text.size() >= 12 ? digitsAt(text, 8, 2) : 0;
        int mi = text.size() >= 12 ? digitsAt(text, 10, 2) : 0;
        int ss = text.size() >= 14 ? digitsAt(text, 12, 2) : 0;
        int ms = text.size() == 17 ? digitsAt(text, 14, 3) : 0;
        if (hh > 23 || mi > 59 || ss > 59) return {};
        return makeTimestamp(date, hh, mi, ss, ms);
    }
    Date date = (y < 0 || mo < 0 || d < 0) ? Date{} : dateFromYMD(y, mo, d);
    if (date.empty()) return {};
    int hh = 0, mi = 0, ss = 0, ms = 0;
    if (pos < text.size()) {
        hh = digitsAt(text, pos, 2);
        // Hours must be followed by a colon and two minute digits; seconds and the fraction are
        // optional.
        if (hh < 0 || pos + 2 >= text.size() || text[pos + 2] != ':') return {};
        mi = digitsAt(text, pos + 3, 2);
        pos += 5;
        if (mi < 0) return {};
        if (pos < text.size()) {
            if (text[pos] != ':') return {};
            ss = digitsAt(text, pos + 1, 2);
            pos += 3;
            if (ss < 0) return {};
            if (pos < text.size()) {
                if (text[pos] != '.') return {};
                std::string_view frac = text.substr(pos + 1);
                if (frac.empty() || frac.size() > 3) return {};
                ms = digitsAt(frac, 0, frac.size());
                if (ms < 0) return {};
                // A short fraction is scaled up to milliseconds: ".5" gives 500 and ".05" gives
                // 50.
                for (std::size_t i = frac.size(); i < 3; ++i) ms *= 10;
            }
        }
    }
    // Hours, minutes and seconds are range-checked here for both forms; milliseconds cannot pass
    // 999 with three digits.
    if (hh > 23 || mi > 59 || ss > 59) return {};
    return makeTimestamp(date, hh, mi, ss, ms);
}

std::string TTOS(Timestamp ts) {
    // An empty timestamp gives 17 blanks, the same width as a full "yyyymmddhhmmssmmm" stamp.
    if (ts.empty()) return std::string(17, ' ');
    const int secs = ts.millis / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%02d%02d%02d%03d", DTOS(Date{ts.julian}).c_str(), secs / 3600, secs / 60 % 60,
                  secs % 60, ts.millis % 1000);
    return buf;
}

Timestamp STOT(std::string_view text) {
    // Shorter compact forms ("yyyymmdd", "yyyymmddhhmm") read as well.
    return STRTOTS(text);
}

std::string TTOC(Timestamp ts) {
    if (ts.empty()) return "";
    std::string out = DTOC(Date{ts.julian}) + " " + timestampTime(ts);
    // Milliseconds are added only when not zero, so a whole-second stamp shows just the date and
    // hh:mm:ss.
    if (ts.millis % 1000 != 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, ".%03d", ts.millis % 1000);
        out += buf;
    }
    return out;
}

}  // namespace rt
