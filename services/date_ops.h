#pragma once
// Date and time arithmetic of the supervisors and the executable update:
// adding seconds or minutes to a date and time, the time between two
// moments, and "yyyymmdd" text to a date.
//
// Times are "hh:mm:ss" (or "hh:mm") texts; dates are run-time dates (a
// "yyyymmdd" text is accepted in their place).
#include <span>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Adds `amount` seconds (unit "S") or minutes (unit "M") to the date and
// time.  A minutes amount is read with 3 decimals: the integer part is
// minutes and the three decimal digits, as a whole number, are seconds
// (1.030 = one minute thirty).  Any other unit shows the alert and raises
// the error that names
// "G_DATA_HORA_ADICIONAR_SO_ESTA_PREPARADA_PARA_ADICIOANR_MINUTOS"; the
// outs are then left untouched.  The end time is "hh:mm:ss".
void G_DATA_HORA_ADICIONAR(const rt::Value& date, std::string_view time, const rt::Value& amount, std::string_view unit,
                           rt::Value& endDate, rt::Value& endTime);

// Time from moment 1 to moment 2 in seconds ("S"), minutes ("M"), hours
// ("H") or days ("D"); form "C" gives the text (" 59 MIN 20 SEG", "-1 DIA",
// "" for no difference), anything else the number (negative when moment 2
// comes first).  G_CALC_HORA_TEMPO and G_DATA_HORA_TEMPO are the same.
rt::Value G_HORA_CALC_TEMPO(std::string_view unit, std::string_view form, const rt::Value& date1,
                            std::string_view time1, const rt::Value& date2, std::string_view time2);
rt::Value G_CALC_HORA_TEMPO(std::string_view unit, std::string_view form, const rt::Value& date1,
                            std::string_view time1, const rt::Value& date2, std::string_view time2);
rt::Value G_DATA_HORA_TEMPO(std::string_view unit, std::string_view form, const rt::Value& date1,
                            std::string_view time1, const rt::Value& date2, std::string_view time2);

// The date of a "yyyymmdd" text; the empty date for an empty or invalid one.
rt::Date DTOS_PARA_DATA(std::string_view text);

// Registers the routines of this unit by name (outs as by-reference slots).
void registerDateOpsRoutines();

}  // namespace rvz
