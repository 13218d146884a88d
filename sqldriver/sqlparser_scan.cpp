/*
 * Splits a statement into tokens, one per call to Scanner::next, which skips blanks and picks the
 * token kind from its first character: numbers, quoted text and words go to their own readers,
 * while "?" markers, ":name" bind variables and operators are read in place. A failure is an Error
 * token carrying a code and the offset where the token began, never an exception. The "?" counter
 * lives in the scanner, so markers are numbered across the whole statement in the order they are
 * met.
 */
#include "sqldriver/sqlparser_scan.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "runtime/strfuncs.h"
#include "sqldriver/sqlparser.h"

namespace rvz::sqlscan {

namespace {

// A word found here becomes a Keyword token, upper-cased; any other word is an Ident token kept as
// written. RIGHT is in both lists: with "(" right after it, it is a function, otherwise a keyword.
constexpr std::array<std::string_view, 32> kKeywords = {
    "ALL", "AND",    "AS",    "ASC",    "BY",   "CONCAT", "DELETE", "DESC",   "DISTINCT", "FROM", "GROUP",
    "IN",  "INSERT", "INTO",  "IS",     "JOIN", "LEFT",   "LIKE",   "LIMIT",  "LOCK",     "NOT",  "NULL",
    "OR",  "ORDER",  "OUTER", "SELECT", "SET",  "UNION",  "UPDATE", "VALUES", "WHERE",    "RIGHT"};

// Names that are functions only when "(" follows at once.
constexpr std::array<std::string_view, 13> kFunctions = {"ABS",   "AVG",   "COUNT", "DATE",   "ISNULL", "MAX", "MIN",
                                                         "POWER", "RIGHT", "ROUND", "SUBSTR", "SUM",    "TRIM"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// '$' may continue a word but cannot start one, since word() is entered only on isAlpha.
bool isWordChar(char c) { return isAlpha(c) || isDigit(c) || c == '$'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    for (std::string_view k : list)
        if (k == word) return true;
    return false;
}

// The scanner's position is not moved past the bad token, so the reported offset is its start.
Token failure(std::size_t start, int code) {
    Token t;
    t.kind = Tok::Error;
    t.start = start;
    t.errorCode = code;
    return t;
}

}  // namespace

Token Scanner::next() {
    while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;
    const std::size_t start = pos_;
    Token t;
    t.start = start;
    // A NUL character ends the input just as the end of the text does.
    if (pos_ >= s_.size() || s_[pos_] == '\0') return t;  // End
    const char c = s_[pos_];
    const char n = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
    // A '-' or '.' starts a number only when a digit follows at once: "-5" and ".5" are numbers,
    // while "- 5" gives Punct "-" and then 5.
    if (isDigit(c) || ((c == '-' || c == '.') && isDigit(n))) return number(start);
    if (c == '\'') return quoted(start);
    if (isAlpha(c)) return word(start);
    if (c == '?') {
        ++pos_;
        t.kind = Tok::Param;
        // Markers are numbered from 0 in the order met: "a = ? AND b = ?" gives 0 and 1.
        t.integer = params_++;
        return t;
    }
    // A ':' not followed by a letter falls through and fails as a syntax error.
    if (c == ':' && isAlpha(n)) {
        std::size_t end = pos_ + 1;
        while (end < s_.size() && isWordChar(s_[end])) ++end;
        t.kind = Tok::BindVar;
        t.text = std::string(s_.substr(pos_ + 1, end - pos_ - 1));
        pos_ = end;
        return t;
    }
    // Two-character operators are tried before the single ones, so "<=" is not read as "<" then
    // "=". "==" is passed on as "=".
    static constexpr std::array<std::string_view, 6> kTwo = {"!=", "<>", "<=", ">=", "||", "=="};
    for (std::string_view op : kTwo) {
        if (s_.substr(pos_, 2) == op) {
            pos_ += 2;
            t.kind = Tok::Punct;
            t.text = op == "==" ? "=" : std::string(op);
            return t;
        }
    }
    static constexpr std::string_view kOne = "=<>+-*/(),.";
    if (kOne.find(c) != std::string_view::npos) {
        ++pos_;
        t.kind = Tok::Punct;
        t.text = std::string(1, c);
        return t;
    }
    return failure(start, sqlparse::SyntaxError);
}

Token Scanner::number(std::size_t start) {
    std::size_t p = pos_;
    if (s_[p] == '-') ++p;
    const std::size_t intStart = p;
    while (p < s_.size() && isDigit(s_[p])) ++p;
    bool real = false;
    int fraction = 0;
    if (p < s_.size() && s_[p] == '.') {
        real = true;
        ++p;
        while (p < s_.size() && isDigit(s_[p])) ++p, ++fraction;
    }
    long exponent = 0;
    if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
        real = true;
        ++p;
        std::size_t expStart = p;
        if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
        std::size_t digits = p;
        while (p < s_.size() && isDigit(s_[p])) ++p;
        // An exponent with no digits fails with EndInNumber if the input ends there ("1e") and
        // with BadNumber otherwise ("1ex").
        if (p == digits) return failure(start, p >= s_.size() ? sqlparse::EndInNumber : sqlparse::BadNumber);
        exponent = std::strtol(std::string(s_.substr(expStart, p - expStart)).c_str(), nullptr, 10);
    }
    // "12x", "1.2.3": the number runs into something that cannot follow it.
    if (p < s_.size() && (isWordChar(s_[p]) || s_[p] == '.')) return failure(start, sqlparse::BadNumber);
    const std::string text(s_.substr(pos_, p - pos_));
    pos_ = p;
    Token t;
    t.start = start;
    if (!real) {
        std::int64_t v = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // A value outside the 64-bit range fails here as BadInteger.
        if (ec != std::errc() || ptr != text.data() + text.size()) return failure(start, sqlparse::BadInteger);
        t.kind = Tok::Int;
        t.integer = v;
        return t;
    }
    (void)intStart;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // "1e999" converts to infinity and is refused as BadReal.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return failure(start, sqlparse::BadReal);
    t.kind = Tok::Real;
    t.real = v;
    // Decimals are the fraction digits less the exponent, kept within 0..15. For example, "1.25e1"
    // gives 2 - 1 = 1, and "1e3" gives -3, which becomes 0.
    long dec = fraction - exponent;
    t.decimals = static_cast<int>(dec < 0 ? 0 : dec > 15 ? 15 : dec);
    return t;
}

// 'text': a backslash takes the next character as it is (so \' and \\ are
// a quote and a backslash), and a doubled quote is one quote.  The value is
// the text as meant, so that the generator's quoting can escape it exactly
// once for the target database.
Token Scanner::quoted(std::size_t start) {
    // Scanning starts past the opening quote. A backslash as the very last character is not an
    // escape and is kept as text.
    std::size_t p = pos_ + 1;
    std::string value;
    while (p < s_.size()) {
        char c = s_[p];
        if (c == '\\' && p + 1 < s_.size()) {
            value += s_[p + 1];
            p += 2;
            continue;
        }
        if (c == '\'') {
            if (p + 1 < s_.size() && s_[p + 1] == '\'') {
                value += '\'';
                p += 2;
                continue;
            }
            pos_ = p + 1;
            Token t;
            t.kind = Tok::String;
            t.start = start;
            t.text = std::move(value);
            return t;
        }
        value += c;
        ++p;
    }
    // With no closing quote, the error points at the opening quote.
    return failure(start, sqlparse::SyntaxError);  // unterminated
}

Token Scanner::word(std::size_t start) {
    std::size_t end = pos_;
    while (end < s_.size() && isWordChar(s_[end])) ++end;
    std::string_view w = s_.substr(pos_, end - pos_);
    // Keywords and function names match in any letter case, while identifiers keep the case they
    // were written in.
    std::string up = rt::UPPER(w);
    Token t;
    t.start = start;
    // The "(" must follow with no blank in between, and it is consumed: "COUNT (" gives the
    // identifier COUNT and then Punct "(".
    if (end < s_.size() && s_[end] == '(' && listed(kFunctions, up)) {
        pos_ = end + 1;
        t.kind = Tok::Func;
        t.text = std::move(up);
        return t;
    }
    pos_ = end;
    if (listed(kKeywords, up)) {
        t.kind = Tok::Keyword;
        t.text = std::move(up);
    } else {
        t.kind = Tok::Ident;
        t.text = std::string(w);
    }
    return t;
}

}  // namespace rvz::sqlscan
