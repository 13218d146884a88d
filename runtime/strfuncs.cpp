/*
 * Implements the run-time's string functions over single-byte text, plus helpers that shape text
 * for messages and logs. Lengths and positions arrive as signed 64-bit numbers and are clipped
 * here, through clampLength or explicit range checks, so no argument makes a substring call go out
 * of range. The functions that take a Value branch on its type and hand the text work to the plain
 * string functions.
 */
#include "runtime/strfuncs.h"

#include <algorithm>
#include <cstdint>

#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/numfuncs.h"

namespace rt {
namespace {

// Turns a signed length into a size, with zero and negatives giving 0; casting -1 straight to
// size_t would instead give the largest size.
std::size_t clampLength(std::int64_t n) { return n <= 0 ? 0 : static_cast<std::size_t>(n); }

bool isLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string PADR(std::string_view text, std::int64_t length, char fill) {
    std::size_t n = clampLength(length);
    std::string out(text.substr(0, n));
    out.resize(n, fill);
    return out;
}

// When the text is as long as the length or longer, the rightmost bytes are kept: PADL("abcdef",
// 3) gives "def".
std::string PADL(std::string_view text, std::int64_t length, char fill) {
    std::size_t n = clampLength(length);
    if (text.size() >= n) return std::string(text.substr(text.size() - n));
    return std::string(n - text.size(), fill) + std::string(text);
}

std::string PADC(std::string_view text, std::int64_t length, char fill) {
    std::size_t n = clampLength(length);
    if (text.size() >= n) return std::string(text.substr(0, n));
    // The left pad takes the floor of half the shortfall and resize fills the rest on the right:
    // PADC("ab", 5) gives left 1, then " ab" grows to " ab  ".
    std::size_t left = (n - text.size()) / 2;
    std::string out(left, fill);
    out += text;
    out.resize(n, fill);
    return out;
}

std::string padConv(const Value& value) {
    if (value.isString()) return value.str();
    if (value.isNumber()) return ALLTRIM(STR(value));
    if (value.isDate()) return DTOC(value.date());
    if (value.isTimestamp()) return TTOC(value.timestamp());
    if (value.isLogical()) return value.logical() ? "T" : "F";
    return "";
}

std::string SUBSTR(std::string_view text, std::int64_t start, std::int64_t count) {
    const auto size = static_cast<std::int64_t>(text.size());
    std::int64_t from;  // 0-based
    // start is turned into a 0-based offset: "hello" with start -2 gives from 5 - 2 = 3 and so
    // "lo". A negative start past the front clamps to 0, and a start past the end returns ""
    // below.
    if (start > 0) {
        from = start - 1;
    } else if (start < 0) {
        from = size + start;
        if (from < 0) from = 0;
    } else {
        from = 0;
    }
    if (from >= size) return "";
    std::int64_t n = count < 0 ? size - from : count;
    if (n > size - from) n = size - from;
    return std::string(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(n)));
}

std::string LEFT(std::string_view text, std::int64_t count) { return std::string(text.substr(0, clampLength(count))); }

std::string RIGHT(std::string_view text, std::int64_t count) {
    std::size_t n = clampLength(count);
    return n >= text.size() ? std::string(text) : std::string(text.substr(text.size() - n));
}

std::string UPPER(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string LOWER(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string RTRIM(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return std::string(text.substr(0, n));
}

std::string TRIM(std::string_view text) { return RTRIM(text); }

std::string LTRIM(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isLeadingSpace(text[i])) ++i;
    return std::string(text.substr(i));
}

// Trailing tabs and line ends survive, because only LTRIM removes them: ALLTRIM("\tab\t ") gives
// "ab\t".
std::string ALLTRIM(std::string_view text) { return LTRIM(RTRIM(text)); }

std::string trimBlanks(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    return std::string(text.substr(b, e - b));
}

std::string oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        // A whitespace byte adds one blank only when the line already has text not ending in a
        // blank. Leading whitespace is therefore dropped and runs collapse; a single trailing
        // blank may remain and is removed after the loop.
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string excerpt(std::string_view text, std::size_t head) {
    if (text.size() <= head) return std::string(text);
    // Back to the start of the character the cut falls in: a UTF-8
    // sequence is up to 4 bytes, its later ones 10xxxxxx.
    std::size_t cut = head;
    // text[cut] is in range because the size exceeds head. The loop backs up over at most three
    // continuation bytes to the lead byte of the character the cut splits, so that character is
    // left out whole.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = head;  // not UTF-8: the bytes as they are
    return std::string(text.substr(0, cut)) + " ... (" + std::to_string(text.size()) + " bytes)";
}

std::string doubleQuoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

std::int64_t AT(std::string_view search, std::string_view text) {
    if (search.empty()) return 0;
    auto p = text.find(search);
    return p == std::string_view::npos ? 0 : static_cast<std::int64_t>(p) + 1;
}

std::int64_t RAT(std::string_view search, std::string_view text) {
    if (search.empty()) return 0;
    auto p = text.rfind(search);
    return p == std::string_view::npos ? 0 : static_cast<std::int64_t>(p) + 1;
}

std::string STRTRAN(std::string_view text, std::string_view search, std::string_view replace, std::int64_t start,
                    std::int64_t count) {
    if (search.empty() || count == 0) return std::string(text);
    if (start < 1) start = 1;
    std::string out;
    std::int64_t seen = 0, replaced = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto hit = text.find(search, pos);
        if (hit == std::string_view::npos) break;
        ++seen;
        out.append(text.substr(pos, hit - pos));
        // Occurrences before start, and those after count replacements, are copied back as they
        // were. For "a.b.c.d" with ".", "-", start 2 and count 1, the first dot stays, the second
        // becomes "-" and the third stays, giving "a.b-c.d".
        if (seen >= start && (count < 0 || replaced < count)) {
            out.append(replace);
            ++replaced;
        } else {
            out.append(search);
        }
        pos = hit + search.size();
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

std::string REPLICATE(std::string_view text, std::int64_t times) {
    std::string out;
    if (times <= 0 || text.empty()) return out;
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (std::int64_t i = 0; i < times; ++i) out.append(text);
    return out;
}

std::string SPACE(std::int64_t count) { return std::string(clampLength(count), ' '); }

std::int64_t LEN(const Value& value) {
    if (value.isString() || value.isArray() || value.isHash()) return static_cast<std::int64_t>(value.size());
    raiseArgError(1111, "LEN", {value});
    return 0;
}

bool EMPTY(const Value& value) {
    switch (value.type()) {
        case Type::Nil: return true;
        case Type::Character:
        case Type::Memo:
            // Character and memo values count as empty when made only of blanks, tabs, CRs and
            // LFs, the same set LTRIM removes; the empty string is empty too.
            for (char c : value.str())
                if (!isLeadingSpace(c)) return false;
            return true;
        case Type::Numeric: {
            const Number& n = value.numInfo();
            return n.isInt ? n.i == 0 : n.d == 0.0;
        }
        case Type::Date: return value.date().empty();
        case Type::Timestamp: return value.timestamp().empty();
        case Type::Logical: return !value.logical();
        case Type::Array:
        case Type::Hash: return value.size() == 0;
        case Type::Block: return false;
    }
    return false;
}

std::string CHR(std::int64_t code) {
    // The double modulo keeps the result in 0..255 for negative codes as well: CHR(-1) gives (-1 +
    // 256) % 256 = 255, and CHR(257) gives 1.
    return std::string(1, static_cast<char>(static_cast<unsigned char>(((code % 256) + 256) % 256)));
}

int ASC(std::string_view text) { return text.empty() ? 0 : static_cast<unsigned char>(text[0]); }

char VALTYPE(const Value& value) { return value.typeLetter(); }

std::string descendText(std::string_view text) {
    std::string out(text);
    // For byte 0 the sum 256 wraps back to 0, every other byte b maps to 256 - b, and applying it
    // twice gives each byte back.
    for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(256 - static_cast<unsigned char>(c)));
    return out;
}

Value DESCEND(const Value& value) {
    switch (value.type()) {
        case Type::Character: return Value(descendText(value.str()));
        case Type::Memo: return Value::memo(descendText(value.str()));
        case Type::Numeric: {
            Number n = value.numInfo();
            // Negating INT64_MIN does not fit in 64 bits, so that one value is turned into a
            // negated double instead.
            if (n.isInt && n.i != INT64_MIN) n.i = -n.i;
            else if (n.isInt) {
                n.isInt = false;
                n.d = -static_cast<double>(n.i);
            } else n.d = -n.d;
            return Value(n);
        }
        // A date turns into a plain integer, not a date, so descending date keys compare as
        // numbers.
        case Type::Date: return Value::integer(5231808 - static_cast<std::int64_t>(value.date().julian));
        case Type::Logical: return Value(!value.logical());
        default: return value;
    }
}

}  // namespace rt
