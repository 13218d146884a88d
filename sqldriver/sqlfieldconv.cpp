#include "sqldriver/sqlfieldconv.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#include "runtime/datefuncs.h"
#include "runtime/decimal.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlserial.h"
#include "sqldriver/switches.h"
#include "sqldriver/utilslang.h"

namespace rvz {

namespace {

// Reads `count` digits at `pos`; -1 when any is missing.
int digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) return -1;
    int n = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// "H:MM[:SS[.fff...]]" at `pos` as milliseconds: the hours of as many
// digits as `hourDigits` allows (two in a date and time, up to three and a
// sign in a MySQL TIME, which runs from -838:59:59 to 838:59:59), the
// fraction rounded half away from zero to milliseconds (a server keeps
// microseconds; a T field milliseconds).  `end` is where the time ends;
// nullopt when there is no time there.
std::optional<std::int64_t> timeAt(std::string_view text, std::size_t pos, std::size_t hourDigits,
                                   std::size_t* end = nullptr) {
    bool minus = false;
    if (hourDigits > 2 && pos < text.size() && text[pos] == '-') {
        minus = true;
        ++pos;
    }
    std::size_t p = pos;
    std::int64_t h = 0;
    while (p < text.size() && p - pos < hourDigits && text[p] >= '0' && text[p] <= '9') h = h * 10 + (text[p++] - '0');
    if (p - pos < (hourDigits > 2 ? 1 : 2) || p >= text.size() || text[p] != ':') return std::nullopt;
    const int m = digitsAt(text, p + 1, 2);
    if (m < 0 || m > 59) return std::nullopt;
    p += 3;
    int s = 0;
    std::int64_t ms = 0;
    if (p < text.size() && text[p] == ':') {
        s = digitsAt(text, p + 1, 2);
        if (s < 0 || s > 60) return std::nullopt;
        p += 3;
        if (p < text.size() && text[p] == '.') {
            static constexpr int kPlace[] = {100, 10, 1};
            int n = 0;
            for (++p; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p, ++n) {
                if (n < 3) ms += (text[p] - '0') * kPlace[n];
                else if (n == 3 && text[p] >= '5') ++ms;  // the first digit past the milliseconds decides
            }
        }
    }
    if (end) *end = p;
    const std::int64_t total = ((h * 60 + m) * 60 + s) * 1000 + ms;
    return minus ? -total : total;
}

// Long text: serialised values come back as what was stored; a
// multi-language value yields the text of the language in use.
rt::Value longText(std::string_view text, const CellConversion& how) {
    const DriverSwitches& sw = driverSwitches();
    if (!sw.serializedString && SR_ISSERIALIZED(text)) {
        rt::Value v = SR_DESERIALIZE(text);
        if (v.isHash() && sw.multiLang && how.translate) {
            for (int lang : {SR_GETBASELANG(), SR_GETSECONDLANG(), SR_GETROOTLANG()}) {
                rt::Value entry = v.hsh()->get(rt::Value(lang));
                if (!entry.isNil()) return entry;
            }
            return rt::Value::memo("");
        }
        if (!v.isNil()) return v;
    }
    return rt::Value::memo(std::string(text));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

std::string byteaBytes(std::string_view text) {
    std::string out;
    if (text.starts_with("\\x")) {
        if (text.size() % 2 != 0) return std::string(text);  // not the server's form: the text as it is
        out.reserve((text.size() - 2) / 2);
        for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
            const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
            if (hi < 0 || lo < 0) return std::string(text);  // not the server's form: the text as it is
            out += static_cast<char>(hi * 16 + lo);
        }
        return out;
    }
    // The older escape form: \\ a backslash, \ooo a byte in octal.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' &&
                   text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

std::string fixedText(std::string_view text, int len) {
    std::string s(text.substr(0, len < 0 ? 0 : static_cast<std::size_t>(len)));
    if (static_cast<int>(s.size()) < len) s.append(static_cast<std::size_t>(len) - s.size(), ' ');
    return s;
}

}  // namespace

rt::Date isoDate(std::string_view text) {
    int y = digitsAt(text, 0, 4);
    if (y < 0 || text.size() < 10 || text[4] != '-' || text[7] != '-') return {};
    int m = digitsAt(text, 5, 2);
    int d = digitsAt(text, 8, 2);
    if (m < 0 || d < 0) return {};
    return rt::dateFromYMD(y, m, d);
}

std::optional<std::int64_t> isoTimeMillis(std::string_view text) {
    std::size_t end = 0;
    const std::optional<std::int64_t> ms = timeAt(text, 0, 3, &end);
    if (!ms || end != text.size()) return std::nullopt;
    return ms;
}

bool isoTimeText(std::string_view text) {
    std::size_t p = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t from = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    return p > from && p < text.size() && text[p] == ':';
}

namespace {

// The last day a T value of the suite holds: the export takes the years
// 1000 to 9999, so a value is never carried past this one.
std::int32_t lastDay() {
    static const std::int32_t day = rt::dateFromYMD(9999, 12, 31).julian;
    return day;
}

// A date and time text as a day and milliseconds, the fraction rounded (so
// the milliseconds may reach the next day); false when it is no date.
bool dayAndMillis(std::string_view text, std::int32_t& day, std::int64_t& ms) {
    const rt::Date d = isoDate(text);
    if (d.empty()) return false;
    day = d.julian;
    ms = 0;
    if (text.size() > 11 && (text[10] == ' ' || text[10] == 'T')) ms = timeAt(text, 11, 2).value_or(0);
    return true;
}

// A time alone of the hour 23 whose fraction rounds up to 24:00:00.000, the
// next day's first millisecond, which a time of day never is.
bool timeRoundsPastLastMilli(std::string_view text) {
    if (text.size() < 3 || text.substr(0, 3) != "23:") return false;
    const std::optional<std::int64_t> ms = isoTimeMillis(text);
    return ms && *ms == rt::kMillisPerDay;
}

}  // namespace

bool isoRoundsPastLastMilli(std::string_view text) {
    if (isoTimeText(text)) return timeRoundsPastLastMilli(text);
    std::int32_t day = 0;
    std::int64_t ms = 0;
    return dayAndMillis(text, day, ms) && day == lastDay() && ms >= rt::kMillisPerDay;
}

rt::Timestamp isoTimestamp(std::string_view text) {
    if (isoTimeText(text)) {
        // A time of day alone; a MySQL TIME outside one day (838:59:59,
        // -01:00:00) or PostgreSQL's 24:00:00 is no time of a day.
        if (timeRoundsPastLastMilli(text)) return rt::Timestamp{0, static_cast<std::int32_t>(rt::kMillisPerDay - 1)};
        const std::optional<std::int64_t> ms = isoTimeMillis(text);
        if (!ms || *ms < 0 || *ms >= rt::kMillisPerDay) return {};
        return rt::Timestamp{0, static_cast<std::int32_t>(*ms)};
    }
    std::int32_t day = 0;
    std::int64_t ms = 0;
    if (!dayAndMillis(text, day, ms)) return {};
    // A fraction rounded up past the day's last millisecond is the next
    // day, but for the last day a value holds, which keeps its last
    // millisecond (9999-12-31 23:59:59.9996 is never the year 10000).
    if (day == lastDay() && ms >= rt::kMillisPerDay) ms = rt::kMillisPerDay - 1;
    return rt::Timestamp{day + static_cast<std::int32_t>(ms / rt::kMillisPerDay),
                         static_cast<std::int32_t>(ms % rt::kMillisPerDay)};
}

rt::Value numericCell(std::string_view text, int len, int dec) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return dec > 0 ? rt::Value::number(0.0, len, dec) : rt::Value::integer(0, len);
    if (dec <= 0 && text.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t i = 0;
        std::string_view digits = text.front() == '+' ? text.substr(1) : text;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), i);
        if (ec == std::errc() && ptr == digits.data() + digits.size()) return rt::Value::integer(i, len);
    }
    std::string copy(text);
    double d = std::strtod(copy.c_str(), nullptr);
    if (dec <= 0) {
        // "12.000" of a numeric(15,0) or a double that holds a whole number.
        std::int64_t i = 0;
        std::string_view whole = text.substr(0, text.find('.'));
        if (whole.front() == '+') whole.remove_prefix(1);
        auto [ptr, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), i);
        bool onlyZeros = text.find('.') == std::string_view::npos ||
                         text.substr(text.find('.') + 1).find_first_not_of('0') == std::string_view::npos;
        if (ec == std::errc() && ptr == whole.data() + whole.size() && onlyZeros) return rt::Value::integer(i, len);
    }
    rt::Value v = rt::Value::number(d, len, dec < 0 ? 0 : dec);
    if (!v.numInfo().isInt && text.size() > 15) {
        // The server's digits stay beside the double where it cannot hold
        // them all (a numeric(20,3) value); shorter texts never need it.
        if (std::optional<rt::Number> exact =
                rt::decimalNumber(text.front() == '+' ? text.substr(1) : text, len, dec < 0 ? 0 : dec))
            return rt::Value(*exact);
    }
    return v;
}

rt::Value emptyCell(const FieldInfo& field, const CellConversion& how) {
    switch (field.type) {
        case 'C': return rt::Value(std::string(static_cast<std::size_t>(field.len > 0 ? field.len : 0), ' '));
        case 'N': return numericCell("", field.len, field.dec);
        case 'L': return rt::Value(false);
        case 'M': return rt::Value::memo("");
        case 'D': return rt::Value(rt::Date{});
        case 'T': return rt::Value(rt::Timestamp{});
        default:
            if (!how.logFile.empty())
                SR_DRIVERLOG(how.logFile, "Invalid data type detected: " + std::to_string(field.sqlType) + "\n");
            return {};
    }
}

rt::Value convertCell(const FieldInfo& field, const char* data, std::size_t len, const CellConversion& how) {
    if (data == nullptr || len == 0) return emptyCell(field, how);
    std::string_view text(data, len);
    switch (field.sqlType) {
        case 1:  // character
            return rt::Value(fixedText(text, field.len));
        case 2:  // numeric
            return numericCell(text, field.len, field.dec);
        case -7:  // logical
            if (how.logicalIsNumber) return rt::Value(text.find_first_of("123456789") != std::string_view::npos);
            return rt::Value(text.front() == 't');
        case 9:  // date
            return rt::Value(isoDate(text));
        case -40:  // timestamp
        case 10:   // time
            return rt::Value(isoTimestamp(text));
        case -30: {  // XML
            rt::Value v = SR_FROMXML(text);
            return v.isNil() ? rt::Value::memo(std::string(text)) : v;
        }
        case -1:  // long text
            if (field.hexBytes) return rt::Value::memo(byteaBytes(text));
            return longText(text, how);
        default:
            if (!how.logFile.empty())
                SR_DRIVERLOG(how.logFile, "Invalid data type detected: " + std::to_string(field.sqlType) + "\n");
            return {};
    }
}

rt::Value lineField(const rt::Array& line, int column) {
    if (column < 1 || static_cast<std::size_t>(column) > line.size()) return {};
    return line[static_cast<std::size_t>(column - 1)];
}

}  // namespace rvz
