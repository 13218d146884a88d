#pragma once
// Colour strings of the console.
//
// A colour string lists up to five pairs separated by commas: standard,
// enhanced (selected), border, background, unselected.  Each pair is
// "foreground/background"; a colour is a letter code (N black, B blue,
// G green, BG cyan, R red, RB magenta, GR brown, W white), "+" makes the
// foreground bright, "*" makes the background bright (blink on old
// hardware), a number 0-15 is a colour index, "I" is inverse (black on
// white), "U" underline (blue on black here), "X" blank.  Letters are
// case-insensitive.  An empty pair keeps the pair that was in force.
//
// An attribute packs a pair into one byte: low nibble foreground, high
// nibble background, each 0-15 in the classic palette order.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

using Attr = std::uint8_t;

constexpr Attr makeAttr(int fg, int bg) { return static_cast<Attr>((fg & 15) | ((bg & 15) << 4)); }
constexpr int attrFg(Attr a) { return a & 15; }
constexpr int attrBg(Attr a) { return (a >> 4) & 15; }

constexpr Attr kDefaultAttr = makeAttr(7, 0);  // W/N

struct ColorSet {
    // standard, enhanced, border, background, unselected
    std::array<Attr, 5> pairs{kDefaultAttr, makeAttr(0, 7), kDefaultAttr, kDefaultAttr, makeAttr(0, 7)};
    Attr standard() const { return pairs[0]; }
    Attr enhanced() const { return pairs[1]; }
    Attr unselected() const { return pairs[4]; }
    friend bool operator==(const ColorSet&, const ColorSet&) = default;
};

// Applies a colour string on top of `base` (empty pairs keep base's).
// Malformed pairs keep the base pair too: a bad setting never stops a
// screen from drawing.
ColorSet parseColorSet(std::string_view text, const ColorSet& base = {});
// Parses one pair ("W+/B"); false when it is not a pair.
bool parseColorPair(std::string_view text, Attr& out);
// Canonical text of a colour set ("W+/B,W+/BG,W/N,W/N,N/W"), which parses back
// to the same colours.
std::string colorSetText(const ColorSet& colours);
std::string colorPairText(Attr attr);

}  // namespace rt
