// Date and time arithmetic: carries across midnight, the minutes-with-
// seconds amount, the refused unit, elapsed time as numbers and text in
// every unit, and "yyyymmdd" text to dates.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/settings.h"
#include "services/date_ops.h"

namespace rvz {
namespace {

// Short builder for dates used in the case tables.
rt::Date d(int y, int m, int day) { return rt::dateFromYMD(y, m, day); }

// One addition: start date and time text, amount and unit, then the expected end date and end
// time.
struct AddCase {
    rt::Date date;
    const char* time;
    rt::Value amount;
    const char* unit;
    rt::Date endDate;
    const char* endTime;
};

TEST(DateOps, AddingCarriesIntoMinutesHoursAndDays) {
    const std::vector<AddCase> cases = {
        {d(2022, 11, 10), "23:59:00", 90, "S", d(2022, 11, 11), "00:00:30"},
        {d(2022, 11, 10), "10:20:00", 30, "M", d(2022, 11, 10), "10:50:00"},
        {d(2022, 11, 10), "10:20:00", 45, "M", d(2022, 11, 10), "11:05:00"},
        {d(2022, 11, 10), "10:20:00", 1.030, "M", d(2022, 11, 10), "10:21:30"},
        {d(2022, 12, 31), "23:00", 3 * 1440, "M", d(2023, 1, 3), "23:00:00"},
        {d(2022, 11, 10), "00:00:10", -20, "S", d(2022, 11, 9), "23:59:50"},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " " + c.unit);
        rt::Value endDate, endTime;
        G_DATA_HORA_ADICIONAR(c.date, c.time, c.amount, c.unit, endDate, endTime);
        EXPECT_EQ(endDate.date(), c.endDate);
        EXPECT_EQ(endTime.str(), c.endTime);
    }
}

class DateOpsAlert : public testing::ConsoleTest {};

TEST_F(DateOpsAlert, AddingHoursIsRefusedWithTheNamedError) {
    std::vector<rt::Error> errors;
    testing::ScreenAtKeyWait waits;
    auto previous = rt::setErrorHandler([&](rt::Error& e) {
        errors.push_back(e);
        return rt::ErrorAction::Default;
    });
    registerDateOpsRoutines();
    // Called by name, the routine's outputs go to the last two array slots, which start as
    // "before" so an untouched slot can be seen.
    std::array<rt::Value, 6> a{d(2022, 11, 10), "10:00:00", 1, "H", "before", "before"};
    rt::callRoutine("G_DATA_HORA_ADICIONAR", a);
    rt::setErrorHandler(previous);
    ASSERT_FALSE(waits.dumps().empty());
    EXPECT_NE(waits.dumps().front().find("adicioanr"), std::string::npos) << waits.dumps().front();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].genCode, rt::gencode::NoVar);
    EXPECT_EQ(errors[0].operation, "G_DATA_HORA_ADICIONAR_SO_ESTA_PREPARADA_PARA_ADICIOANR_MINUTOS");
    // Refused with unit "H", the routine shows an alert and raises one NoVar error, and it leaves
    // the end time slot as it was.
    EXPECT_EQ(a[5].str(), "before");
}

struct SpanCase {
    const char* unit;
    const char* form;
    rt::Date d1;
    const char* t1;
    rt::Date d2;
    const char* t2;
    rt::Value expected;
};

TEST(DateOps, ElapsedTimeInEveryUnitAndForm) {
    const rt::Date day = d(2022, 11, 10);
    const std::vector<SpanCase> cases = {
        {"S", "N", day, "10:30:50", day, "11:30:10", 3560},
        {"M", "N", day, "10:30:50", day, "11:30:10", 59.33},
        {"D", "C", day, "10:30:50", day, "11:30:10", " 59 MIN 20 SEG"},
        {"H", "N", d(2022, 11, 11), "08:00", day, "08:00", -24},
        {"D", "C", d(2022, 11, 11), "08:00", day, "08:00", "-1 DIA"},
        {"D", "N", day, "08:00:00", d(2022, 11, 12), "20:00:00", 2.5},
        {"H", "C", day, "08:00:00", d(2022, 11, 12), "09:00:00", " 49 HORAS"},
        {"D", "C", day, "08:00:00", d(2022, 11, 11), "09:01:01", " 1 DIA 1 HORA 1 MIN 1 SEG"},
        {"S", "C", day, "08:00:00", day, "08:00:00", ""},
        {"S", "N", day, "08:00:00", day, "08:00:00", 0},
        // Borrowing across midnight; hh:mm has no seconds.
        {"M", "N", day, "23:50", d(2022, 11, 11), "00:10:30", 20.5},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + c.form + " " + c.t1 + "-" + c.t2);
        const rt::Value r = G_HORA_CALC_TEMPO(c.unit, c.form, c.d1, c.t1, c.d2, c.t2);
        if (c.expected.isString()) EXPECT_EQ(r.str(), c.expected.str());
        else EXPECT_DOUBLE_EQ(r.num(), c.expected.num());
    }
    registerDateOpsRoutines();
    // Both names answer as G_HORA_CALC_TEMPO does for the same six arguments.
    for (const char* name : {"G_CALC_HORA_TEMPO", "G_DATA_HORA_TEMPO"}) {
        std::array<rt::Value, 6> a{"S", "N", day, "10:30:50", day, "11:30:10"};
        EXPECT_EQ(rt::callRoutine(name, a).toInt(), 3560) << name;
    }
}

TEST(DateOps, DtosTextBecomesADate) {
    EXPECT_EQ(DTOS_PARA_DATA("20221110"), d(2022, 11, 10));
    EXPECT_EQ(rt::formatDate(DTOS_PARA_DATA("20221110"), "dd/mm/yyyy"), "10/11/2022");
    // Text that is too short, has month 13 or holds no digits gives an empty date.
    for (const char* bad : {"", "2022111", "20221340", "abcdefgh"}) EXPECT_TRUE(DTOS_PARA_DATA(bad).empty()) << bad;
}

}  // namespace
}  // namespace rvz
