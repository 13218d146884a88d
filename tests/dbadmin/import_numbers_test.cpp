// Numbers read digit for digit from a server's text and written into DBF
// numeric fields as they stand: any length, exponent forms, never through
// a double; a field without room for every digit is told by a false.
#include <gtest/gtest.h>

#include <string>

#include "dbadmin/import_numbers.h"

namespace rvz {
namespace {

// The field's bytes, or "no" when it has no room (or the text is no number).
std::string written(const char* text, int len, int dec) {
    const std::optional<NumberDigits> n = readNumberDigits(text);
    if (!n) return "not a number";
    std::string out(static_cast<std::size_t>(len), '#');
    return writeNumberDigits(*n, len, dec, out.data()) ? out : "no";
}

TEST(ImportNumbers, DigitsAreWrittenAsTheServerWroteThemOrNotAtAll) {
    struct Case {
        const char* text;
        int len, dec;
        const char* field;
    } cases[] = {
        {"152.13", 8, 2, "  152.13"},
        {"-152.1", 8, 2, " -152.10"},
        {"-0", 4, 0, "   0"},
        {"-0.00", 5, 2, " 0.00"},
        {"0.5", 3, 2, ".50"},  // the leading zero goes where only that makes it fit
        {"-0.5", 3, 2, "no"},
        {"007.50", 5, 1, "  7.5"},
        {"12345678901234567890", 20, 0, "12345678901234567890"},
        {"1234567890123456789.5", 21, 1, "1234567890123456789.5"},
        {"0.000000000000001", 17, 15, "0.000000000000001"},
        {"0.0000000000000001", 20, 15, "no"},  // a 16th decimal
        {"1.005", 5, 2, "no"},                 // never rounded
        // Exponent forms of doubles, read digit for digit.
        {"1.234567e+06", 10, 0, "   1234567"},
        {"1e5", 9, 2, "100000.00"},
        {"1.5e-16", 20, 15, "no"},
        {"2.5E-3", 8, 4, "  0.0025"},
        {"1e+308", 20, 0, "no"},
        {"5e-324", 20, 15, "no"},
        {"1e-99999999999", 20, 15, "no"},
        // No number at all.
        {"NaN", 20, 0, "no"},
        {"-Infinity", 20, 0, "no"},
        {"1.2.3", 8, 2, "not a number"},
        {"", 8, 2, "not a number"},
        {"e5", 8, 2, "not a number"},
        {"1e", 8, 2, "not a number"},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.text, c.len, c.dec), c.field) << c.text;
}

TEST(ImportNumbers, DigitsCountIntegersAndDecimalsWithoutTheirZeros) {
    struct Case {
        const char* text;
        long integers, decimals;
        bool neg;
    } cases[] = {
        {"0.00000000000000001234", 0, 20, false},
        {"-12345678901234567890.12345678901234567890", 20, 19, true},  // its last zero no decimal
        {"1.5e-16", 0, 17, false},
        {"1e+50", 51, 0, false},
        {"100.000", 3, 0, false},
        {"-0.0", 0, 0, false},
    };
    for (const Case& c : cases) {
        const std::optional<NumberDigits> n = readNumberDigits(c.text);
        ASSERT_TRUE(n) << c.text;
        EXPECT_EQ(n->integerDigits(), c.integers) << c.text;
        EXPECT_EQ(n->decimals(), c.decimals) << c.text;
        EXPECT_EQ(n->neg, c.neg) << c.text;
    }
}

}  // namespace
}  // namespace rvz
