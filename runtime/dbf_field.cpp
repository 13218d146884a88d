#include "runtime/dbf_field.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/datefuncs.h"
#include "runtime/decimal.h"
#include "runtime/strfuncs.h"

namespace rt::dbf {

namespace {

std::uint64_t readLe(std::string_view raw, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(raw[i]);
    return v;
}

void writeLe(char* dst, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

Value numberValue(double d, int len, int dec) { return Value::number(d, len, dec); }

Value intValue(std::int64_t i, int len, int dec) {
    Number n;
    n.isInt = true;
    n.i = i;
    n.width = static_cast<std::int16_t>(len);
    n.dec = static_cast<std::int16_t>(dec);
    return Value(n);
}

// Numeric text as DBF files hold it: blanks, an optional sign, digits, an
// optional point.  Anything else (letters, stray marks) is refused.
bool numericText(const std::string& t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') digits = true;
        else if (t[i] == '.' && !point) point = true;
        else return false;
    }
    return digits;
}

// A number in exponent notation, as GIS programs write their F and N
// fields ("1.23132635370e+010", "-4.5E-03"), as plain decimal text with the
// same digits ("12313263537", "-0.0045"): read from the text, never through
// a double.  Decimals past the 255th are dropped: no field has more than
// 254, and rounding to a field's decimals looks no further than the digit
// after them.  nullopt when the text is no such number; `tooWide` when it
// is one with more integer digits than a number carries exactly (38:
// 10^38 < 2^128).
std::optional<std::string> plainFromExponent(const std::string& t, bool& tooWide) {
    constexpr std::size_t kMostIntegerDigits = 38;
    constexpr std::size_t kMostDecimals = 255;
    const std::size_t e = t.find_first_of("eE");
    if (e == std::string::npos || !numericText(t.substr(0, e))) return std::nullopt;
    std::string_view exp(t);
    exp.remove_prefix(e + 1);
    bool expNeg = false;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        expNeg = exp[0] == '-';
        exp.remove_prefix(1);
    }
    if (exp.empty()) return std::nullopt;
    long long power = 0;
    for (char c : exp) {
        if (c < '0' || c > '9') return std::nullopt;
        if (power < 100000) power = power * 10 + (c - '0');  // any more says the same: far too large or zero
    }
    if (expNeg) power = -power;
    std::size_t i = 0;
    const bool neg = t[0] == '-';
    if (t[0] == '-' || t[0] == '+') ++i;
    std::string digits;
    long long point = -1;  // digits before the point
    for (; i < e; ++i) {
        if (t[i] == '.') point = static_cast<long long>(digits.size());
        else digits += t[i];
    }
    if (point < 0) point = static_cast<long long>(digits.size());
    point += power;
    // Leading zeros carry nothing; the point keeps its place among the rest.
    const std::size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) return std::string("0");
    digits.erase(0, lead);
    point -= static_cast<long long>(lead);
    std::string intPart, frac;
    if (point >= static_cast<long long>(digits.size())) {
        if (point > static_cast<long long>(kMostIntegerDigits)) {
            tooWide = true;
            return std::nullopt;
        }
        intPart = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else if (point > 0) {
        intPart = digits.substr(0, static_cast<std::size_t>(point));
        frac = digits.substr(static_cast<std::size_t>(point));
    } else {
        if (-point >= static_cast<long long>(kMostDecimals)) return std::string("0");
        frac = std::string(static_cast<std::size_t>(-point), '0') + digits;
    }
    if (frac.size() > kMostDecimals) frac.resize(kMostDecimals);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (intPart.empty()) intPart = "0";
    if (intPart == "0" && frac.empty()) return std::string("0");
    return (neg ? "-" : "") + intPart + (frac.empty() ? "" : "." + frac);
}

// The number plain decimal text spells, as a field of `len` and `dec`
// holds it: a whole number as an integer, anything else with its digits
// (decimalNumber).  A text of more digits than a number carries (38
// significant, 255 decimals) is first rounded to the field's decimals, as
// every text made of it would be; nullopt when it still has more.
std::optional<Value> plainNumber(std::string_view t, int len, int dec) {
    std::optional<Decimal> x = parseDecimal(t);
    if (!x) x = parseDecimal(roundDecimalText(t, dec));
    if (!x) return std::nullopt;
    // A whole number that 64 bits hold is an integer, as one written
    // without a point is; a half (4503599627370496.5) is not whole, even
    // where doubles are, and keeps its digits to round away from zero.
    if (x->scale == 0 && x->units <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        const auto units = static_cast<std::int64_t>(x->units);
        return intValue(x->neg ? -units : units, len, dec);
    }
    return Value(decimalNumber(*x, len, dec));
}

// The overflow mark xBase writers leave in a numeric field whose value did
// not fit: the field filled with asterisks (the point may stay in place).
// Such a field holds no number; the family's run-time reads it as empty.
bool overflowMark(const std::string& t) {
    return t.find('*') != std::string::npos && t.find_first_not_of("*.") == std::string::npos;
}

// A number as a currency field holds it: ten-thousandths, rounded half
// away from zero; false when it does not fit 64 bits.
bool currencyUnits(const Number& n, std::int64_t& units) {
    std::string text;
    if (!formatNumber(Value(n), 40, 4, text)) return false;
    text = rt::trimBlanks(text);
    const bool neg = !text.empty() && text[0] == '-';
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    errno = 0;
    char* end = nullptr;
    const unsigned long long mag = std::strtoull(digits.c_str(), &end, 10);
    if (errno != 0 || digits.empty() || *end != '\0') return false;
    if (neg ? mag > 9223372036854775808ULL : mag > 9223372036854775807ULL) return false;
    units = neg ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
    return true;
}

}  // namespace

bool formatNumber(const Value& v, int len, int dec, std::string& out) {
    const Number& n = v.numInfo();
    bool neg = false;
    std::string intPart, frac;
    if (const std::optional<Decimal> x = exactOf(n)) {
        // The digits the number was read with, not the double's.
        decimalParts(*x, dec, neg, intPart, frac);
    } else if (n.isInt) {
        neg = n.i < 0;
        std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(n.i) : static_cast<std::uint64_t>(n.i);
        intPart = std::to_string(mag);
        frac.assign(static_cast<std::size_t>(dec), '0');
    } else {
        const double d = n.d;
        if (!std::isfinite(d)) return false;
        // 15 significant digits are what a double holds exactly; rounding
        // that decimal form (not the binary one) makes 2.675 give 2.68.
        // (to_chars gives the text "%.14e" gives, without the cost of
        // printf: it runs for every number a copy writes.)
        char buf[64];
        const auto end = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(d), std::chars_format::scientific, 14).ptr;
        *end = '\0';
        const int exp = std::atoi(std::strchr(buf, 'e') + 1);
        Decimal x;
        for (const char* p = buf; *p != 'e'; ++p)
            if (*p != '.') x.units = x.units * 10 + static_cast<unsigned>(*p - '0');
        x.scale = 14 - exp;
        if (x.scale < 0) {
            if (x.scale < -23) return false;  // 10^38 and more: wider than any field
            for (; x.scale < 0; ++x.scale) x.units *= 10;
        }
        x.neg = d < 0 && x.units != 0;
        decimalParts(x, dec, neg, intPart, frac);
    }
    std::string text = (neg ? "-" : "") + intPart + (dec > 0 ? "." + frac : "");
    if (static_cast<int>(text.size()) > len && intPart == "0" && dec > 0) {
        // "0.5" may drop its leading zero (".5") to fit; the value is the same.
        text = (neg ? "-" : "") + ("." + frac);
    }
    if (static_cast<int>(text.size()) > len) return false;
    out.assign(static_cast<std::size_t>(len) - text.size(), ' ');
    out += text;
    return true;
}

std::string decodeField(const Field& f, std::string_view raw, Value& out, bool* notDamage) {
    switch (f.type) {
        case 'C': out = Value(std::string(raw)); return "";
        case 'N':
        case 'F': {
            std::string t = rt::trimBlanks(raw);
            if (t.empty() || overflowMark(t)) {
                out = intValue(0, f.len, f.dec);
                return "";
            }
            if (!numericText(t)) {
                bool tooWide = false;
                std::optional<std::string> plain = plainFromExponent(t, tooWide);
                if (tooWide) {
                    // A sound number, only larger than a number carries.
                    if (notDamage) *notDamage = true;
                    return "field " + f.name + " holds \"" + t + "\", more than 38 integer digits";
                }
                if (!plain) return "field " + f.name + " holds \"" + t + "\", not a number";
                if (std::optional<Value> n = plainNumber(*plain, f.len, f.dec)) {
                    out = std::move(*n);
                    return "";
                }
            } else if (t.find('.') == std::string::npos && t.size() <= 18) {
                // At most 18 digits: a 64-bit integer.
                out = intValue(std::strtoll(t.c_str(), nullptr, 10), f.len, f.dec);
                return "";
            } else if (std::optional<Value> n = plainNumber(t, f.len, f.dec)) {
                out = std::move(*n);
                return "";
            }
            // A sound number, of more digits than a number carries.
            if (notDamage) *notDamage = true;
            return "field " + f.name + " holds \"" + t + "\", more than 38 digits";
        }
        case 'D': {
            if (raw.find_first_not_of(" 0") == std::string_view::npos) {
                out = Value(Date{});
                return "";
            }
            for (char c : raw)
                if (c < '0' || c > '9') return "field " + f.name + " holds \"" + std::string(raw) + "\", not a date";
            // Every byte is a digit: the parts read as the numbers they spell.
            auto number = [&raw](std::size_t from, std::size_t count) {
                int n = 0;
                for (std::size_t i = from; i < from + count && i < raw.size(); ++i) n = n * 10 + (raw[i] - '0');
                return n;
            };
            int y = number(0, 4);
            int m = number(4, 2);
            int d = number(6, 2);
            Date date = dateFromYMD(y, m, d);
            if (date.empty()) return "field " + f.name + " holds \"" + std::string(raw) + "\", not a date";
            out = Value(date);
            return "";
        }
        case 'L': {
            char c = raw.empty() ? ' ' : raw[0];
            out = Value(c == 'T' || c == 't' || c == 'Y' || c == 'y');
            return "";
        }
        case 'I': out = intValue(static_cast<std::int32_t>(readLe(raw, 4)), 10, 0); return "";
        case 'Y': {
            // Currency: a 64-bit count of ten-thousandths, exact as decimal digits.
            const auto units = static_cast<std::int64_t>(readLe(raw, 8));
            Decimal x;
            x.neg = units < 0;
            x.units = x.neg ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
            x.scale = 4;
            Number n;
            n.isInt = false;
            n.d = toDouble(x);
            n.width = 20;
            n.dec = 4;
            keepExact(n, x);
            out = Value(n);
            return "";
        }
        case 'B': {
            std::uint64_t bits = readLe(raw, 8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            out = numberValue(d, 20, f.dec);
            return "";
        }
        case 'T': {
            Timestamp ts;
            ts.julian = static_cast<std::int32_t>(readLe(raw, 4));
            ts.millis = static_cast<std::int32_t>(readLe(raw.substr(4), 4));
            if (ts.julian < 0 || ts.millis < 0 || ts.millis >= 86400000)
                return "field " + f.name + " holds an impossible time stamp";
            out = Value(ts);
            return "";
        }
        default: return "field " + f.name + " has a type this driver does not read";
    }
}

std::string decodeMemoPointer(const Field& f, std::string_view raw, std::uint32_t& block) {
    block = 0;
    if (f.len == 4) {
        block = static_cast<std::uint32_t>(readLe(raw, 4));
        return "";
    }
    std::string t = rt::trimBlanks(raw);
    if (t.empty()) return "";
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return "memo field " + f.name + " holds \"" + t + "\", not a block number";
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > std::numeric_limits<std::uint32_t>::max())
            return "memo field " + f.name + " holds a block number out of range";
    }
    block = static_cast<std::uint32_t>(v);
    return "";
}

void encodeMemoPointer(const Field& f, std::uint32_t block, char* dst) {
    if (f.len == 4) {
        writeLe(dst, block, 4);
        return;
    }
    std::memset(dst, ' ', static_cast<std::size_t>(f.len));
    if (block == 0) return;
    std::string t = std::to_string(block);
    std::memcpy(dst + f.len - static_cast<int>(t.size()), t.data(), t.size());
}

void blankField(const Field& f, char* dst) {
    const bool binary =
        f.type == 'I' || f.type == 'Y' || f.type == 'B' || f.type == 'T' || (f.type == 'M' && f.len == 4);
    std::memset(dst, binary ? 0 : ' ', static_cast<std::size_t>(f.len));
}

PutResult encodeField(const Field& f, const Value& v, char* dst) {
    const auto len = static_cast<std::size_t>(f.len);
    switch (f.type) {
        case 'C': {
            if (!v.isString()) return PutResult::WrongType;
            const std::string& s = v.str();
            const std::size_t n = std::min(s.size(), len);
            std::memcpy(dst, s.data(), n);
            std::memset(dst + n, ' ', len - n);
            return PutResult::Ok;
        }
        case 'N':
        case 'F': {
            if (!v.isNumber()) return PutResult::WrongType;
            std::string text;
            if (!formatNumber(v, f.len, f.dec, text)) return PutResult::TooWide;
            std::memcpy(dst, text.data(), len);
            return PutResult::Ok;
        }
        case 'D': {
            if (!v.isDate()) return PutResult::WrongType;
            std::string s = DTOS(v.date());
            if (s.size() != 8) s = "        ";
            std::memcpy(dst, s.data(), 8);
            return PutResult::Ok;
        }
        case 'L':
            if (!v.isLogical()) return PutResult::WrongType;
            dst[0] = v.logical() ? 'T' : 'F';
            return PutResult::Ok;
        case 'I': {
            if (!v.isNumber()) return PutResult::WrongType;
            double d = v.isNumber() && v.numInfo().isInt ? static_cast<double>(v.numInfo().i) : std::round(v.num());
            if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max())
                return PutResult::TooWide;
            writeLe(dst, static_cast<std::uint32_t>(static_cast<std::int32_t>(d)), 4);
            return PutResult::Ok;
        }
        case 'Y': {
            if (!v.isNumber()) return PutResult::WrongType;
            std::int64_t units = 0;
            if (!currencyUnits(v.numInfo(), units)) return PutResult::TooWide;
            writeLe(dst, static_cast<std::uint64_t>(units), 8);
            return PutResult::Ok;
        }
        case 'B': {
            if (!v.isNumber()) return PutResult::WrongType;
            double d = v.num();
            std::uint64_t bits;
            std::memcpy(&bits, &d, sizeof d);
            writeLe(dst, bits, 8);
            return PutResult::Ok;
        }
        case 'T': {
            Timestamp ts;
            if (v.isTimestamp()) ts = v.timestamp();
            else if (v.isDate()) ts.julian = v.date().julian;
            else return PutResult::WrongType;
            writeLe(dst, static_cast<std::uint32_t>(ts.julian), 4);
            writeLe(dst + 4, static_cast<std::uint32_t>(ts.millis), 4);
            return PutResult::Ok;
        }
        default: return PutResult::WrongType;
    }
}

}  // namespace rt::dbf
