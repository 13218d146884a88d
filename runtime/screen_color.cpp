/*
 * Parses colour strings into packed attributes and prints attributes back as canonical text.
 * parseColorSet splits the string at commas and hands each non-blank pair to parseColorPair, which
 * splits it at the slash and reads each side with parseSide; a pair that fails leaves the base
 * pair in place. colorSetText goes the other way, writing each attribute as letters with + or *
 * for the bright bits.
 */
#include "runtime/screen_color.h"

#include <cctype>
#include <optional>

namespace rt {

namespace {

// Letter codes in palette order 0-7.
constexpr const char* kLetters[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

std::string trimUpper(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    // Surrounding whitespace is removed and the rest uppercased, which makes letter codes
    // case-insensitive.
    std::string out(s.substr(b, e - b));
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

struct Part {
    int colour = -1;  // 0-15, -1 = not given
    bool inverse = false;
    bool underline = false;
    bool blank = false;
};

// One side of a pair: letters or a number, with "+" and "*" anywhere.
std::optional<Part> parseSide(std::string_view raw) {
    std::string s = trimUpper(raw);
    Part p;
    bool bright = false, blink = false;
    std::string core;
    // '+' and '*' may stand anywhere and inner spaces are dropped, so "w +" reads as W with the
    // bright flag.
    for (char c : s) {
        if (c == '+') bright = true;
        else if (c == '*') blink = true;
        else if (c != ' ') core += c;
    }
    if (core.empty()) {
        // A bare "+" or "*" means colour 0, which the bright bit below turns into 8.
        if (bright || blink) p.colour = 0;
    } else if (std::isdigit(static_cast<unsigned char>(core[0]))) {
        for (char c : core)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        // Only the first three digits are read and anything above 15 is rejected, so "12" gives 12
        // and "16" fails.
        int n = std::stoi(core.substr(0, 3));
        if (n > 15) return std::nullopt;
        p.colour = n;
    } else if (core == "I") {
        p.inverse = true;
    } else if (core == "U") {
        p.underline = true;
    } else if (core == "X") {
        p.blank = true;
    } else {
        // Letters in any order: "GB" is "BG", "BR" is "RB", "RG" is "GR".
        int bits = 0;
        // Colour bits are B=1, G=2 and R=4, so "BG" is 3 and "GR" is 6; W sets all three, N adds
        // nothing and repeats are harmless.
        for (char c : core) {
            if (c == 'B') bits |= 1;
            else if (c == 'G') bits |= 2;
            else if (c == 'R') bits |= 4;
            else if (c == 'W') bits |= 7;
            else if (c == 'N') bits |= 0;
            else return std::nullopt;
        }
        p.colour = bits;
    }
    // Either marker sets bit 3 on the side where it appears: "R+" is 12.
    if (p.colour >= 0 && (bright || blink)) p.colour |= 8;
    return p;
}

}  // namespace

bool parseColorPair(std::string_view text, Attr& out) {
    auto slash = text.find('/');
    auto fg = parseSide(text.substr(0, slash));
    if (!fg) return false;
    // With no slash the background is an empty Part, which reads as black below.
    std::optional<Part> bg = Part{};
    if (slash != std::string_view::npos) bg = parseSide(text.substr(slash + 1));
    if (!bg) return false;
    // Inverse on either side overrides every other code and gives black on white.
    if (fg->inverse || bg->inverse) {
        out = makeAttr(0, 7);
        return true;
    }
    // A missing foreground is white (7) and a missing background black (0); underline forces
    // foreground 1, and blank makes the foreground equal the background so the text does not show.
    int f = fg->colour < 0 ? 7 : fg->colour;
    if (fg->underline) f = 1;
    int b = bg->colour < 0 ? 0 : bg->colour;
    if (fg->blank || bg->blank) f = b;
    // A pair that names neither a colour nor a special code on either side, such as "/", is not a
    // pair.
    if (fg->colour < 0 && !fg->underline && !fg->blank && bg->colour < 0) return false;
    out = makeAttr(f, b);
    return true;
}

ColorSet parseColorSet(std::string_view text, const ColorSet& base) {
    ColorSet colours = base;
    std::size_t start = 0;
    // At most five pairs are read; text after a fifth comma is ignored.
    for (int i = 0; i < 5; ++i) {
        auto comma = text.find(',', start);
        std::string_view part = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        Attr a;
        if (!trimUpper(part).empty() && parseColorPair(part, a)) colours.pairs[static_cast<std::size_t>(i)] = a;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return colours;
}

std::string colorPairText(Attr attr) {
    auto side = [](int c) {
        // The letter comes from the low three bits only; bit 3 becomes the suffix below, so
        // makeAttr(15, 1) prints as "W+/B".
        std::string s = kLetters[c & 7];
        return s;
    };
    std::string out = side(attrFg(attr));
    if (attrFg(attr) & 8) out += '+';
    out += '/';
    out += side(attrBg(attr));
    if (attrBg(attr) & 8) out += '*';
    return out;
}

std::string colorSetText(const ColorSet& colours) {
    std::string out;
    for (std::size_t i = 0; i < colours.pairs.size(); ++i) {
        if (i) out += ',';
        out += colorPairText(colours.pairs[i]);
    }
    return out;
}

}  // namespace rt
