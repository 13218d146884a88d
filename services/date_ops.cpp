/*
 * Date and time arithmetic exposed to the runtime by name. G_DATA_HORA_ADICIONAR turns its amount
 * into seconds and adds them to the time's seconds since midnight. It floor-divides the total by a
 * day to move the date and writes the remainder back as "hh:mm:ss". G_HORA_CALC_TEMPO puts the two
 * moments in order, measures the seconds between them, splits them into parts, folds the larger
 * parts into the unit asked for and gives text or a two-decimal number; the two other time-between
 * names only forward to it. registerDateOpsRoutines binds all of them, writing the adding
 * routine's outs back into the caller's slots.
 */
#include "services/date_ops.h"

#include <cstdint>
#include <cstdlib>

#include "runtime/datefuncs.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "services/alerta.h"
#include "services/alerts_silent.h"

namespace rvz {
namespace {

constexpr std::string_view kUnidadeInvalida =
    "A funcao   g_data_hora_adicionar(() so esta preparada para adicioanr minutos e segundos";
constexpr std::string_view kErroUnidade = "G_DATA_HORA_ADICIONAR_SO_ESTA_PREPARADA_PARA_ADICIOANR_MINUTOS";

constexpr std::int64_t kSecondsPerDay = 86400;

// A date value is used as is, a text is read with STOD and a timestamp gives its date part; any
// other value gives the empty date.
rt::Date dateOf(const rt::Value& v) {
    if (v.isDate()) return v.date();
    if (v.isString()) return rt::STOD(v.str());
    if (v.isTimestamp()) return rt::timestampDate(v.timestamp());
    return rt::Date{};
}

// The number in the two characters at start; callers pass 1, 4 and 7 for the hh, mm and ss fields
// of "hh:mm:ss".
std::int64_t digits(std::string_view time, std::int64_t start) { return rt::VAL(rt::SUBSTR(time, start, 2)).toInt(); }

// Left-pads to two digits (5 gives "05"); wider numbers come back unchanged.
std::string two(std::int64_t n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

// Floor division, so that a negative amount borrows from the day before.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

double round2(double x) { return rt::roundHalfAway(x, 2); }

std::string numText(std::int64_t n) { return std::to_string(n); }

}  // namespace

// Worked example with unit "S": "23:30:00" plus 3600 is 84600 + 3600 = 88200 seconds, one whole
// day and 1800 left, so the next date at "00:30:00". With -900 on "00:10:00" the total is -300,
// the floor division gives -1 day and 86100 seconds, so the day before at "23:55:00".
void G_DATA_HORA_ADICIONAR(const rt::Value& date, std::string_view time, const rt::Value& amount, std::string_view unit,
                           rt::Value& endDate, rt::Value& endTime) {
    std::int64_t seconds = 0;
    if (unit == "S") {
        seconds = amount.isNumber() ? amount.toInt() : 0;
    } else if (unit == "M") {
        // The amount written with 3 decimals: whole minutes, then the three
        // decimal digits read as a number of seconds.
        const double a = amount.isNumber() ? amount.num() : 0.0;
        // Example: 1.030 gives "1.030", so 1 minute and 30 seconds, 90 in all; 1.5 gives "1.500",
        // so 1 minute and 500 seconds.
        const std::string text = rt::fixedText(a, 3);
        const std::size_t dot = text.find('.');
        const std::int64_t minutes = std::atoll(text.substr(0, dot).c_str());
        // Without a decimal point in the text the seconds part is zero.
        const std::int64_t secs = dot == std::string::npos ? 0 : std::atoll(text.substr(dot + 1).c_str());
        seconds = (minutes * 60 + secs) * (a < 0 ? -1 : 1);
    } else {
        // Returning here leaves both outs nil, which the registered routine checks before writing
        // them back into the caller's slots.
        ALERTA(kUnidadeInvalida);
        erroVariavelConstruida(std::string(kErroUnidade));
        return;
    }
    const std::int64_t start = digits(time, 1) * 3600 + digits(time, 4) * 60 + digits(time, 7);
    const std::int64_t total = start + seconds;
    const std::int64_t days = floorDiv(total, kSecondsPerDay);
    // inDay is always within 0 to 86399 because the day count was floored, even for a negative
    // total.
    const std::int64_t inDay = total - days * kSecondsPerDay;
    endDate = rt::addDays(dateOf(date), days);
    endTime = two(inDay / 3600) + ":" + two(inDay / 60 % 60) + ":" + two(inDay % 60);
}

// Moment order is checked by date, then by comparing the time texts, which orders correctly for
// zero-padded times of the same layout. Example: same date, "10:00:40" to "11:00:00" is 3560
// seconds, split as 59 minutes 20 seconds; unit "M" with form "C" gives " 59 MIN 20 SEG", and as a
// number 59 + 0.33 = 59.33. Swapping the moments gives the same figures with a "-" or a negative
// sign.
rt::Value G_HORA_CALC_TEMPO(std::string_view unit, std::string_view form, const rt::Value& date1,
                            std::string_view time1, const rt::Value& date2, std::string_view time2) {
    rt::Date d1 = dateOf(date1);
    rt::Date d2 = dateOf(date2);
    std::string t1(time1);
    std::string t2(time2);
    bool negative = false;
    if (d2 < d1 || (d1 == d2 && t1 > t2)) {
        std::swap(d1, d2);
        std::swap(t1, t2);
        negative = true;
    }
    auto secondsOf = [](std::string_view t) {
        // A time of six characters or fewer, such as "hh:mm", counts zero seconds.
        const std::int64_t s = t.size() <= 6 ? 0 : digits(t, 7);
        return digits(t, 1) * 3600 + digits(t, 4) * 60 + s;
    };
    std::int64_t total = rt::daysBetween(d1, d2) * kSecondsPerDay + secondsOf(t2) - secondsOf(t1);
    if (total < 0) total = 0;  // only when the times are not real times
    std::int64_t days = total / kSecondsPerDay;
    std::int64_t hours = total / 3600 % 24;
    std::int64_t minutes = total / 60 % 60;
    std::int64_t seconds = total % 60;
    // Fold the larger parts into the unit asked for.
    if (unit == "S" || unit == "M" || unit == "H") {
        hours += days * 24;
        days = 0;
    }
    if (unit == "S" || unit == "M") {
        minutes += hours * 60;
        hours = 0;
    }
    if (unit == "S") {
        seconds += minutes * 60;
        minutes = 0;
    }

    if (form == "C") {
        std::string out;
        // Zero parts are skipped; the first part written is led by "-" when the moments were
        // swapped and by a blank otherwise, later parts by a blank. DIA and HORA take a plural "S"
        // above one, MIN and SEG never, and all-zero parts give the empty text.
        auto part = [&](std::int64_t n, std::string_view name, bool plural) {
            if (n == 0) return;
            out += out.empty() ? (negative ? "-" : " ") : " ";
            out += numText(n);
            out += name;
            if (plural && n > 1) out += "S";
        };
        part(days, " DIA", true);
        part(hours, " HORA", true);
        part(minutes, " MIN", false);
        part(seconds, " SEG", false);
        return out;
    }

    const int sign = negative ? -1 : 1;
    if (unit == "S") return rt::Value(static_cast<long long>(seconds * sign));
    double n = 0;
    if (unit == "M") {
        // Each fraction is rounded to two decimals on its own before the sum, and the sum is
        // rounded again below; for hours, 1 h 30 min 45 s gives 1 + 0.50 + 0.01 = 1.51.
        n = static_cast<double>(minutes) + round2(seconds / 60.0);
    } else if (unit == "H") {
        n = static_cast<double>(hours) + round2(minutes / 60.0) + round2(seconds / 3600.0);
    } else if (unit == "D") {
        n = static_cast<double>(days) + round2(hours / 24.0) + round2(minutes / 1440.0) + round2(seconds / 86400.0);
    } else {
        // An unknown unit in numeric form gives 0.
        return rt::Value(0);
    }
    return rt::Value::number(round2(n * sign), 0, 2);
}

rt::Value G_CALC_HORA_TEMPO(std::string_view unit, std::string_view form, const rt::Value& date1,
                            std::string_view time1, const rt::Value& date2, std::string_view time2) {
    return G_HORA_CALC_TEMPO(unit, form, date1, time1, date2, time2);
}

rt::Value G_DATA_HORA_TEMPO(std::string_view unit, std::string_view form, const rt::Value& date1,
                            std::string_view time1, const rt::Value& date2, std::string_view time2) {
    return G_HORA_CALC_TEMPO(unit, form, date1, time1, date2, time2);
}

// The fields are rearranged to "dd/mm/yyyy" for parseDate; characters after the eighth are
// ignored.
rt::Date DTOS_PARA_DATA(std::string_view text) {
    if (text.size() < 8) return rt::Date{};
    const std::string ddmmyyyy =
        std::string(text.substr(6, 2)) + "/" + std::string(text.substr(4, 2)) + "/" + std::string(text.substr(0, 4));
    return rt::parseDate(ddmmyyyy, "dd/mm/yyyy");
}

void registerDateOpsRoutines() {
    using A = std::span<rt::Value>;
    // text gives "" for a missing or non-text argument and at gives a nil value for a missing one,
    // so callers may pass fewer arguments.
    auto text = [](const A& a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    auto at = [](const A& a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); };
    rt::registerRoutine("G_DATA_HORA_ADICIONAR", [=](A a) -> rt::Value {
        rt::Value endDate, endTime;
        G_DATA_HORA_ADICIONAR(at(a, 0), text(a, 1), at(a, 2), text(a, 3), endDate, endTime);
        // Slots 4 and 5 are the caller's out variables; each is written only when present and only
        // when the call produced a value, so an invalid unit leaves them as they were.
        if (a.size() > 4 && !endDate.isNil()) a[4] = endDate;
        if (a.size() > 5 && !endTime.isNil()) a[5] = endTime;
        return {};
    });
    for (const char* name : {"G_HORA_CALC_TEMPO", "G_CALC_HORA_TEMPO", "G_DATA_HORA_TEMPO"}) {
        rt::registerRoutine(
            name,
            [=](A a) -> rt::Value {
                return G_HORA_CALC_TEMPO(text(a, 0), text(a, 1), at(a, 2), text(a, 3), at(a, 4), text(a, 5));
            },
            true);
    }
    rt::registerRoutine(
        "DTOS_PARA_DATA", [=](A a) -> rt::Value { return DTOS_PARA_DATA(text(a, 0)); }, true);
}

}  // namespace rvz
