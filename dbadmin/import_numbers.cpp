/*
 * Reads a server's number text into its significant digits and the place of its decimal point,
 * writes those digits into a fixed-width DBF field, and shortens server text for reports. The
 * NumberDigits from readNumberDigits only views its text, so writeNumberDigits must run while that
 * text still lives. writeNumberDigits fills exactly `len` characters, or none when it fails.
 */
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
    if (!body.empty() && (body.front() | 0x20) >= 'a' && (body.front() | 0x20) <= 'z') {
        // NaN takes no sign: body and text are the same size only when no sign was stripped, so
        // "-nan" is refused, while an infinity keeps its sign.
        if (sameWord(body, "nan") && body.size() == text.size()) {
            n.form = NumberDigits::Form::NotANumber;
            return n;
        }
        if (sameWord(body, "infinity") || sameWord(body, "inf")) {
            n.form = NumberDigits::Form::Infinite;
            n.neg = minus;
            return n;
        }
        return std::nullopt;
    }
    // The mantissa: digits, a point, digits.
    std::size_t i = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    std::string_view head = body.substr(0, i), tail;
    if (i < body.size() && body[i] == '.') {
        const std::size_t from = ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
        tail = body.substr(from, i - from);
    }
    if (head.empty() && tail.empty()) return std::nullopt;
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
    const long before = static_cast<long>(head.size());
    long lead = 0;
    while (!head.empty() && head.front() == '0') {
        head.remove_prefix(1);
        ++lead;
    }
    if (head.empty())
        while (!tail.empty() && tail.front() == '0') {
            tail.remove_prefix(1);
            ++lead;
        }
    while (!tail.empty() && tail.back() == '0') tail.remove_suffix(1);
    // The head's trailing zeros go only when no tail follows: "1200" keeps the digits "12" with
    // point 4.
    if (tail.empty())
        while (!head.empty() && head.back() == '0') head.remove_suffix(1);
    n.first = head;
    n.second = tail;
    n.point = n.size() == 0 ? 0 : before - lead + exponent;
    n.neg = minus && n.size() > 0;
    return n;
}

bool writeNumberDigits(const NumberDigits& n, int len, int dec, char* out) {
    // Decimals past `dec` fail rather than round: 1.25 into one decimal is refused.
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
        return k >= 0 && k < static_cast<long>(n.size()) ? n.digit(static_cast<std::size_t>(k)) : '0';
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
        // Decimal place k is significant digit point + k: for 0.0012 in four places that is digits
        // -2, -1, 0 and 1, which write "0012".
        for (std::size_t k = 0; k < places; ++k) *at++ = digitAt(n.point + static_cast<long>(k));
    }
    return true;
}

std::string quotedServerText(std::string_view text) {
    constexpr std::size_t kShown = 60;
    text = trimmed(text);
    std::string out;
    // Bytes below 0x20 become blanks so the quote stays on one report line; the length given is
    // that of the trimmed text.
    for (char c : text.substr(0, kShown)) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    if (text.size() > kShown) out += "... (" + std::to_string(text.size()) + " caracteres)";
    return out;
}

}  // namespace rvz
