/*
 * Formats a value by a picture string: parse splits the picture into flags and a template, then
 * TRANSFORM picks a formatter by the value's type. Text is laid byte by byte into the template's
 * slots. Numbers are laid into its digit places by fillTemplate, right to left for the integer
 * part and left to right for the fraction, with stars when they do not fit; transformNumber then
 * applies the blanking, European, justification and sign-mark flags in a fixed order. Dates,
 * timestamps and logicals heed only a few flags.
 */
#include "runtime/transform.h"

#include <cctype>
#include <cmath>

#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/numfuncs.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"

namespace rt {
namespace {

// The function part of a picture as flags, plus the template that follows it; a width of 0 means
// no cut.
struct Picture {
    bool upper = false;       // !
    bool european = false;    // E
    bool insert = false;      // R
    bool zeroBlank = false;   // Z
    bool left = false;        // B
    bool parens = false;      // (
    bool debit = false;       // X
    bool credit = false;      // C
    bool zeroPad = false;     // L or 0
    bool dateFormat = false;  // D
    long width = 0;           // S<n>
    std::string tmpl;
};

// Flags are read case-insensitively up to the first blank, and unknown letters are skipped; a
// picture without a leading "@" is all template.
Picture parse(std::string_view pic) {
    Picture p;
    if (!pic.empty() && pic[0] == '@') {
        std::size_t i = 1;
        for (; i < pic.size() && pic[i] != ' '; ++i) {
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(pic[i])));
            switch (c) {
                case '!': p.upper = true; break;
                case 'E': p.european = true; break;
                case 'R': p.insert = true; break;
                case 'Z': p.zeroBlank = true; break;
                case 'B': p.left = true; break;
                case '(':
                case ')': p.parens = true; break;
                case 'X': p.debit = true; break;
                case 'C': p.credit = true; break;
                case 'L':
                case '0': p.zeroPad = true; break;
                case 'D': p.dateFormat = true; break;
                case 'S': {
                    // Every digit belongs to the width; a width beyond any
                    // text stops growing (it cuts nothing either way).
                    constexpr long kWidestCut = 1000000000L;
                    // The digits after S are consumed here, so "@S10" sets a width of 10 and its
                    // "0" is not read as the zero-pad flag.
                    long n = 0;
                    while (i + 1 < pic.size() && std::isdigit(static_cast<unsigned char>(pic[i + 1]))) {
                        const long digit = pic[++i] - '0';
                        if (n < kWidestCut) n = n * 10 + digit;
                    }
                    p.width = n;
                    break;
                }
                default: break;
            }
        }
        if (i < pic.size()) ++i;  // the blank that ends the function part
        p.tmpl = std::string(pic.substr(i));
    } else {
        p.tmpl = std::string(pic);
    }
    return p;
}

bool isTextSlot(char c) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'X':
        case 'A':
        case 'N':
        case '9':
        case '#':
        case 'L':
        case 'Y':
        case '!': return true;
        default: return false;
    }
}

// Without a template the text comes through whole. With one, each slot takes the next source byte,
// or a blank once the text runs out, and each literal is copied; without R a literal also swallows
// a source byte. Example: "12345" under "99-99" gives "12-45", and with R gives "12-34". The S
// width cuts last.
std::string transformText(const std::string& text, const Picture& p) {
    std::string out;
    if (p.tmpl.empty()) {
        out = p.upper ? UPPER(text) : text;
    } else {
        std::size_t src = 0;
        for (char t : p.tmpl) {
            if (isTextSlot(t)) {
                char c = src < text.size() ? text[src] : ' ';
                ++src;
                if (p.upper || t == '!') c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                out += c;
            } else {
                out += t;
                if (!p.insert) ++src;
            }
        }
    }
    if (p.width > 0 && out.size() > static_cast<std::size_t>(p.width)) out.resize(static_cast<std::size_t>(p.width));
    return out;
}

bool isDigitSlot(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

void swapPointComma(std::string& s) {
    for (char& c : s) {
        if (c == '.') c = ',';
        else if (c == ',') c = '.';
    }
}

// The overflow form: digit places and commas become "*" while the point and other literals stay,
// so "999,999.99" gives "*******.**".
std::string stars(const std::string& tmpl) {
    std::string out = tmpl;
    for (char& c : out)
        if (isDigitSlot(c) || c == ',') c = '*';
    return out;
}

// Decimals the template shows (or STR() when there is no template).
int shownDecimals(const Number& n, const std::string& tmpl) {
    // Only digit places after the first point count: "999.99" gives 2, "999" gives 0.
    if (tmpl.empty()) return displayDecimals(n);
    const auto point = tmpl.find('.');
    int dec = 0;
    if (point != std::string::npos)
        for (std::size_t i = point + 1; i < tmpl.size(); ++i)
            if (isDigitSlot(tmpl[i])) ++dec;
    return dec;
}

// The number laid into the template's digit places.
std::string fillTemplate(const Number& n, const std::string& tmpl, bool zeroPad, bool showMinus) {
    // The minus never comes from the digit text; it is tracked in negative and placed by the loop
    // below only when showMinus is set.
    const auto point = tmpl.find('.');
    const int dec = shownDecimals(n, tmpl);
    bool negative = false;
    std::string digits;
    if (n.isInt) {
        negative = n.i < 0;
        digits = std::to_string(n.i);
        if (negative) digits.erase(0, 1);
        if (dec > 0) digits += "." + std::string(static_cast<std::size_t>(dec), '0');
    } else {
        digits = fixedText(n.d, dec, &negative);
    }
    std::string intDigits = digits.substr(0, digits.find('.'));
    std::string fracDigits = digits.find('.') == std::string::npos ? "" : digits.substr(digits.find('.') + 1);
    if (intDigits == "0" && point != std::string::npos) {
        // "  .50" has no place for the zero when the template has none.
        bool hasIntSlot = false;
        for (std::size_t i = 0; i < point; ++i) hasIntSlot |= isDigitSlot(tmpl[i]);
        if (!hasIntSlot) intDigits.clear();
    }
    std::string out = tmpl;
    const std::size_t intEnd = point == std::string::npos ? tmpl.size() : point;
    // Integer part, right to left.
    std::size_t next = intDigits.size();  // digits still to place: [0, next)
    bool minusPlaced = !(negative && showMinus);
    // Example: 1234 under "99,999" fills from the right and blanks the leftmost place, giving "
    // 1,234". A comma with no digits left of it takes the fill of the place before it when that is
    // "*" or "$", otherwise a blank, or "0" with zero padding.
    for (std::size_t k = intEnd; k-- > 0;) {
        char t = tmpl[k];
        if (isDigitSlot(t)) {
            if (next > 0) {
                out[k] = intDigits[--next];
            } else if (!minusPlaced) {
                out[k] = '-';
                minusPlaced = true;
            } else {
                out[k] = t == '*' ? '*' : t == '$' ? '$' : zeroPad ? '0' : ' ';
            }
        } else if (t == ',') {
            if (next > 0) out[k] = ',';
            else
                out[k] = zeroPad && minusPlaced
                             ? '0'
                             : (k > 0 && (tmpl[k - 1] == '*' || tmpl[k - 1] == '$') ? tmpl[k - 1] : ' ');
        }
    }
    // Digits left over, or no place left for the minus, means the number does not fit: -123 under
    // "999" gives "***".
    if (next > 0 || !minusPlaced) return stars(tmpl);
    if (zeroPad && negative && showMinus) {
        // With zero padding the sign goes to the front: "-0005".
        auto minus = out.find('-');
        auto first = out.find_first_of("0123456789-");
        // Example: -5 under "9999" with zero padding leaves the loop as "00-5" and becomes "-005".
        if (minus != std::string::npos && first != std::string::npos && first < minus) {
            out[minus] = '0';
            out[first] = '-';
        }
    }
    // Fraction, left to right.
    std::size_t f = 0;
    if (point != std::string::npos)
        for (std::size_t k = point + 1; k < tmpl.size(); ++k)
            if (isDigitSlot(tmpl[k])) out[k] = f < fracDigits.size() ? fracDigits[f++] : '0';
    return out;
}

bool isZero(const Number& n) { return n.isInt ? n.i == 0 : n.d == 0.0; }

std::string transformNumber(const Number& n, const Picture& p) {
    // A number that rounds to zero at the decimals shown is not negative.
    const bool negative = n.isInt ? n.i < 0 : roundHalfAway(n.d, shownDecimals(n, p.tmpl)) < 0;
    std::string out;
    // Without a template the STR or STRZERO text is used; with parentheses or DB the template is
    // filled with no minus instead.
    if (p.tmpl.empty()) {
        out = STR(Value(n));
        if (p.zeroPad) out = STRZERO(Value(n));
        if (p.parens || p.debit) {
            // The sign gives way to the parentheses or the DB mark.
            auto minus = out.find('-');
            if (minus != std::string::npos) out[minus] = p.zeroPad ? '0' : ' ';
        }
    } else {
        out = fillTemplate(n, p.tmpl, p.zeroPad, !(p.parens || p.debit));
    }
    // Zero as shown: 0.001 under "999" is a zero too.
    if (p.zeroBlank && (isZero(n) || (!n.isInt && roundHalfAway(n.d, shownDecimals(n, p.tmpl)) == 0.0)))
        return std::string(out.size(), ' ');
    if (p.european) swapPointComma(out);
    if (p.left) out = PADR(LTRIM(out), static_cast<std::int64_t>(out.size()));
    if (p.parens && negative) {
        // "(" takes the place just before the first character shown.
        auto first = out.find_first_not_of(' ');
        // Example: -12 under "9999" with "(" is filled as "  12" and becomes " (12)". With no
        // blank in front, the "(" is prepended and the text grows by one.
        if (first == std::string::npos || first == 0) out = "(" + out;
        else out[first - 1] = '(';
        out += ")";
    }
    if (p.debit && negative) out += " DB";
    // CR needs a value that is not negative as shown and not exactly zero.
    if (p.credit && !negative && !isZero(n)) out += " CR";
    return out;
}

// Any "Y" in the template, in either case, selects Y/N; otherwise the result is T/F.
std::string transformLogical(bool b, const Picture& p) {
    bool yesNo = false;
    for (char c : p.tmpl) yesNo |= std::toupper(static_cast<unsigned char>(c)) == 'Y';
    return yesNo ? (b ? "Y" : "N") : (b ? "T" : "F");
}

}  // namespace

std::string TRANSFORM(const Value& value, std::string_view picture) {
    Picture p = parse(picture);
    switch (value.type()) {
        case Type::Nil: return "";
        case Type::Character:
        case Type::Memo: return transformText(value.str(), p);
        case Type::Numeric: return transformNumber(value.numInfo(), p);
        case Type::Date:
            // E without D gives day-first dates, with four-digit years when the century setting is
            // on; otherwise DTOC formats the date. Timestamps always go through TTOC.
            if (p.european && !p.dateFormat)
                return formatDate(value.date(), settings().century ? "dd/mm/yyyy" : "dd/mm/yy");
            return DTOC(value.date());
        case Type::Timestamp: return TTOC(value.timestamp());
        case Type::Logical: return transformLogical(value.logical(), p);
        // Arrays, hashes, blocks and any other type raise an argument error naming TRANSFORM, the
        // value and the picture.
        default: raiseArgError(1122, "TRANSFORM", {value, Value(std::string(picture))}); return "";
    }
}

}  // namespace rt
