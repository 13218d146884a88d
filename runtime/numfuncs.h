#pragma once
// Numbers: the run-time's numeric functions.
//
// Widths.  A number carries a display width and decimals (rt::Number):
//   - width set (a field N(w,d), VAL's result): STR() uses w as the total
//     width, d as decimals;
//   - exact integers without width: 10 columns (20 when the digits need more);
//   - other numbers: decimals of the value, or SET DECIMALS when the value
//     has none (a computed number), after 10 integer columns (20 when >= 1e10).
// A number that does not fit the width comes out as that many asterisks, as
// the run-time always printed it; callers that must never write stars into
// data check fitsWidth() first.
//
// Rounding is half away from zero and decimal-safe: a double is read at 15
// significant digits (what it holds reliably) before rounding or truncating,
// so the products of decimals people type land where they expect
// (ROUND(0.57*100,0) = 57, INT(0.57*100) = 57, ROUND(2.675,2) = 2.68).
// Exact integers (64-bit) are never routed through floating point.
//
// Functions given a non-number raise the run-time's argument error naming
// the function and answer an empty result.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rt {

// STR(n, [width], [dec]): width < 0 = from the value; dec < 0 = from the
// value when no width is given, 0 when only a width is given.  A width
// below 1 means 10.
std::string STR(const Value& n, int width = -1, int dec = -1);
// STR with leading blanks turned into zeros; the sign goes first ("-0005").
std::string STRZERO(const Value& n, int width = -1, int dec = -1);
// True when STR(n, width, dec) shows the number (no asterisks).
bool fitsWidth(const Value& n, int width, int dec = 0);

// VAL(text): leading blanks, a sign, digits, a point and digits; reading
// stops at the first other character ("12ab" -> 12, "" -> 0).  The result
// carries the width read and the decimals written; integers stay exact.
Value VAL(std::string_view text);

Value INT(const Value& n);             // toward zero
Value ROUND(const Value& n, int dec);  // dec < 0 rounds to tens, hundreds ...
Value ABS(const Value& n);
// MAX/MIN of two numbers, dates, timestamps or logicals (same kind).
Value MAX(const Value& a, const Value& b);
Value MIN(const Value& a, const Value& b);
// MOD(a, b): the remainder with the sign of the divisor (MOD(-1, 3) = 2);
// a zero divisor raises the zero-division error and answers 0.
Value MOD(const Value& a, const Value& b);

// --- Helpers shared with the rest of the run-time ----------------------------
// Rounds half away from zero at `dec` decimals (decimal-safe, see above).
double roundHalfAway(double x, int dec);
// |x| rounded to `dec` decimals as fixed-point text without sign ("12.50");
// `negative` tells whether the rounded value is below zero.
std::string fixedText(double x, int dec, bool* negative = nullptr);
// Orders two numbers: -1, 0, 1 (exact between integers).
int compareNumbers(const Number& a, const Number& b);
// The decimals STR() would use for a value given no width.
int displayDecimals(const Number& n);

}  // namespace rt
