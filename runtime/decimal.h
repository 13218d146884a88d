#pragma once
// Exact decimal numbers beside the doubles that arithmetic uses.
//
// A double holds 15 significant digits for certain; a DBF N(20,3) field or
// a numeric column holds up to 20.  A number read from such text keeps its
// digits in the Number (value.h) while its double is still the nearest one
// to them, and the texts the program writes for it (a DBF field, an SQL
// literal, STR()) come from those digits, so copying a value from a file to
// the database and back changes none of them.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rt {

// units * 10^-scale, negative when `neg` (a zero is never negative).
struct Decimal {
    unsigned __int128 units = 0;
    int scale = 0;
    bool neg = false;
};

// Reads "[+|-]digits[.digits]" (no blanks, no exponent, at least one digit)
// of at most 38 significant digits and 255 decimals, trailing zeros of the
// fraction not counted (they carry nothing: "0.1000" is 1 * 10^-1);
// nullopt otherwise.
std::optional<Decimal> parseDecimal(std::string_view text);

// Plain decimal text ("[+|-]digits[.digits]", of any length) rounded half
// away from zero to exactly `places` decimals, from its digits: "-0.125"
// to 2 places is "-0.13", "9.995" "10.00"; no "-" before a zero.
std::string roundDecimalText(std::string_view text, int places);

// The double nearest to the decimal.
double toDouble(const Decimal& x);

// The decimal rounded half away from zero to `places` decimals, split into
// sign (false for a zero result), integer digits (at least "0") and exactly
// `places` fraction digits.
void decimalParts(const Decimal& x, int places, bool& neg, std::string& intPart, std::string& frac);
// The same joined: "-12.30", "0", "7.5".
std::string decimalText(const Decimal& x, int places);

// The exact form `n` carries when it still describes n's value.
std::optional<Decimal> exactOf(const Number& n);

// Keeps `x` as the exact form of `n` when the double cannot hold it (more
// than 15 significant digits); `n` must already hold the nearest double.
void keepExact(Number& n, const Decimal& x);
// Keeps `x` as the exact form of `n` whatever its size: for a number with
// more decimals than it is shown with, whose rounding to those decimals
// must be the decimal text's (1.005 to two decimals is 1.01, while the
// nearest double, 1.00499999..., would give 1.00).
void keepDigits(Number& n, const Decimal& x);

// The same number with another display width and decimals (a column's or a
// field's), its exact digits kept.  With decimals an integer becomes a
// decimal number; without them a whole decimal number becomes an integer.
Number withShape(const Number& n, int width, int dec);

// The number decimal text stands for, with the given display width and
// decimals: the nearest double (never isInt), and its exact digits where
// the double cannot hold them or where the text has more decimals than
// `dec` (so that every text made of it rounds the digits themselves, half
// away from zero).  nullopt when the text is not a plain decimal.
std::optional<Number> decimalNumber(std::string_view text, int width, int dec);
Number decimalNumber(const Decimal& x, int width, int dec);

}  // namespace rt
