/*
 * Turns expression text into a flat token list in one left-to-right pass. Each token's kind comes
 * from its first characters: quoted or bracketed strings, 0d dates, numbers, upper-cased names,
 * dotted logical words, then operators with the longest tried first. Whether "[" opens a string
 * depends on the token before it, so tokens must be built in source order. The first malformed
 * token stops the pass with a reason and an offset. A successful pass always ends the list with an
 * End token.
 */
#include "runtime/expr_lexer.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "runtime/strfuncs.h"

namespace rt::expr {
namespace {

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Julian day number of a proleptic Gregorian date (day 0 stays the empty date).
std::int32_t julianOf(int y, int m, int d) {
    // January and February count as months 13 and 14 of the year before, so the leap day ends the
    // shifted year. For m = 1, a = 1 and mm = 10, and (153 * mm + 2) / 5 gives the 306 days from
    // March onward.
    const int a = (14 - m) / 12;
    const int yy = y + 4800 - a;
    const int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

bool validDate(int y, int m, int d) {
    // February allows 29 here, and the next line keeps it only in leap years, so a year divisible
    // by 100 but not by 400 rejects it.
    static constexpr std::array<int, 12> days{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
    if (m == 2 && d == 29) return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return true;
}

// Multi-character operators first, so that "==" is not read as "=" "=".
constexpr std::array<std::string_view, 14> kLongOps{
    "**", ":=", "+=", "-=", "*=", "/=", "==", "!=", "<>", "<=", ">=", "->", "++", "--"};
constexpr std::string_view kShortOps = "+-*/%^=#<>$!(),{}|[]@:";

// Dotted words: logical literals and the logical operators.
bool dotted(std::string_view src, std::size_t i, Token& tok, std::size_t& len) {
    // At least one letter and a closing "." are needed, and len spans both dots, so ".and." gives
    // the word AND and len 5.
    std::size_t j = i + 1;
    while (j < src.size() && std::isalpha(static_cast<unsigned char>(src[j]))) ++j;
    if (j >= src.size() || src[j] != '.' || j == i + 1) return false;
    const std::string word = rt::UPPER(src.substr(i + 1, j - i - 1));
    len = j - i + 1;
    if (word == "T" || word == "Y") {
        tok.kind = Tok::Literal;
        tok.value = true;
        return true;
    }
    if (word == "F" || word == "N") {
        tok.kind = Tok::Literal;
        tok.value = false;
        return true;
    }
    if (word == "AND" || word == "OR" || word == "NOT") {
        tok.kind = Tok::Op;
        tok.text = "." + word + ".";
        return true;
    }
    return false;
}

// A number: digits with an optional fraction; the fraction's length is kept
// as the value's decimals ("1.50" has two).
Value numberOf(std::string_view digits, std::size_t fracLen) {
    // Without a fraction the digits are tried as an exact int64. A digit run too long for it fails
    // from_chars and becomes a double with no decimals.
    if (fracLen == 0) {
        std::int64_t n = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && p == digits.data() + digits.size()) return Value::integer(n);
    }
    // A fraction makes a double whose decimals are the fraction's length, so ".5" gives 0.5 with
    // one decimal.
    const double d = std::strtod(std::string(digits).c_str(), nullptr);
    return Value::number(d, 0, static_cast<int>(fracLen));
}

}  // namespace

bool tokenize(std::string_view src, std::vector<Token>& out, std::string& why, std::size_t& where) {
    out.clear();
    std::size_t i = 0;
    auto fail = [&](std::string reason, std::size_t at) {
        why = std::move(reason);
        where = at;
        return false;
    };
    while (i < src.size()) {
        const char c = src[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        Token tok;
        tok.pos = i;
        // "[" opens a string unless it indexes what stands before it.
        const bool indexing =
            !out.empty() && (out.back().kind == Tok::Ident ||
                             (out.back().kind == Tok::Op &&
                              (out.back().text == ")" || out.back().text == "]" || out.back().text == "}")));
        // After a name or a closing ")", "]" or "}", "[" indexes and reaches the operator table.
        // Elsewhere, as in X := [abc], it opens a string.
        if (c == '"' || c == '\'' || (c == '[' && !indexing)) {
            const char close = c == '[' ? ']' : c;
            // There are no escapes: the string ends at the first closing character.
            const std::size_t end = src.find(close, i + 1);
            if (end == std::string_view::npos) return fail("unterminated string", i);
            tok.kind = Tok::Literal;
            tok.value = Value(src.substr(i + 1, end - i - 1));
            out.push_back(std::move(tok));
            i = end + 1;
            continue;
        }
        if (c == '0' && i + 1 < src.size() && (src[i + 1] == 'd' || src[i + 1] == 'D') && i + 2 < src.size() &&
            isDigit(src[i + 2])) {
            std::size_t j = i + 2;
            while (j < src.size() && isDigit(src[j])) ++j;
            // The digits must be exactly eight, read as year, month and day, so "0d123" fails.
            if (j - (i + 2) != 8) return fail("malformed date", i);
            const int y = std::atoi(std::string(src.substr(i + 2, 4)).c_str());
            const int m = std::atoi(std::string(src.substr(i + 6, 2)).c_str());
            const int d = std::atoi(std::string(src.substr(i + 8, 2)).c_str());
            tok.kind = Tok::Literal;
            // All zeros give the empty date, and any other zero part fails validDate.
            if (y == 0 && m == 0 && d == 0) {
                tok.value = Value(Date{});
            } else {
                if (!validDate(y, m, d)) return fail("invalid date", i);
                tok.value = Value(Date{julianOf(y, m, d)});
            }
            out.push_back(std::move(tok));
            i = j;
            continue;
        }
        // A leading "." is a number only before a digit, so ".5" is a number and ".T." goes to the
        // dotted rule.
        if (isDigit(c) || (c == '.' && i + 1 < src.size() && isDigit(src[i + 1]))) {
            std::size_t j = i;
            while (j < src.size() && isDigit(src[j])) ++j;
            std::size_t frac = 0;
            // A "." with no digit after it ends the number, so "1." is 1 followed by a "." for the
            // dotted rule.
            if (j + 1 < src.size() && src[j] == '.' && isDigit(src[j + 1])) {
                ++j;
                const std::size_t f0 = j;
                while (j < src.size() && isDigit(src[j])) ++j;
                frac = j - f0;
            }
            // A letter or underscore right after the digits is refused, so "12abc" and "1e5" are
            // malformed.
            if (j < src.size() && isIdentStart(src[j])) return fail("malformed number", i);
            tok.kind = Tok::Literal;
            tok.value = numberOf(src.substr(i, j - i), frac);
            out.push_back(std::move(tok));
            i = j;
            continue;
        }
        if (isIdentStart(c)) {
            std::size_t j = i;
            while (j < src.size() && isIdentChar(src[j])) ++j;
            tok.kind = Tok::Ident;
            tok.text = rt::UPPER(src.substr(i, j - i));
            out.push_back(std::move(tok));
            i = j;
            continue;
        }
        if (c == '.') {
            std::size_t len = 0;
            if (!dotted(src, i, tok, len)) return fail("unexpected \".\"", i);
            out.push_back(std::move(tok));
            i += len;
            continue;
        }
        bool matched = false;
        // substr clips at the source's end, so a lone "*" there cannot match "**".
        for (auto op : kLongOps) {
            if (src.substr(i, op.size()) == op) {
                tok.kind = Tok::Op;
                tok.text = std::string(op);
                i += op.size();
                matched = true;
                break;
            }
        }
        if (!matched && kShortOps.find(c) != std::string_view::npos) {
            tok.kind = Tok::Op;
            tok.text = std::string(1, c);
            ++i;
            matched = true;
        }
        if (!matched) return fail(std::string("unexpected character \"") + c + "\"", i);
        out.push_back(std::move(tok));
    }
    // A default Token has kind End, and its offset is the source length.
    Token end;
    end.pos = src.size();
    out.push_back(std::move(end));
    return true;
}

}  // namespace rt::expr
