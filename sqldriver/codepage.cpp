#include "sqldriver/codepage.h"

#include <cstdint>

namespace rvz {

namespace {

// The byte of code page 1252 for a character above Latin-1; 0 for none.
unsigned char cp1252Byte(std::uint32_t c) {
    struct Pair {
        std::uint32_t code;
        unsigned char byte;
    };
    static constexpr Pair kExtra[] = {
        {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0178, 0x9F}, {0x017D, 0x8E}, {0x017E, 0x9E},
        {0x0192, 0x83}, {0x02C6, 0x88}, {0x02DC, 0x98}, {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92},
        {0x201A, 0x82}, {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84}, {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95},
        {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B}, {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99},
    };
    for (const Pair& p : kExtra)
        if (p.code == c) return p.byte;
    return 0;
}

// A C1 control (U+0080 to U+009F) that is a byte 1252 leaves undefined.
bool undefinedIn1252(std::uint32_t c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }

// The length of the UTF-8 character whose first byte is `b` (0: not a first byte).
int sequenceLength(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::size_t utf8ToDbfCodePage(char* text, std::size_t len, std::size_t& replaced, C1Controls c1) {
    replaced = 0;
    std::size_t i = 0;
    // Most texts are plain ASCII: nothing moves.
    while (i < len && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    std::size_t w = i;
    while (i < len) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            text[w++] = text[i++];
            continue;
        }
        const int n = sequenceLength(b);
        std::uint32_t c = n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        bool ok = n > 1 && i + static_cast<std::size_t>(n) <= len;
        for (int k = 1; ok && k < n; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            ok = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no characters.
        ok = ok && !(n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) &&
             !(n == 4 && (c < 0x10000 || c > 0x10FFFF));
        if (!ok) {
            text[w++] = '?';
            ++replaced;
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(n);
        const bool control = c >= 0x80 && c < 0xA0;
        if (c < 0x100 && (!control || c1 == C1Controls::SuiteBytes || undefinedIn1252(c))) {
            text[w++] = static_cast<char>(c);
        } else if (const unsigned char mapped = cp1252Byte(c)) {
            text[w++] = static_cast<char>(mapped);
        } else {
            text[w++] = '?';
            ++replaced;
        }
    }
    return w;
}

}  // namespace rvz
