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

// "HH:MM[:SS[.fff...]]" at `pos` as milliseconds since midnight; -1 when it
// is not a time.
int timeAt(std::string_view text, std::size_t pos) {
    int h = digitsAt(text, pos, 2);
    int m = (pos + 2 < text.size() && text[pos + 2] == ':') ? digitsAt(text, pos + 3, 2) : -1;
    if (h < 0 || m < 0 || h > 24 || m > 59) return -1;
    int s = 0;
    int ms = 0;
    std::size_t p = pos + 5;
    if (p < text.size() && text[p] == ':') {
        s = digitsAt(text, p + 1, 2);
        if (s < 0 || s > 60) return -1;
        p += 3;
        if (p < text.size() && text[p] == '.') {
            // Fractions come with up to six digits; keep milliseconds.
            int scale = 100;
            for (++p; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
                ms += (text[p] - '0') * scale;
                scale /= 10;
            }
        }
    }
    long total = ((h * 60L + m) * 60L + s) * 1000L + ms;
    if (total >= rt::kMillisPerDay) total = rt::kMillisPerDay - 1;
    return static_cast<int>(total);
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

rt::Timestamp isoTimestamp(std::string_view text) {
    if (text.size() >= 3 && text[2] == ':') {
        int ms = timeAt(text, 0);
        return ms < 0 ? rt::Timestamp{} : rt::Timestamp{0, ms};
    }
    rt::Date d = isoDate(text);
    if (d.empty()) return {};
    int ms = 0;
    if (text.size() > 11 && (text[10] == ' ' || text[10] == 'T')) {
        ms = timeAt(text, 11);
        if (ms < 0) ms = 0;
    }
    return rt::Timestamp{d.julian, ms};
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
