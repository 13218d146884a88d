/*
 * Tests the runtime's date, timestamp and clock functions: Julian day numbers and calendar checks,
 * sortable text, display and parsing under the date format, century and epoch settings, timestamp
 * text and arithmetic, and a virtual clock behind DATE, TIME and SECONDS. Setting changes run
 * under SettingsGuard. The clock test swaps in a VirtualClock, then restores the previous clock
 * before returning to the system clock.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/settings.h"

namespace {

rt::Date ymd(int y, int m, int d) { return rt::dateFromYMD(y, m, d); }

TEST(Dates, JulianDaysAndCalendar) {
    // 2451545 is the Julian day number of 2000-01-01, which anchors the other cases.
    EXPECT_EQ(ymd(2000, 1, 1).julian, 2451545);
    struct Case {
        int y, m, d;
        bool valid;
    };
    const Case cases[] = {
        {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},  {1, 1, 1, true},
        {9999, 12, 31, true}, {0, 1, 1, false},     {2023, 13, 1, false}, {2023, 4, 31, false},
    };
    // 1900 is not a leap year because it is a century, while 2000 is because it divides by 400.
    // Year 0, month 13 and 31 April come back as the empty date, so the loop reads a date back
    // only when the input was valid.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        rt::Date d = ymd(c.y, c.m, c.d);
        EXPECT_EQ(!d.empty(), c.valid);
        if (c.valid) {
            rt::YMD back = rt::ymdFromDate(d);
            EXPECT_EQ(back.year, c.y);
            EXPECT_EQ(back.month, c.m);
            EXPECT_EQ(back.day, c.d);
        }
    }
    EXPECT_EQ(rt::DOW(ymd(2000, 1, 1)), 7);  // a Saturday
    EXPECT_EQ(rt::CDOW(ymd(2022, 11, 10)), "Thursday");
    EXPECT_EQ(rt::CMONTH(ymd(2022, 11, 10)), "November");
    // The empty date has no weekday and gives 0.
    EXPECT_EQ(rt::DOW(rt::Date{}), 0);
    EXPECT_EQ(rt::addDays(ymd(2022, 12, 31), 1), ymd(2023, 1, 1));
    // The count runs from the first date to the second, so 11 November to 10 November is -1.
    EXPECT_EQ(rt::daysBetween(ymd(2022, 11, 11), ymd(2022, 11, 10)), -1);
    EXPECT_TRUE(rt::addDays(rt::Date{}, 5).empty());
}

TEST(Dates, SortableText) {
    EXPECT_EQ(rt::DTOS(ymd(2022, 11, 10)), "20221110");
    // An empty date gives eight blanks. STOD refuses seven digits, month 13, letters and blanks
    // alike.
    EXPECT_EQ(rt::DTOS(rt::Date{}), "        ");
    EXPECT_EQ(rt::STOD("20221110"), ymd(2022, 11, 10));
    for (const char* bad : {"", "2022111", "20221310", "2022ab10", "        "})
        EXPECT_TRUE(rt::STOD(bad).empty()) << bad;
}

TEST(Dates, DisplayFollowsFormatCenturyAndEpoch) {
    struct Case {
        const char* format;
        bool century;
        int epoch;
        rt::Date date;
        const char* text;  // DTOC; CTOD of it gives the date back
    };
    const Case cases[] = {
        {"dd/mm/yyyy", true, 1945, ymd(2022, 11, 10), "10/11/2022"},
        {"mm/dd/yy", false, 1900, ymd(1999, 1, 2), "01/02/99"},
        {"mm/dd/yy", true, 1900, ymd(2005, 1, 2), "01/02/2005"},  // century on widens the year
        {"dd/mm/yy", false, 1945, ymd(2044, 3, 4), "04/03/44"},   // 44 falls after the epoch's century turn
        {"dd/mm/yy", false, 1945, ymd(1945, 3, 4), "04/03/45"},
        {"yyyy-mm-dd", false, 1900, ymd(2022, 11, 10), "2022-11-10"},  // the format's own yyyy is kept
        {"dd.mm.yyyy", true, 1945, rt::Date{}, "  .  .    "},
    };
    // Each case checks both directions: DTOC must print the text and CTOD must read it back to the
    // same date. A two-digit year therefore has to fall in the epoch window: with epoch 1945, 44
    // reads as 2044 and 45 as 1945.
    for (const auto& c : cases) {
        rt::SettingsGuard guard;
        rt::settings().dateFormat = c.format;
        rt::settings().century = c.century;
        rt::settings().epoch = c.epoch;
        SCOPED_TRACE(std::string(c.format) + " " + c.text);
        EXPECT_EQ(rt::DTOC(c.date), c.text);
        EXPECT_EQ(rt::CTOD(c.text), c.date);
    }
}

TEST(Dates, CtodAcceptsLooseInputAndRejectsWhatIsNoDate) {
    rt::SettingsGuard guard;
    rt::settings().dateFormat = "dd/mm/yyyy";
    rt::settings().century = true;
    rt::settings().epoch = 1945;
    EXPECT_EQ(rt::CTOD("1/2/2023"), ymd(2023, 2, 1));
    EXPECT_EQ(rt::CTOD("01/02/23"), ymd(2023, 2, 1));  // two digits use the epoch window
    EXPECT_EQ(rt::CTOD("01/02/50"), ymd(1950, 2, 1));
    // These are refused: day 31 in February, day 00, a missing part, and letters.
    for (const char* bad : {"", "  /  /    ", "31/02/2023", "00/01/2023", "12/2023", "ab/cd/efgh"})
        EXPECT_TRUE(rt::CTOD(bad).empty()) << bad;
    // parseDate takes its format as an argument instead of the settings.
    EXPECT_EQ(rt::parseDate("20230102", "yyyymmdd"), ymd(2023, 1, 2));
}

TEST(Timestamps, TextFormsAndArithmetic) {
    rt::Timestamp ts = rt::makeTimestamp(ymd(2022, 11, 10), 23, 59, 0);
    EXPECT_EQ(rt::TSTOSTR(ts), "2022-11-10 23:59:00");
    // Ninety seconds after 23:59:00 crosses midnight into 11 November at 00:00:30; going back 31
    // seconds returns to the day before.
    rt::Timestamp later = rt::addMillis(ts, 90 * 1000);
    EXPECT_EQ(rt::TSTOSTR(later), "2022-11-11 00:00:30");
    EXPECT_EQ(rt::timestampTime(later), "00:00:30");
    EXPECT_EQ(rt::TSTOSTR(rt::addMillis(later, -31 * 1000)), "2022-11-10 23:59:59");
    // The seventh argument, 6, becomes the last three digits, 006, after the seconds.
    EXPECT_EQ(rt::TTOS(rt::makeTimestamp(ymd(2022, 1, 2), 3, 4, 5, 6)), "20220102030405006");

    struct Parse {
        const char* text;
        const char* back;
    };
    const Parse parses[] = {
        {"2022-11-10 08:05:03", "2022-11-10 08:05:03.000"},
        {"2022-11-10T08:05", "2022-11-10 08:05:00.000"},
        {"2022-11-10 08:05:03.25", "2022-11-10 08:05:03.250"},
        {"2022-11-10", "2022-11-10 00:00:00.000"},
        {"20221110080503", "2022-11-10 08:05:03.000"},
        {"20221110080503123", "2022-11-10 08:05:03.123"},
        {"20221110", "2022-11-10 00:00:00.000"},
    };
    // The true argument adds milliseconds, so ".25" shows as .250. A T separator, missing seconds,
    // a bare date and 8-, 14- or 17-digit compact forms all parse.
    for (const auto& p : parses) EXPECT_EQ(rt::TSTOSTR(rt::STRTOTS(p.text), true), p.back) << p.text;
    // Month 13, hour 24, trailing text and a seven-digit string each give the empty timestamp.
    for (const char* bad : {"", "2022-13-10 08:00:00", "2022-11-10 24:00:00", "2022-11-10 08:00:00x", "2022111"})
        EXPECT_TRUE(rt::STRTOTS(bad).empty()) << bad;
    EXPECT_EQ(rt::STOT("20221110080503"), rt::STRTOTS("2022-11-10 08:05:03"));

    rt::SettingsGuard guard;
    rt::settings().dateFormat = "yyyy-mm-dd";
    EXPECT_EQ(rt::TTOC(ts), "2022-11-10 23:59:00");
    // TTOC follows the date format, and an empty timestamp gives an empty string.
    EXPECT_EQ(rt::TTOC(rt::Timestamp{}), "");
}

TEST(Clock, VirtualClockDrivesDateTimeAndSeconds) {
    auto previous = rt::setClock(std::make_shared<rt::VirtualClock>(rt::localTimePoint(2022, 11, 10, 23, 59, 50)));
    EXPECT_EQ(rt::DATE(), ymd(2022, 11, 10));
    EXPECT_EQ(rt::TIME(), "23:59:50");
    // 23:59:50 is 23 × 3600 + 59 × 60 + 50 = 86390 seconds after midnight.
    EXPECT_DOUBLE_EQ(rt::SECONDS(), 86390.0);
    std::int64_t start = rt::clock().monotonicMs();
    rt::clock().sleepMs(15000);  // no real wait
    EXPECT_EQ(rt::clock().monotonicMs() - start, 15000);
    // The 15 seconds carry the virtual time past midnight into 11 November.
    EXPECT_EQ(rt::DATE(), ymd(2022, 11, 11));
    EXPECT_EQ(rt::TIME(), "00:00:05");
    EXPECT_EQ(rt::TSTOSTR(rt::nowStamp()), "2022-11-11 00:00:05");
    rt::setClock(previous);
    rt::setClock(nullptr);  // back to the system clock
    // Only checks that the system clock yields some date.
    EXPECT_FALSE(rt::DATE().empty());
}

}  // namespace
