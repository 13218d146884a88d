/*
 * Checks the run-time's number functions against fixed cases: STR and STRZERO formatting with
 * widths, decimals and overflow stars, fitsWidth, VAL parsing and the shape it leaves for STR, and
 * ROUND, INT, ABS, MAX, MIN and MOD. It also checks the errors raised for wrong kinds and a zero
 * divisor. Table tests loop over rows under SCOPED_TRACE, so a failing row names itself. STR's
 * default decimals come from the global settings, so the first test changes them only while a
 * SettingsGuard is in scope.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/error.h"
#include "runtime/numfuncs.h"
#include "runtime/settings.h"

namespace {

// Lets cases read as results of arithmetic. In the table below, computed(1.5) prints with the two
// decimals set from settings, while Value::number(12.5, 6, 2) prints in its own six columns.
rt::Value computed(double d) { return rt::Value(d); }  // a number with no width of its own

TEST(Str, WidthsDecimalsSignsAndStars) {
    rt::SettingsGuard guard;
    // Applies only to computed numbers printed without explicit decimals. computed(1.5) gives
    // "1.50" in 13 columns, while integer values such as Value(5) still print with no decimals in
    // 10 columns.
    rt::settings().decimals = 2;
    // A width or dec of -1 stands for an omitted argument; STR is called with all three in every
    // row.
    struct Case {
        rt::Value n;
        int width;
        int dec;
        const char* expected;
    };
    // Traced rows: width 3 holds -12 exactly, but -123 needs four columns, so it prints as three
    // stars. 999.995 rounded to 2 decimals is 1000.00, seven characters in a width of 6, so it
    // becomes six stars.
    const Case cases[] = {
        {rt::Value(5), -1, -1, "         5"},
        {rt::Value(-5), -1, -1, "        -5"},
        {rt::Value::integer(123456789012LL), -1, -1, "        123456789012"},
        {rt::Value::integer(9223372036854775807LL), -1, -1, " 9223372036854775807"},
        {rt::Value::integer(123456789012345LL, 15), -1, -1, "123456789012345"},  // numeric(15,0) key stays exact
        {computed(1.5), -1, -1, "         1.50"},                                // SET DECIMALS for computed numbers
        {rt::Value::number(12.5, 6, 2), -1, -1, " 12.50"},                       // a field N(6,2)
        {rt::Value(5), 3, -1, "  5"},
        {rt::Value(1234), 3, -1, "***"},
        {rt::Value(-12), 3, -1, "-12"},
        {rt::Value(-123), 3, -1, "***"},  // the sign needs a column too
        {rt::Value(5), 6, 2, "  5.00"},
        {rt::Value(5), 0, -1, "         5"},  // a width below 1 means 10
        {computed(1.5), 5, -1, "    2"},      // a width alone means no decimals, rounding half up
        {computed(2.5), 5, -1, "    3"},
        {computed(-2.5), 5, -1, "   -3"},  // half away from zero
        {computed(2.675), 10, 2, "      2.68"},
        {computed(-2.675), 10, 2, "     -2.68"},
        {computed(0.57 * 100), 10, 0, "        57"},
        {computed(1.005), 6, 2, "  1.01"},
        {computed(-0.001), 6, 2, "  0.00"},  // no "-0.00"
        {computed(999.995), 6, 2, "******"},
        {computed(1e15 + 2), 20, 0, "    1000000000000002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(rt::STR(c.n, c.width, c.dec), c.expected);
    }
}

// STRZERO puts the zeros after the sign: -5 in width 5 gives "-0005". fitsWidth counts the sign
// and the rounding the same way STR does.
TEST(Str, ZeroPaddingAndFitCheck) {
    EXPECT_EQ(rt::STRZERO(rt::Value(5), 4), "0005");
    EXPECT_EQ(rt::STRZERO(rt::Value(-5), 5), "-0005");
    EXPECT_EQ(rt::STRZERO(rt::Value(12.5), 8, 2), "00012.50");
    EXPECT_EQ(rt::STRZERO(rt::Value(123), 2), "**");

    EXPECT_TRUE(rt::fitsWidth(rt::Value(99999), 5));
    EXPECT_FALSE(rt::fitsWidth(rt::Value(100000), 5));
    EXPECT_TRUE(rt::fitsWidth(rt::Value(-9999), 5));
    EXPECT_FALSE(rt::fitsWidth(rt::Value(-99999), 5));
    EXPECT_FALSE(rt::fitsWidth(rt::Value(999.995), 6, 2));  // rounds up to 1000.00
    // A character value reports false even when its text is a short digit string.
    EXPECT_FALSE(rt::fitsWidth(rt::Value("1"), 5));
}

// VAL reads leading digits and stops at the first other character, so "12ab" gives 12; text with
// no number gives 0. STR of the result with no width reproduces the written length and decimals: "
// -12.50" prints again in eight columns with two decimals, and "+7" in two columns.
TEST(Val, ReadsWhatWasWrittenAndKeepsItsShape) {
    struct Case {
        const char* text;
        double value;
        const char* str;  // STR() of the result
    };
    const Case cases[] = {
        {"123", 123, "123"},      {"  -12.50", -12.5, "  -12.50"},
        {"12ab", 12, "12"},       {"", 0, "         0"},
        {"abc", 0, "         0"}, {"1.", 1, "1"},
        {".5", 0.5, "0.5"},       {"+7", 7, " 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        rt::Value v = rt::VAL(c.text);
        EXPECT_DOUBLE_EQ(v.num(), c.value);
        EXPECT_EQ(rt::STR(v), c.str);
    }
    // 9007199254740993 is 2^53+1, the first integer a double cannot hold. Getting it back exact
    // shows VAL keeps a digit string as an integer.
    rt::Value big = rt::VAL("9007199254740993");
    EXPECT_TRUE(big.numInfo().isInt);
    EXPECT_EQ(big.toInt(), 9007199254740993LL);
}

// Rounds half away from zero and gives the decimal answer even where the binary value lies just
// below the half: 2.675 gives 2.68. Negative decimals round to tens or hundreds: 1250 at -2 gives
// 1300 and 1234.5 gives 1200.
TEST(Round, HalfAwayFromZeroAndDecimalSafe) {
    struct Case {
        rt::Value n;
        int dec;
        double expected;
    };
    const Case cases[] = {
        {computed(0.57 * 100), 0, 57}, {computed(2.675), 2, 2.68},    {computed(0.285), 2, 0.29},
        {computed(-2.5), 0, -3},       {computed(1.005), 2, 1.01},    {computed(1.0049), 2, 1.0},
        {rt::Value(1234), -2, 1200},   {rt::Value(1250), -2, 1300},   {rt::Value(-1250), -2, -1300},
        {computed(1234.5), -2, 1200},  {computed(0.333333), 2, 0.33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::STR(c.n, 20, 6));
        EXPECT_DOUBLE_EQ(rt::ROUND(c.n, c.dec).num(), c.expected);
    }
    // The ratio the progress gauge rounds gives the same percent either way.
    rt::Value ratio = rt::ROUND(computed(4.0 / 7.0), 2);  // 0.57
    // INT truncates, and 0.57*100 as a double is just under 57. So the 57 here shows the value was
    // first rounded by ROUND.
    EXPECT_EQ(rt::INT(computed(ratio.num() * 100)).toInt(), 57);
    // The rounded value keeps the decimals asked for: 2.0 at 2 prints as "2.00" in 13 columns.
    EXPECT_EQ(rt::STR(rt::ROUND(computed(2.0), 2)), "         2.00");
}

// INT truncates toward zero, so -3.7 gives -3, and keeps integers above 2^53 exact. MIN also
// compares dates by their julian day.
TEST(IntAbsMaxMinMod, Basics) {
    EXPECT_EQ(rt::INT(computed(-3.7)).toInt(), -3);
    EXPECT_EQ(rt::INT(rt::Value::integer(9007199254740993LL)).toInt(), 9007199254740993LL);
    EXPECT_EQ(rt::ABS(rt::Value(-4)).toInt(), 4);
    EXPECT_DOUBLE_EQ(rt::ABS(computed(-4.25)).num(), 4.25);
    EXPECT_EQ(rt::MAX(rt::Value(3), rt::Value(7.5)).num(), 7.5);
    EXPECT_EQ(rt::MIN(rt::Value(rt::Date{10}), rt::Value(rt::Date{5})).date().julian, 5);

    struct ModCase {
        rt::Value a, b;
        double expected;
    };
    // The result takes the divisor's sign, unlike C's %: -1 mod 3 is 2 and 5 mod -3 is -1.
    const ModCase mods[] = {
        {rt::Value(7), rt::Value(3), 1},
        {rt::Value(-1), rt::Value(3), 2},
        {rt::Value(5), rt::Value(-3), -1},
        {computed(5.5), rt::Value(2), 1.5},
    };
    for (const auto& m : mods) EXPECT_DOUBLE_EQ(rt::MOD(m.a, m.b).num(), m.expected);
}

TEST(NumberErrors, WrongKindsAndZeroDivisor) {
    std::vector<rt::Error> seen;
    // Records each error and returns Default, after which the calls go on: STR of a string yields
    // "" and MOD by zero yields 0.
    auto previous = rt::setErrorHandler([&](rt::Error& e) {
        seen.push_back(e);
        return rt::ErrorAction::Default;
    });
    EXPECT_EQ(rt::STR(rt::Value("x")), "");
    EXPECT_EQ(rt::MOD(rt::Value(5), rt::Value(0)).toInt(), 0);
    rt::MAX(rt::Value(1), rt::Value("a"));
    // Restores the earlier handler before any ASSERT can end the test early and leave this one
    // installed.
    rt::setErrorHandler(previous);
    // One error per call, in call order; the operation field names the function that raised it.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].genCode, rt::gencode::Arg);
    EXPECT_EQ(seen[0].operation, "STR");
    EXPECT_EQ(seen[1].genCode, rt::gencode::ZeroDiv);
    EXPECT_EQ(seen[2].operation, "MAX");
}

}  // namespace
