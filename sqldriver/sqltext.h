#pragma once
// Small text, number and date helpers the driver core needs for building
// SQL and log lines.  Numbers are written locale-independently and never as
// overflow stars: a value that does not fit a width grows the text instead,
// because a literal sent to the server must carry the real value.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz::sqltext {

std::string upper(std::string_view s);
std::string lower(std::string_view s);
std::string trim(std::string_view s);
std::string rtrim(std::string_view s);
std::string ltrim(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool contains(std::string_view s, std::string_view part);
// Statement text upper-cased after leading blanks (for "begins with SELECT").
std::string leadingUpper(std::string_view s, std::size_t n = 16);

// The number as a plain decimal literal: exact integers and the digits a
// number was read with as they are, a double by its 15 significant digits
// (what it holds for certain) with its decimals, or as many as they need;
// "0" for NaN/inf.
std::string numberLiteral(const rt::Number& n);
// The literal for a binary floating-point column: the shortest text that
// reads back as the same double (an exponent where that is shorter); NaN
// and infinities as the quoted words PostgreSQL takes (MySQL refuses them).
std::string floatLiteral(const rt::Number& n);
// STR(n, width, dec): right-aligned in width, but never cut or starred.
std::string str(const rt::Number& n, int width = -1, int dec = -1);
// STR()'s digits without the blanks it pads them with on the left: the
// number rounded half away from zero to `dec` decimals from the digits it
// was read with, or from a double's 15 significant digits, never from the
// double's further binary digits.
std::string digits(const rt::Number& n, int dec = -1);
std::string strInt(std::int64_t i, int width);
std::string strZero(std::int64_t i, int width);
// VAL with the given decimals: the text's leading number.
rt::Value val(std::string_view text, int len = 0, int dec = -1);

// Dates: Julian day <-> year, month, day (proleptic Gregorian).
std::int32_t julian(int y, int m, int d);
void civil(std::int32_t julian, int& y, int& m, int& d);
std::string dtos(rt::Date d);       // "yyyymmdd", "        " when empty
rt::Date stod(std::string_view s);  // empty date when not a valid date
std::string dtoc(rt::Date d);       // by SET DATE FORMAT / CENTURY
rt::Date ctod(std::string_view s);
std::string isoDate(rt::Date d);             // "yyyy-mm-dd"
std::string timeOfDay(std::int32_t millis);  // "HH:MM:SS"
std::string ttoc(rt::Timestamp t);           // DTOC + " " + HH:MM:SS

}  // namespace rvz::sqltext
