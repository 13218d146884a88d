#include "runtime/decimal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rt {

namespace {

using U128 = unsigned __int128;

constexpr int kMaxDigits = 38;  // 10^38 < 2^128
// The most decimals a number carries: the 254 a DBF field may declare (an
// N(255,200) holds 5e-131 as 0.000...5), and a little more.  A number of
// at most 38 digits and 255 decimals is never below 1e-255, well inside a
// double's range, so its double is zero only when it is.
constexpr int kMaxScale = 255;
constexpr U128 kBigEnough = 1'000'000'000'000'000ULL;  // 10^15: fewer digits round-trip through a double

std::string digitsOf(U128 v) {
    if (v == 0) return "0";
    std::string s;
    while (v > 0) {
        s += static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    return std::string(s.rbegin(), s.rend());
}

// Adds one unit in the last place of a digit string; answers the carry.
bool increment(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return false;
        }
    }
    return true;
}

// intPart "." frac rounded half away from zero to `keep` decimals, in
// place (frac padded with zeros to them), intPart without leading zeros
// (at least "0").
void roundParts(std::string& intPart, std::string& frac, std::size_t keep) {
    if (frac.size() > keep) {
        const bool up = frac[keep] >= '5';
        frac.resize(keep);
        if (up) {
            std::string joined = intPart + frac;
            if (increment(joined)) joined.insert(joined.begin(), '1');
            intPart = joined.substr(0, joined.size() - keep);
            frac = joined.substr(joined.size() - keep);
        }
    } else {
        frac.append(keep - frac.size(), '0');
    }
    const auto nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
}

bool isZero(const std::string& intPart, const std::string& frac) {
    return intPart == "0" && frac.find_first_not_of('0') == std::string::npos;
}

}  // namespace

std::optional<Decimal> parseDecimal(std::string_view t) {
    Decimal x;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) x.neg = t[i++] == '-';
    bool digits = false, point = false;
    int significant = 0;
    // Zeros of the fraction not yet taken: they count only when a digit
    // other than zero follows (trailing zeros carry nothing).
    int zeros = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digits = true;
        if (point) {
            if (c == '0') {
                ++zeros;
                continue;
            }
            if (zeros > kMaxScale || (x.scale += zeros + 1) > kMaxScale) return std::nullopt;
            for (; zeros > 0; --zeros) {
                if (x.units == 0) continue;
                if (++significant > kMaxDigits) return std::nullopt;
                x.units *= 10;
            }
        } else if (x.units == 0 && c == '0') {
            continue;
        }
        if (++significant > kMaxDigits) return std::nullopt;
        x.units = x.units * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits) return std::nullopt;
    if (x.units == 0) x.neg = false;
    return x;
}

std::string roundDecimalText(std::string_view t, int places) {
    bool neg = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    const std::size_t point = t.find('.');
    std::string intPart(t.substr(0, point));
    std::string frac(point == std::string_view::npos ? std::string_view() : t.substr(point + 1));
    roundParts(intPart, frac, static_cast<std::size_t>(std::max(places, 0)));
    return (neg && !isZero(intPart, frac) ? "-" : "") + intPart + (frac.empty() ? "" : "." + frac);
}

double toDouble(const Decimal& x) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double d;
    if (x.units < (U128{1} << 53) && x.scale <= 22) {
        // Both operands are exact doubles, so the quotient is correctly rounded.
        d = static_cast<double>(static_cast<std::uint64_t>(x.units)) / kPow10[x.scale];
    } else {
        const std::string text = digitsOf(x.units) + "e-" + std::to_string(x.scale);
        d = std::strtod(text.c_str(), nullptr);
    }
    return x.neg ? -d : d;
}

void decimalParts(const Decimal& x, int places, bool& neg, std::string& intPart, std::string& frac) {
    const auto scale = static_cast<std::size_t>(x.scale);
    std::string all = digitsOf(x.units);
    if (all.size() <= scale) all.insert(0, scale + 1 - all.size(), '0');
    intPart = all.substr(0, all.size() - scale);
    frac = all.substr(all.size() - scale);
    roundParts(intPart, frac, static_cast<std::size_t>(std::max(places, 0)));
    neg = x.neg && !isZero(intPart, frac);
}

std::string decimalText(const Decimal& x, int places) {
    bool neg = false;
    std::string intPart, frac;
    decimalParts(x, places, neg, intPart, frac);
    return (neg ? "-" : "") + intPart + (frac.empty() ? "" : "." + frac);
}

std::optional<Decimal> exactOf(const Number& n) {
    if (n.exScale < 0) return std::nullopt;
    Decimal x;
    x.units = (U128{n.exHi} << 64) | n.exLo;
    x.scale = n.exScale;
    x.neg = n.exNeg;
    // A copy of the number whose value was changed (ABS, a negation) no
    // longer matches its digits: they are not its own any more.
    if (toDouble(x) != n.asDouble()) return std::nullopt;
    return x;
}

void keepDigits(Number& n, const Decimal& x) {
    if (x.scale < 0 || x.scale > kMaxScale) {
        n.exScale = -1;
        return;
    }
    n.exHi = static_cast<std::uint64_t>(x.units >> 64);
    n.exLo = static_cast<std::uint64_t>(x.units);
    n.exScale = static_cast<std::int16_t>(x.scale);
    n.exNeg = x.neg;
}

void keepExact(Number& n, const Decimal& x) {
    if (x.units < kBigEnough) {
        n.exScale = -1;
        return;
    }
    keepDigits(n, x);
}

Number withShape(const Number& n, int width, int dec) {
    Number m = n;
    m.width = static_cast<std::int16_t>(width);
    m.dec = static_cast<std::int16_t>(dec);
    if (dec > 0 && m.isInt) {
        Decimal x;
        x.neg = m.i < 0;
        x.units = x.neg ? 0 - static_cast<std::uint64_t>(m.i) : static_cast<std::uint64_t>(m.i);
        m.isInt = false;
        m.d = static_cast<double>(m.i);
        keepExact(m, x);
    } else if (dec <= 0 && !m.isInt && std::isfinite(m.d) && std::trunc(m.d) == m.d && std::fabs(m.d) < 9.0e15) {
        m.isInt = true;
        m.i = static_cast<std::int64_t>(m.d);
    }
    return m;
}

Number decimalNumber(const Decimal& x, int width, int dec) {
    Number n;
    n.isInt = false;
    n.d = toDouble(x);
    n.width = static_cast<std::int16_t>(width);
    n.dec = static_cast<std::int16_t>(dec);
    if (x.scale > dec) keepDigits(n, x);
    else keepExact(n, x);
    return n;
}

std::optional<Number> decimalNumber(std::string_view text, int width, int dec) {
    const std::optional<Decimal> x = parseDecimal(text);
    if (!x) return std::nullopt;
    return decimalNumber(*x, width, dec);
}

}  // namespace rt
