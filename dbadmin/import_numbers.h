#pragma once
// A number as the server's text writes it, digit for digit.
//
// The import sizes its numeric fields by these digits and writes them into
// a field as they stand: never through a binary double, which holds 15
// significant digits and no more (a numeric(30,20) value or a double's
// "1.5e-16" would lose what lies past them).  The texts are those both
// servers send: plain decimals of any length ("-0.00000000000000001234"),
// exponent forms of doubles ("1.234567e+06", "5e-324", "2.2250738585072014e-308"),
// and "NaN", "Infinity" and "-Infinity", which no field holds.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace rvz {

struct NumberDigits {
    enum class Form { Finite, NotANumber, Infinite };
    Form form = Form::Finite;
    bool neg = false;  // a zero is never negative
    // The significant digits (no leading or trailing zeros; none for zero)
    // where the text has them: on both sides of its decimal point, so in two
    // pieces, `first` then `second`.  They view the text read.
    std::string_view first, second;
    long point = 0;  // how many of them stand before the decimal point (may pass either end)

    bool finite() const { return form == Form::Finite; }
    std::size_t size() const { return first.size() + second.size(); }
    // Significant digit k (0 the first).
    char digit(std::size_t k) const { return k < first.size() ? first[k] : second[k - first.size()]; }
    // Integer digits ("0" counts none) and decimals, trailing zeros left out.
    long integerDigits() const { return size() == 0 ? 0 : std::max(0L, point); }
    long decimals() const { return std::max(0L, static_cast<long>(size()) - point); }
};

// The digits of a number's text ("[+|-]digits[.digits][e[+|-]digits]",
// blanks around it allowed, or NaN and the infinities); nullopt for
// anything else.  The answer views `text`, which must outlive it.
std::optional<NumberDigits> readNumberDigits(std::string_view text);

// The number right-aligned in a DBF numeric field of `len` characters and
// `dec` decimals, as the DBF driver writes one ("-12.50", "0.5" as ".5"
// where that alone makes it fit): false, with `out` untouched, when the
// field has no room for every digit or the number is not finite.
bool writeNumberDigits(const NumberDigits& n, int len, int dec, char* out);

// The server's text of a value as the report quotes it: trimmed, at most
// 60 characters (a longer one keeps its first 60 and says its length).
std::string quotedServerText(std::string_view text);

}  // namespace rvz
