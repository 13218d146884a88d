/*
 * Formats, parses and computes the run-time's numbers. Exact 64-bit integers stay in integer
 * arithmetic. Doubles are first reduced to 15 significant digits through printf-style text:
 * scaledDigits produces rounded digit strings, fixedText turns them into fixed-point text, and
 * roundHalfAway, numberText and STR all build on that. STR takes its total width and decimals from
 * its arguments, from the Number's own width and dec, or from the decimals setting, then
 * right-aligns the text or returns asterisks. STRZERO and fitsWidth work by inspecting STR's
 * output, and VAL records the width and decimals it read so that STR can later reproduce them.
 */
#include "runtime/numfuncs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/decimal.h"
#include "runtime/error.h"
#include "runtime/settings.h"

namespace rt {
namespace {

constexpr int kSignificant = 15;  // digits a double holds reliably

// Adds one to a string of decimal digits.
void increment(std::string& digits) {
    // Walks from the last digit down to 0 without unsigned underflow and carries through nines:
    // "1299" becomes "1300", and "999" becomes "000" before the line below prepends '1', giving
    // "1000".
    for (auto i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

// round(|x| * 10^dec) as a decimal digit string, from x's 15 significant
// digits.
std::string scaledDigits(double x, int dec, bool roundUp) {
    x = std::fabs(x);
    if (x == 0.0) return "0";
    char buf[400];
    // "%.14e" prints one digit before the point and 14 after, which is 15 significant digits
    // rounded by printf. For example, 0.57*100 (56.99999999999999...) prints as
    // 5.70000000000000e+01, so the noise is gone before this code rounds.
    std::snprintf(buf, sizeof buf, "%.*e", kSignificant - 1, x);
    const char* e = std::strchr(buf, 'e');
    const int exponent = e ? std::atoi(e + 1) : 0;
    if (exponent >= kSignificant) {
        // From 1e15 on a double holds no fraction worth cleaning: take every
        // integer digit as it is, so large whole numbers stay exact.
        std::snprintf(buf, sizeof buf, "%.*e", exponent, x);
    }
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    // Example: 2.675 with dec 2 gives the digits "267500000000000" and exponent 0, so keep is 3,
    // kept is "267", and the next digit '5' rounds it up to "268". For 0.0004 with dec 2, keep is
    // -1, and the result is zero at once.
    const long keep = static_cast<long>(exponent) + 1 + dec;  // digits before the cut
    if (keep < 0) return "0";
    std::string kept;
    bool up = false;
    if (keep < static_cast<long>(digits.size())) {
        kept = digits.substr(0, static_cast<std::size_t>(keep));
        up = roundUp && digits[static_cast<std::size_t>(keep)] >= '5';
    } else {
        // When the cut lies past the known digits (large dec), zeros fill the gap. With a negative
        // dec, for example 1234 and dec -2, keep is 2 and the result is "12" hundreds, which
        // fixedText widens again.
        kept = digits + std::string(static_cast<std::size_t>(keep) - digits.size(), '0');
    }
    // keep == 0 keeps no digits, but the first dropped digit can still round up: 0.005 at dec 2
    // becomes "1", that is 0.01.
    if (kept.empty()) kept = "0";
    if (up) increment(kept);
    auto first = kept.find_first_not_of('0');
    return first == std::string::npos ? "0" : kept.substr(first);
}

// Exact integer text with `dec` zero decimals.
std::string intText(std::int64_t i, int dec, bool* negative) {
    // Removing the leading '-' also works for INT64_MIN, whose magnitude has no positive int64 but
    // does have text.
    if (negative) *negative = i < 0;
    std::string s = std::to_string(i);
    if (i < 0) s.erase(0, 1);
    if (dec > 0) s += "." + std::string(static_cast<std::size_t>(dec), '0');
    return s;
}

// The text STR() shows before padding: sign, digits, point, decimals.
std::string numberText(const Number& n, int dec) {
    // When exactOf yields a Decimal, decimalText formats it and the integer and double paths are
    // skipped.
    if (const std::optional<Decimal> x = exactOf(n)) return decimalText(*x, dec);
    bool negative = false;
    std::string body = n.isInt ? intText(n.i, dec, &negative) : fixedText(n.d, dec, &negative);
    return negative ? "-" + body : body;
}

double fifteenDigits(double x) {
    // Infinities, NaN and magnitudes from 1e15 up pass unchanged. Anything else is reprinted with
    // "%.15g" and read back, so 56.99999999999999 comes back as exactly 57.
    if (!std::isfinite(x) || std::fabs(x) >= 1e15) return x;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", kSignificant, x);
    return std::strtod(buf, nullptr);
}

std::int16_t clampWidth(long w) {
    // A width too large for int16 becomes 0, which the rest of this code treats as "no width
    // carried".
    return static_cast<std::int16_t>(w > std::numeric_limits<std::int16_t>::max() ? 0 : w);
}

}  // namespace

std::string fixedText(double x, int dec, bool* negative) {
    if (!std::isfinite(x)) {
        if (negative) *negative = false;
        return std::isnan(x) ? "nan" : "inf";
    }
    std::string m = scaledDigits(x, dec, true);
    // The sign is reported only for a non-zero rounded result, so -0.001 at 2 decimals shows as
    // "0.00" rather than "-0.00".
    if (negative) *negative = x < 0 && m != "0";
    // A negative dec appends its zeros back: 1234 at dec -2 gives "12" + "00" = "1200".
    if (dec <= 0) return m == "0" ? m : m + std::string(static_cast<std::size_t>(-dec), '0');
    // Pads so at least one digit stays before the point: m "5" with dec 2 becomes "005", which
    // gives "0.05".
    if (m.size() <= static_cast<std::size_t>(dec)) m.insert(0, static_cast<std::size_t>(dec) + 1 - m.size(), '0');
    return m.substr(0, m.size() - static_cast<std::size_t>(dec)) + "." +
           m.substr(m.size() - static_cast<std::size_t>(dec));
}

double roundHalfAway(double x, int dec) {
    if (!std::isfinite(x)) return x;
    bool negative = false;
    // Rounds via the unsigned text and reapplies the sign, so both halves round away from zero.
    double r = std::strtod(fixedText(x, dec, &negative).c_str(), nullptr);
    return negative ? -r : r;
}

int displayDecimals(const Number& n) {
    // Explicit decimals win. Next, integers and width-carrying numbers show none. Only widthless
    // computed doubles fall back to the setting.
    if (n.dec > 0) return n.dec;
    if (n.isInt || n.width > 0) return 0;
    return settings().decimals;  // a computed number
}

std::string STR(const Value& value, int width, int dec) {
    if (!value.isNumber()) {
        raiseArgError(1099, "STR", {value});
        return "";
    }
    const Number& n = value.numInfo();
    int total;
    // With any explicit argument, a width below 1 means 10 columns and a negative dec means 0
    // decimals. The number's own width and dec are then ignored.
    if (width >= 0 || dec >= 0) {
        total = width < 1 ? 10 : width;
        dec = dec < 0 ? 0 : dec;
    } else {
        dec = displayDecimals(n);
        if (n.width > 0) {
            total = n.width;
        } else {
            std::string text = numberText(n, dec);
            // Integers whose text runs past 10 characters (for example 12345678901) get 20 integer
            // columns. Doubles switch to 20 at 1e10. One more column is added for the point when
            // there are decimals.
            int integerWidth = n.isInt ? (text.size() > 10 ? 20 : 10) : (std::fabs(n.d) >= 1e10 ? 20 : 10);
            total = integerWidth + (dec > 0 ? dec + 1 : 0);
            if (static_cast<int>(text.size()) > total) return std::string(static_cast<std::size_t>(total), '*');
            return std::string(static_cast<std::size_t>(total) - text.size(), ' ') + text;
        }
    }
    std::string text = numberText(n, dec);
    // In this path, a non-finite double always comes out as stars of the chosen width.
    if (!n.isInt && !std::isfinite(n.d)) return std::string(static_cast<std::size_t>(total), '*');
    if (static_cast<int>(text.size()) > total) return std::string(static_cast<std::size_t>(total), '*');
    return std::string(static_cast<std::size_t>(total) - text.size(), ' ') + text;
}

std::string STRZERO(const Value& n, int width, int dec) {
    std::string s = STR(n, width, dec);
    if (s.empty() || s[0] == '*') return s;
    std::size_t i = 0;
    // Turns the leading blanks into zeros and then moves a following '-' to the front: "   -5"
    // becomes "000-5" and then "-0005".
    for (; i < s.size() && s[i] == ' '; ++i) s[i] = '0';
    if (i < s.size() && s[i] == '-' && i > 0) {
        s[i] = '0';
        s[0] = '-';
    }
    return s;
}

bool fitsWidth(const Value& n, int width, int dec) {
    // Unlike STR, a width below 1 is treated as not fitting rather than as 10 columns.
    if (!n.isNumber() || width < 1) return false;
    std::string s = STR(n, width, dec < 0 ? 0 : dec);
    return s.empty() || s[0] != '*';
}

Value VAL(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    std::string number;
    // Only one sign and only one point are accepted. Everything after them must be digits, and any
    // other character ends the read.
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) number += text[pos++];
    std::size_t intDigits = 0, decDigits = 0;
    bool point = false;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c >= '0' && c <= '9') {
            number += c;
            (point ? decDigits : intDigits)++;
        } else if (c == '.' && !point) {
            point = true;
            number += c;
        } else {
            break;
        }
    }
    // Text without digits (blank, "-", ".") reads as integer 0 with no width.
    if (intDigits + decDigits == 0) return Value::integer(0);
    // Width of the integer part as read (leading blanks count), then the
    // decimals: STR() of the result shows it as it was written.
    std::size_t integerWidth = point ? pos - decDigits - 1 : pos;
    // ".5" still shows its integer zero: "0.5".
    const std::size_t leastInteger = number[0] == '-' ? 2 : 1;
    // A leading '-' needs two columns for "-0", so "-.5" gets an integer width of 2.
    if (integerWidth < leastInteger) integerWidth = leastInteger;
    const int dec = static_cast<int>(decDigits);
    const long width = static_cast<long>(integerWidth) + (dec > 0 ? dec + 1 : 0);
    // Eighteen digits always fit int64, so strtoll cannot overflow here. Longer integers and
    // anything with a point go through a double.
    if (!point && intDigits <= 18) {
        std::int64_t v = std::strtoll(number.c_str(), nullptr, 10);
        return Value::integer(v, clampWidth(width));
    }
    Number n;
    n.isInt = false;
    n.d = std::strtod(number.c_str(), nullptr);
    n.width = clampWidth(width);
    n.dec = static_cast<std::int16_t>(dec);
    // Integers written without decimals stay exact when they are below 9e15. Otherwise, when
    // parseDecimal accepts the text, keepExact records it on n.
    if (dec == 0 && std::fabs(n.d) < 9.0e15) {
        n.isInt = true;
        n.i = static_cast<std::int64_t>(n.d);
    } else if (const std::optional<Decimal> x = parseDecimal(number)) {
        keepExact(n, *x);
    }
    return Value(n);
}

Value INT(const Value& value) {
    if (!value.isNumber()) {
        raiseArgError(1090, "INT", {value});
        return Value(0);
    }
    const Number& n = value.numInfo();
    // Exact integers keep their width. A double is cleaned to 15 digits before truncation, so
    // INT(0.57*100) gives 57 and not 56.
    if (n.isInt) return Value::integer(n.i, n.width);
    double t = std::trunc(fifteenDigits(n.d));
    // A truncated value from 9e15 up stays a double, shown with 20 columns and no decimals.
    if (std::fabs(t) < 9.0e15) return Value::integer(static_cast<std::int64_t>(t));
    return Value::number(t, 20, 0);
}

Value ROUND(const Value& value, int dec) {
    if (!value.isNumber()) {
        raiseArgError(1094, "ROUND", {value});
        return Value(0);
    }
    const Number& n = value.numInfo();
    if (n.isInt) {
        // Integers have no fraction to round. A dec whose power of ten would exceed 10^18 gives 0
        // instead of overflowing p.
        if (dec >= 0) return value;
        if (-dec > 18) return Value::integer(0);
        std::int64_t p = 1;
        for (int k = 0; k < -dec; ++k) p *= 10;
        std::int64_t q = n.i / p, r = n.i % p;
        // Half away from zero in integers: -150 at dec -2 gives p 100, q -1 and r -50; 50*2 >=
        // 100, so q becomes -2, giving -200.
        if ((r < 0 ? -r : r) * 2 >= p) q += n.i < 0 ? -1 : 1;
        return Value::integer(q * p);
    }
    // The result carries no width, and its decimals are dec clamped to zero or more.
    return Value::number(roundHalfAway(n.d, dec), 0, dec > 0 ? dec : 0);
}

Value ABS(const Value& value) {
    if (!value.isNumber()) {
        raiseArgError(1089, "ABS", {value});
        return Value(0);
    }
    Number n = value.numInfo();
    if (n.isInt) {
        // Negating INT64_MIN overflows, so its absolute value becomes the double
        // 9223372036854775808.
        if (n.i == std::numeric_limits<std::int64_t>::min()) {
            n.isInt = false;
            n.d = -static_cast<double>(n.i);
        } else if (n.i < 0) {
            n.i = -n.i;
        }
    } else {
        n.d = std::fabs(n.d);
    }
    return Value(n);
}

int compareNumbers(const Number& a, const Number& b) {
    // Two integers compare exactly. A mixed pair compares through asDouble.
    if (a.isInt && b.isInt) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    double x = a.asDouble(), y = b.asDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

namespace {

// -1/0/1 for two values of the same orderable kind; nullopt otherwise.
bool orderPair(const Value& a, const Value& b, int& out) {
    // out is written only when true is returned. For logicals, false orders before true.
    if (a.isNumber() && b.isNumber()) {
        out = compareNumbers(a.numInfo(), b.numInfo());
    } else if (a.isDate() && b.isDate()) {
        out = a.date() < b.date() ? -1 : (b.date() < a.date() ? 1 : 0);
    } else if (a.isTimestamp() && b.isTimestamp()) {
        out = a.timestamp() < b.timestamp() ? -1 : (b.timestamp() < a.timestamp() ? 1 : 0);
    } else if (a.isLogical() && b.isLogical()) {
        out = static_cast<int>(a.logical()) - static_cast<int>(b.logical());
    } else {
        return false;
    }
    return true;
}

}  // namespace

Value MAX(const Value& a, const Value& b) {
    int c = 0;
    // Values of different kinds raise an argument error and give back a. On a tie MAX returns a,
    // and so does MIN below.
    if (!orderPair(a, b, c)) {
        raiseArgError(1093, "MAX", {a, b});
        return a;
    }
    return c >= 0 ? a : b;
}

Value MIN(const Value& a, const Value& b) {
    int c = 0;
    if (!orderPair(a, b, c)) {
        raiseArgError(1092, "MIN", {a, b});
        return a;
    }
    return c <= 0 ? a : b;
}

Value MOD(const Value& a, const Value& b) {
    if (!a.isNumber() || !b.isNumber()) {
        raiseArgError(1085, "%", {a, b});
        return Value(0);
    }
    const Number& x = a.numInfo();
    const Number& y = b.numInfo();
    // A zero divisor raises a defaultable zero-division error and yields 0.
    if (y.isInt ? y.i == 0 : y.d == 0.0) {
        Error e;
        e.genCode = gencode::ZeroDiv;
        e.subCode = 1341;
        e.description = "Zero divisor";
        e.operation = "%";
        e.args = {a, b};
        e.canDefault = true;
        raise(std::move(e));
        return Value(0);
    }
    if (x.isInt && y.isInt) {
        std::int64_t r = y.i == -1 ? 0 : x.i % y.i;  // INT64_MIN % -1 overflows
        // C++ % takes the dividend's sign, so the result is moved to the divisor's sign: -1 % 3 is
        // -1 in C++, plus 3 gives 2.
        if (r != 0 && ((r < 0) != (y.i < 0))) r += y.i;
        return Value::integer(r);
    }
    double r = std::fmod(x.asDouble(), y.asDouble());
    // The same sign rule applies to doubles, and fifteenDigits then removes fmod's binary noise.
    if (r != 0.0 && ((r < 0) != (y.asDouble() < 0))) r += y.asDouble();
    return Value(fifteenDigits(r));
}

}  // namespace rt
