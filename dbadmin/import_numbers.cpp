#include "dbadmin/import_numbers.h"

#include <cstring>
#include <limits>

namespace rvz {

namespace {

bool sameWord(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] | 0x20) != (word[i] | 0x20)) return false;
    return true;
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

}  // namespace

std::optional<NumberDigits> readNumberDigits(std::string_view text) {
    text = trimmed(text);
    NumberDigits n;
    std::string_view body = text;
    bool minus = false;
    if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
        minus = body.front() == '-';
        body.remove_prefix(1);
    }
    if (sameWord(body, "nan") && body.size() == text.size()) {
        n.form = NumberDigits::Form::NotANumber;
        return n;
    }
    if (sameWord(body, "infinity") || sameWord(body, "inf")) {
        n.form = NumberDigits::Form::Infinite;
        n.neg = minus;
        return n;
    }
    std::size_t i = 0;
    std::string all;  // every mantissa digit, the point left out
    long before = 0;  // digits before the point
    bool point = false;
    for (; i < body.size(); ++i) {
        const char c = body[i];
        if (c >= '0' && c <= '9') {
            all += c;
            if (!point) ++before;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (all.empty()) return std::nullopt;
    long exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool expMinus = false;
        if (i < body.size() && (body[i] == '-' || body[i] == '+')) expMinus = body[i++] == '-';
        const std::size_t from = i;
        for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
            // An exponent of millions is a number no field holds all the
            // same: it is kept below a bound that cannot overflow.
            if (exponent < 100000000) exponent = exponent * 10 + (body[i] - '0');
        }
        if (i == from) return std::nullopt;
        if (expMinus) exponent = -exponent;
    }
    if (i != body.size()) return std::nullopt;
    // Leading zeros move the point; trailing zeros go.
    std::size_t lead = 0;
    while (lead < all.size() && all[lead] == '0') ++lead;
    std::size_t end = all.size();
    while (end > lead && all[end - 1] == '0') --end;
    n.digits = all.substr(lead, end - lead);
    n.point = n.digits.empty() ? 0 : before - static_cast<long>(lead) + exponent;
    n.neg = minus && !n.digits.empty();
    return n;
}

bool writeNumberDigits(const NumberDigits& n, int len, int dec, char* out) {
    if (!n.finite() || len <= 0 || dec < 0 || n.decimals() > dec) return false;
    const long intDigits = n.integerDigits();
    if (intDigits > len) return false;
    const auto width = static_cast<std::size_t>(len);
    const auto places = static_cast<std::size_t>(dec);
    const std::size_t pointRoom = places > 0 ? places + 1 : 0;
    const std::size_t whole = intDigits > 0 ? static_cast<std::size_t>(intDigits) : 1;  // "0" for none
    const bool sign = n.neg;
    // "0.5" drops its leading zero (".5") where that alone makes it fit.
    const bool dropZero = intDigits == 0 && places > 0 && (sign ? 1 : 0) + whole + pointRoom > width;
    const std::size_t used = (sign ? 1 : 0) + (dropZero ? 0 : whole) + pointRoom;
    if (used > width) return false;
    char* at = out;
    std::memset(at, ' ', width - used);
    at += width - used;
    if (sign) *at++ = '-';
    // The digit at position k of the number (k = 0 the first before the
    // point): the significant digits where they stand, zeros elsewhere.
    const auto digitAt = [&](long k) {
        return k >= 0 && k < static_cast<long>(n.digits.size()) ? n.digits[static_cast<std::size_t>(k)] : '0';
    };
    if (!dropZero) {
        if (intDigits == 0) {
            *at++ = '0';
        } else {
            for (long k = 0; k < intDigits; ++k) *at++ = digitAt(k);
        }
    }
    if (places > 0) {
        *at++ = '.';
        for (std::size_t k = 0; k < places; ++k) *at++ = digitAt(n.point + static_cast<long>(k));
    }
    return true;
}

std::string quotedServerText(std::string_view text) {
    constexpr std::size_t kShown = 60;
    text = trimmed(text);
    std::string out;
    for (char c : text.substr(0, kShown)) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    if (text.size() > kShown) out += "... (" + std::to_string(text.size()) + " caracteres)";
    return out;
}

}  // namespace rvz
