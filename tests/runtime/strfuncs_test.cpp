/*
 * Table-driven checks of the runtime's text functions (cutting, padding, case, trimming, replacing
 * and searching), then the emptiness, length, type letter and display text of values, then the
 * descending-key transform. Each table computes its results as it is built, and one loop compares
 * them, so a failing case does not hide the others. The display checks build a settings guard
 * first and then set the date format and century flag; only the calls after that depend on those
 * settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/compare.h"
#include "runtime/convert.h"
#include "runtime/datefuncs.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"

namespace {

// SUBSTR counts from 1. With start 2 and length 3, "abcdef" gives "bcd". A negative start counts
// from the end. A start or length past the text is clipped instead of failing, so start 7 gives ""
// and (5, 10) gives "ef".
TEST(Text, CuttingAndPadding) {
    struct Case {
        std::string got, expected;
    };
    // The PAD functions pad or cut to exactly the width. PADL keeps the right end, so "abcdef" at
    // width 3 gives "def". PADC puts the odd fill byte on the right ("*ab**"). STRTRAN's fourth
    // and fifth arguments pick the first occurrence to replace and how many to replace: in
    // "aaaaa", starting at the third "a" and replacing two gives "aabba".
    const Case cases[] = {
        {rt::SUBSTR("abcdef", 2, 3), "bcd"},
        {rt::SUBSTR("abcdef", 0, 2), "ab"},
        {rt::SUBSTR("abcdef", -2), "ef"},
        {rt::SUBSTR("abcdef", -10, 2), "ab"},
        {rt::SUBSTR("abcdef", 7), ""},
        {rt::SUBSTR("abcdef", 5, 10), "ef"},
        {rt::SUBSTR("abcdef", 2, 0), ""},
        {rt::LEFT("abc", 5), "abc"},
        {rt::LEFT("abc", -1), ""},
        {rt::RIGHT("abc", 2), "bc"},
        {rt::RIGHT("abc", 9), "abc"},
        {rt::PADR("abc", 5), "abc  "},
        {rt::PADR("abcdef", 3), "abc"},
        {rt::PADL("12", 5, '0'), "00012"},
        {rt::PADL("abcdef", 3), "def"},
        {rt::PADC("ab", 5, '*'), "*ab**"},
        {rt::PADR("x", -2), ""},
        {rt::padConv(rt::Value(12.5)), "12.50"},
        {rt::padConv(rt::Value(true)), "T"},
        {rt::UPPER("a\xe7z1"), "A\xe7Z1"},  // only ASCII letters change
        {rt::LOWER("AbC"), "abc"},
        {rt::RTRIM("  ab  "), "  ab"},
        {rt::RTRIM("ab\r\n"), "ab\r\n"},
        {rt::trimBlanks("  a b  "), "a b"},
        {rt::trimBlanks("\tab\r\n "), "\tab\r\n"},  // tabs and line ends are data
        {rt::trimBlanks("   "), ""},
        {rt::doubleQuoted("m001.dbf"), "\"m001.dbf\""},
        {rt::doubleQuoted("a\"b"), "\"a\"b\""},  // nothing inside is escaped
        {rt::LTRIM(" \t\r\nab "), "ab "},
        {rt::ALLTRIM("  a b  "), "a b"},
        {rt::STRTRAN("aaaaa", "a", "b", 3, 2), "aabba"},
        {rt::STRTRAN("a-b-c", "-"), "abc"},
        {rt::STRTRAN("abc", "", "x"), "abc"},
        {rt::STRTRAN("xyxy", "xy", "z"), "zz"},
        {rt::REPLICATE("ab", 3), "ababab"},
        {rt::REPLICATE("ab", -1), ""},
        {rt::SPACE(3), "   "},
        {rt::CHR(65), "A"},
        {rt::CHR(321), "A"},
    };
    // The trims differ in what they remove. RTRIM and trimBlanks take only spaces, while LTRIM
    // also takes tabs and line ends. CHR(321) equals CHR(65) because 321 is 65 plus 256.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
    // AT and RAT give 1-based positions, and 0 when nothing is found, including for an empty
    // search text. ASC of "" is 0, and bytes read as unsigned, so "\xff" gives 255.
    EXPECT_EQ(rt::AT("b", "abcb"), 2);
    EXPECT_EQ(rt::RAT("b", "abcb"), 4);
    EXPECT_EQ(rt::AT("", "abc"), 0);
    EXPECT_EQ(rt::AT("x", "abc"), 0);
    EXPECT_EQ(rt::ASC(""), 0);
    EXPECT_EQ(rt::ASC("\xff"), 255);
}

TEST(Text, EmptyLenValtypeAndDisplay) {
    struct Case {
        rt::Value v;
        bool empty;
    };
    // These count as empty: text of only spaces, tabs and line ends, zero numbers, the blank date,
    // false, nil and an empty array. A number as small as 0.01 is not empty.
    const Case cases[] = {
        {rt::Value(), true},           {rt::Value(" \t\r\n"), true},    {rt::Value(" x"), false},
        {rt::Value(0), true},          {rt::Value(0.0), true},          {rt::Value(0.01), false},
        {rt::Value(rt::Date{}), true}, {rt::Value(rt::Date{1}), false}, {rt::Value(false), true},
        {rt::arr({}), true},           {rt::arr({1}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::EMPTY(c.v), c.empty) << rt::toText(c.v);
    EXPECT_EQ(rt::LEN(rt::Value("abc")), 3);
    EXPECT_EQ(rt::LEN(rt::arr({1, 2})), 2);
    EXPECT_EQ(rt::VALTYPE(rt::Value::memo("x")), 'M');

    rt::SettingsGuard guard;
    rt::settings().dateFormat = "dd/mm/yyyy";
    rt::settings().century = true;
    EXPECT_EQ(rt::toText(rt::Value(5)), "5");
    // displayText right-aligns a number in width 10, while toText gives it bare. The date that
    // follows uses the day-first format set just above.
    EXPECT_EQ(rt::displayText(rt::Value(5)), "         5");
    EXPECT_EQ(rt::toText(rt::Value(rt::dateFromYMD(2022, 11, 10))), "10/11/2022");
    EXPECT_EQ(rt::toText(rt::Value(true)), ".T.");
    EXPECT_EQ(rt::toText(rt::Value()), "NIL");
    EXPECT_EQ(rt::toText(rt::arr({})), "{Array}");
}

// Descending keys built as the catalogue builds them sort in reverse order of
// the plain keys: DESCEND(DTOS(date)) + text, and numbers.
TEST(Descend, KeysSortInReverse) {
    // The indices are sorted by their DESCEND keys, and ascending key order must list the dates
    // newest first.
    std::vector<std::string> dates = {"20221110", "20230101", "19991231", "20221109"};
    std::vector<std::string> keys;
    for (const auto& d : dates) keys.push_back(rt::DESCEND(rt::Value(d)).str());
    std::vector<std::size_t> order(dates.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::string> sorted;
    for (auto i : order) sorted.push_back(dates[i]);
    EXPECT_EQ(sorted, (std::vector<std::string>{"20230101", "20221110", "20221109", "19991231"}));

    // descendText works byte by byte over the whole string, including an embedded zero. Zero stays
    // zero, while 1 and 255 swap.
    EXPECT_EQ(rt::descendText(std::string("\x00\x01\xff", 3)), std::string("\x00\xff\x01", 3));
    EXPECT_EQ(rt::DESCEND(rt::DESCEND(rt::Value("abc"))).str(), "abc");
    // Numbers are negated and dates become 5231808 minus their day number, so later dates compare
    // lower. DESCEND of true is false.
    EXPECT_EQ(rt::DESCEND(rt::Value(12)).toInt(), -12);
    EXPECT_TRUE(rt::lessThan(rt::DESCEND(rt::Value(rt::dateFromYMD(2023, 1, 1))),
                             rt::DESCEND(rt::Value(rt::dateFromYMD(2022, 1, 1)))));
    EXPECT_EQ(rt::DESCEND(rt::Value(rt::Date{2451545})).toInt(), 5231808 - 2451545);
    EXPECT_FALSE(rt::DESCEND(rt::Value(true)).logical());
}

}  // namespace
