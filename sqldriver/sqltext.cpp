#include "sqldriver/sqltext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "runtime/settings.h"

namespace rvz::sqltext {

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string rtrim(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}

std::string ltrim(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return std::string(s.substr(i));
}

std::string trim(std::string_view s) { return ltrim(rtrim(s)); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string leadingUpper(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    return upper(s.substr(i, n));
}

namespace {

std::string fixed(double d, int dec) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, dec);
    if (res.ec != std::errc()) return "0";
    return std::string(buf, res.ptr);
}

std::string shortest(double d) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (res.ec != std::errc()) return "0";
    return std::string(buf, res.ptr);
}

std::string padLeft(std::string s, int width) {
    if (width > 0 && static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

}  // namespace

std::string numberLiteral(const rt::Number& n) {
    if (n.isInt) return std::to_string(n.i);
    if (!std::isfinite(n.d)) return "0";
    std::string s = n.dec > 0 ? fixed(n.d, n.dec) : shortest(n.d);
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // no "-0.00"
    return s;
}

std::string str(const rt::Number& n, int width, int dec) {
    if (dec < 0) dec = n.isInt ? 0 : n.dec;
    if (width < 0) width = n.width > 0 ? n.width : 10;
    std::string s;
    if (n.isInt && dec == 0) {
        s = std::to_string(n.i);
    } else {
        double d = n.asDouble();
        if (!std::isfinite(d)) d = 0;
        s = fixed(d, dec);
        if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    }
    return padLeft(std::move(s), width);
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
        if (t[end] == '.') dot = true; else ++digits;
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
    double d = 0;
    std::from_chars(num.data(), num.data() + num.size(), d);
    int decimals = dec >= 0 ? dec : (dot ? static_cast<int>(num.size() - num.find('.') - 1) : 0);
    rt::Number n;
    n.isInt = false;
    n.d = d;
    n.width = static_cast<std::int16_t>(width);
    n.dec = static_cast<std::int16_t>(decimals);
    return rt::Value(n);
}

std::int32_t julian(int y, int m, int d) {
    int a = (14 - m) / 12;
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void civil(std::int32_t jd, int& y, int& m, int& d) {
    std::int64_t a = jd + 32044;
    std::int64_t b = (4 * a + 3) / 146097;
    std::int64_t c = a - 146097 * b / 4;
    std::int64_t dd = (4 * c + 3) / 1461;
    std::int64_t e = c - 1461 * dd / 4;
    std::int64_t mm = (5 * e + 2) / 153;
    d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
    m = static_cast<int>(mm + 3 - 12 * (mm / 10));
    y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

namespace {

bool validYmd(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int max = days[m - 1];
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
    return d <= max;
}

std::string twoDigits(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v % 100);
    return b;
}

int digitsOf(std::string_view s, std::size_t pos, std::size_t n, bool& ok) {
    int v = 0;
    if (pos + n > s.size()) { ok = false; return 0; }
    for (std::size_t i = pos; i < pos + n; ++i) {
        char c = s[i];
        if (c == ' ' && i + 1 < pos + n) continue;
        if (c < '0' || c > '9') { ok = false; return 0; }
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

std::string dtos(rt::Date d) {
    if (d.empty()) return "        ";
    int y, m, dd;
    civil(d.julian, y, m, dd);
    char b[16];
    std::snprintf(b, sizeof b, "%04d%02d%02d", y, m, dd);
    return b;
}

rt::Date stod(std::string_view s) {
    bool ok = true;
    int y = digitsOf(s, 0, 4, ok), m = digitsOf(s, 4, 2, ok), d = digitsOf(s, 6, 2, ok);
    if (!ok || !validYmd(y, m, d)) return {};
    return rt::Date{julian(y, m, d)};
}

std::string isoDate(rt::Date d) {
    if (d.empty()) return "          ";
    std::string s = dtos(d);
    return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
}

std::string dtoc(rt::Date d) {
    const rt::Settings& st = rt::settings();
    std::string fmt = lower(st.dateFormat);
    bool fourDigits = contains(fmt, "yyyy") || st.century;
    int y = 0, m = 0, dd = 0;
    if (!d.empty()) civil(d.julian, y, m, dd);
    std::string out;
    for (std::size_t i = 0; i < fmt.size();) {
        if (fmt.compare(i, 4, "yyyy") == 0 || fmt.compare(i, 2, "yy") == 0) {
            std::size_t n = fmt.compare(i, 4, "yyyy") == 0 ? 4 : 2;
            if (d.empty()) out += fourDigits ? "    " : "  ";
            else if (fourDigits) { char b[8]; std::snprintf(b, sizeof b, "%04d", y); out += b; }
            else out += twoDigits(y);
            i += n;
        } else if (fmt.compare(i, 2, "mm") == 0) {
            out += d.empty() ? "  " : twoDigits(m);
            i += 2;
        } else if (fmt.compare(i, 2, "dd") == 0) {
            out += d.empty() ? "  " : twoDigits(dd);
            i += 2;
        } else {
            out += fmt[i++];
        }
    }
    return out;
}

rt::Date ctod(std::string_view s) {
    const rt::Settings& st = rt::settings();
    std::string fmt = lower(st.dateFormat);
    int y = 0, m = 0, d = 0;
    int yDigits = 0;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < fmt.size() && pos <= s.size();) {
        auto readNum = [&](int& target, std::size_t maxDigits) {
            target = 0;
            std::size_t n = 0;
            while (pos < s.size() && s[pos] == ' ') ++pos;
            while (pos < s.size() && n < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
                target = target * 10 + (s[pos] - '0');
                ++pos;
                ++n;
            }
            return n;
        };
        if (fmt[i] == 'y') {
            std::size_t n = 0;
            while (i < fmt.size() && fmt[i] == 'y') { ++i; ++n; }
            yDigits = static_cast<int>(readNum(y, std::max<std::size_t>(n, st.century ? 4 : 2)));
        } else if (fmt[i] == 'm') {
            while (i < fmt.size() && fmt[i] == 'm') ++i;
            readNum(m, 2);
        } else if (fmt[i] == 'd') {
            while (i < fmt.size() && fmt[i] == 'd') ++i;
            readNum(d, 2);
        } else {
            ++i;
            if (pos < s.size()) ++pos;
        }
    }
    if (yDigits > 0 && yDigits <= 2) {
        int epoch = st.epoch;
        int century = epoch / 100 * 100;
        y += century;
        if (y < epoch) y += 100;
    }
    if (!validYmd(y, m, d)) return {};
    return rt::Date{julian(y, m, d)};
}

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
