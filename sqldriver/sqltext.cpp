#include "sqldriver/sqltext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "runtime/datefuncs.h"
#include "runtime/decimal.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"

namespace rvz::sqltext {

// Case and blank handling are the run-time's own (single-byte ASCII rules).
std::string upper(std::string_view s) { return rt::UPPER(s); }
std::string lower(std::string_view s) { return rt::LOWER(s); }
std::string rtrim(std::string_view s) { return rt::RTRIM(s); }
std::string ltrim(std::string_view s) {
    // Blanks only: the run-time's LTRIM also drops tabs and line ends, which
    // are data in the texts the driver handles.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return std::string(s.substr(i));
}
std::string trim(std::string_view s) { return rt::trimBlanks(s); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string leadingUpper(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    return upper(s.substr(i, n));
}

namespace {

// The double's 15 significant digits, what it holds for certain, as plain
// decimal text rounded half away from zero to `dec` decimals (dec < 0: the
// digits as they are, trailing zeros dropped).  Its further binary digits
// are no digits of the number: 0.1 in a column of 18 decimals is
// 0.100000000000000000, never 0.100000000000000006.
std::string fifteenDigits(double d, int dec) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific, 14).ptr;
    // "d.dddddddddddddde[+-]x": the digits, and where the point goes in them.
    const char* e = std::find(buf, end, 'e');
    int exp = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exp);
    std::string digits(1, buf[0]);
    digits.append(buf + 2, static_cast<std::size_t>(e - (buf + 2)));
    const int point = exp + 1;  // digits before the point (none or fewer than none: a fraction)
    std::string text = d < 0 ? "-" : "";
    if (point <= 0) text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (point >= static_cast<int>(digits.size()))
        text += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    else
        text +=
            digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    if (dec >= 0) return rt::roundDecimalText(text, dec);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

std::string fixed(double d, int dec) {
    // The usual number of a table (a few digits, a few decimals): when d is
    // the double nearest to k / 10^dec for a whole k of at most 15 digits,
    // its 15 digits rounded to dec decimals are k's, and they are written
    // without the general conversion below.
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (!std::isfinite(d)) d = 0;
    if (dec >= 0 && dec <= 9 && std::fabs(d) < 1e15) {
        const double scale = kPowers[dec];
        const double k = std::nearbyint(d * scale);
        if (std::fabs(k) < 1e15 && k / scale == d) {
            std::uint64_t units = static_cast<std::uint64_t>(std::fabs(k));
            char buf[32];
            char* p = buf + sizeof buf;
            for (int i = 0; i < dec; ++i, units /= 10) *--p = static_cast<char>('0' + units % 10);
            if (dec > 0) *--p = '.';
            do {
                *--p = static_cast<char>('0' + units % 10);
                units /= 10;
            } while (units > 0);
            if (std::signbit(d) && k != 0) *--p = '-';
            return std::string(p, buf + sizeof buf);
        }
    }
    return fifteenDigits(d, dec);
}

std::string padLeft(std::string s, int width) {
    if (width > 0 && static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

}  // namespace

std::string floatLiteral(const rt::Number& n) {
    if (const std::optional<rt::Decimal> x = rt::exactOf(n)) return rt::decimalText(*x, x->scale);
    const double d = n.asDouble();
    if (std::isnan(d)) return "'NaN'";
    if (std::isinf(d)) return d < 0 ? "'-Infinity'" : "'Infinity'";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

std::string numberLiteral(const rt::Number& n) {
    if (const std::optional<rt::Decimal> x = rt::exactOf(n)) return rt::decimalText(*x, std::max<int>(n.dec, x->scale));
    if (n.isInt) return std::to_string(n.i);
    if (!std::isfinite(n.d)) return "0";
    return n.dec > 0 ? fixed(n.d, n.dec) : fifteenDigits(n.d, -1);
}

std::string str(const rt::Number& n, int width, int dec) {
    if (width < 0) width = n.width > 0 ? n.width : 10;
    return padLeft(digits(n, dec), width);
}

std::string digits(const rt::Number& n, int dec) {
    if (dec < 0) dec = n.isInt ? 0 : n.dec;
    std::string s;
    if (const std::optional<rt::Decimal> x = rt::exactOf(n)) {
        s = rt::decimalText(*x, dec);
    } else if (n.isInt) {
        // Every digit of a 64-bit integer, past a double's 15 too.
        s = std::to_string(n.i);
        if (dec > 0) s += "." + std::string(static_cast<std::size_t>(dec), '0');
    } else {
        s = fixed(n.d, dec);
    }
    return s;
}

std::string strInt(std::int64_t i, int width) { return padLeft(std::to_string(i), width); }

std::string strZero(std::int64_t i, int width) {
    std::string s = std::to_string(i < 0 ? -i : i);
    int w = width - (i < 0 ? 1 : 0);
    if (static_cast<int>(s.size()) < w) s.insert(0, static_cast<std::size_t>(w) - s.size(), '0');
    return i < 0 ? "-" + s : s;
}

rt::Value val(std::string_view text, int len, int dec) {
    std::string t = trim(text);
    std::size_t end = 0;
    if (end < t.size() && (t[end] == '-' || t[end] == '+')) ++end;
    bool dot = false;
    std::size_t digits = 0;
    while (end < t.size() && ((t[end] >= '0' && t[end] <= '9') || (!dot && t[end] == '.'))) {
        if (t[end] == '.') dot = true;
        else ++digits;
        ++end;
    }
    std::string num = t.substr(0, end);
    if (digits == 0) num = "0";
    if (!num.empty() && num[0] == '+') num.erase(0, 1);
    int width = len > 0 ? len : 0;
    if (!dot && (dec <= 0)) {
        std::int64_t i = 0;
        auto r = std::from_chars(num.data(), num.data() + num.size(), i);
        if (r.ec == std::errc()) return rt::Value::integer(i, width);
    }
    int decimals = dec >= 0 ? dec : (dot ? static_cast<int>(num.size() - num.find('.') - 1) : 0);
    // The server's digits are kept where a double cannot hold them all.
    if (std::optional<rt::Number> exact = rt::decimalNumber(num, width, decimals)) return rt::Value(*exact);
    double d = 0;
    std::from_chars(num.data(), num.data() + num.size(), d);
    rt::Number n;
    n.isInt = false;
    n.d = d;
    n.width = static_cast<std::int16_t>(width);
    n.dec = static_cast<std::int16_t>(decimals);
    return rt::Value(n);
}

std::int32_t julian(int y, int m, int d) { return rt::dateFromYMD(y, m, d).julian; }

void civil(std::int32_t jd, int& y, int& m, int& d) {
    const rt::YMD r = rt::ymdFromDate(rt::Date{jd});
    y = r.year;
    m = r.month;
    d = r.day;
}

std::string dtos(rt::Date d) { return rt::DTOS(d); }

rt::Date stod(std::string_view s) { return rt::STOD(s); }

std::string isoDate(rt::Date d) {
    if (d.empty()) return "          ";
    std::string s = dtos(d);
    return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
}

std::string dtoc(rt::Date d) { return rt::DTOC(d); }

rt::Date ctod(std::string_view s) { return rt::CTOD(s); }

std::string timeOfDay(std::int32_t millis) {
    int secs = millis / 1000;
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", (secs / 3600) % 100, (secs / 60) % 60, secs % 60);
    return b;
}

std::string ttoc(rt::Timestamp t) {
    if (t.empty()) return "";
    return dtoc(rt::Date{t.julian}) + " " + timeOfDay(t.millis);
}

}  // namespace rvz::sqltext
