// Numbers written as text for statements and bulk loads: a double is its 15
// significant digits (what it holds for certain) rounded half away from
// zero to the decimals asked, never its further binary digits; the short
// way for the usual numbers of a table gives the very digits of the
// general conversion; integers and the digits a number was read with are
// written whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "runtime/decimal.h"
#include "sqldriver/sqltext.h"

namespace rvz {
namespace {

// The double's "%.14e" digits, placed and rounded by hand.
std::string reference(double d, int dec) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(d));
    std::string digits(1, buf[0]);
    digits += std::string(buf + 2, 14);
    const int point = std::atoi(std::strchr(buf, 'e') + 1) + 1;
    std::string intPart, frac;
    if (point <= 0) intPart = "0", frac = std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (point >= 15) intPart = digits + std::string(static_cast<std::size_t>(point - 15), '0');
    else
        intPart = digits.substr(0, static_cast<std::size_t>(point)),
        frac = digits.substr(static_cast<std::size_t>(point));
    const bool up = static_cast<int>(frac.size()) > dec && frac[static_cast<std::size_t>(dec)] >= '5';
    frac.resize(static_cast<std::size_t>(dec), '0');
    std::string all = intPart + frac;
    for (std::size_t i = all.size(); up && i-- > 0;) {
        if (all[i] != '9') {
            ++all[i];
            break;
        }
        all[i] = '0';
        if (i == 0) all.insert(all.begin(), '1');
    }
    intPart = all.substr(0, all.size() - frac.size());
    frac = all.substr(all.size() - frac.size());
    intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size() - 1));
    const bool zero = all.find_first_not_of('0') == std::string::npos;
    return (d < 0 && !zero ? "-" : "") + intPart + (dec > 0 ? "." + frac : "");
}

rt::Number doubleOf(double d, int dec = 0) {
    rt::Number n;
    n.isInt = false;
    n.d = d;
    n.dec = static_cast<std::int16_t>(dec);
    return n;
}

std::string digitsOf(double d, int dec) { return sqltext::digits(doubleOf(d), dec); }

TEST(SqlTextNumbers, DigitsOfADoubleAreItsFifteenRoundedHalfAwayFromZero) {
    // Short decimals in wide columns, halves of the last decimal, values
    // a double cannot hold exactly, the edges of the short way, zeros with
    // a sign, and doubles past 10^15 and below 10^-15.
    const struct {
        double d;
        int dec;
        std::string text;
    } named[] = {
        {-321987.45, 11, "-321987.45000000000"},
        {123456.1, 11, "123456.10000000000"},
        {7654321.3, 11, "7654321.30000000000"},
        {123456789.1, 9, "123456789.100000000"},
        {0.1, 18, "0.100000000000000000"},
        {2.675, 2, "2.68"},
        {1.005, 2, "1.01"},
        {-0.001, 2, "0.00"},
        {-0.0, 3, "0.000"},
        {0.1 + 0.2, 17, "0.30000000000000000"},
        {1e300, 0, "1" + std::string(300, '0')},
        {1.5e-31, 32, "0.00000000000000000000000000000015"},
    };
    for (const auto& c : named) EXPECT_EQ(digitsOf(c.d, c.dec), c.text) << c.d << " with " << c.dec;

    const double cases[] = {0.0,
                            -0.0,
                            0.1,
                            0.125,
                            2.675,
                            1.005,
                            -1.005,
                            152.13,
                            -152.13,
                            99999999.99,
                            0.5,
                            -0.5,
                            1.5,
                            2.5,
                            1e14 + 0.5,
                            999999999999999.9,
                            2251799813685247.0,
                            2251799813685248.0,
                            4503599627370497.5,
                            1e15,
                            -1e15,
                            1e-7,
                            -1e-7,
                            123456.789012345,
                            0.045,
                            5e-324,
                            1e22,
                            123456789012345678.0};
    for (double d : cases)
        for (int dec = 0; dec <= 20; ++dec) EXPECT_EQ(digitsOf(d, dec), reference(d, dec)) << d << " with " << dec;

    // Numbers of a table: a whole count of hundredths (or of any decimals),
    // read from text, and doubles of any kind.
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 200000; ++i) {
        const int dec = static_cast<int>(random() % 19);
        const double scale = std::pow(10.0, dec % 10);
        const std::int64_t units = static_cast<std::int64_t>(random() % 100000000000000ULL) - 50000000000000LL;
        const double table = static_cast<double>(units) / scale;
        ASSERT_EQ(digitsOf(table, dec), reference(table, dec)) << table << " with " << dec;
        const double nearby = std::nextafter(table, random() % 2 ? 1e300 : -1e300);
        ASSERT_EQ(digitsOf(nearby, dec), reference(nearby, dec)) << nearby << " with " << dec;
        double any;
        const std::uint64_t bits = random();
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any) && std::fabs(any) < 1e20) {
            ASSERT_EQ(digitsOf(any, dec), reference(any, dec)) << any;
        }
    }
}

TEST(SqlTextNumbers, IntegersAndReadDigitsAreWrittenWhole) {
    rt::Number big;
    big.i = 1234567890123450001;
    EXPECT_EQ(sqltext::digits(big, 20), "1234567890123450001.00000000000000000000");
    EXPECT_EQ(sqltext::numberLiteral(big), "1234567890123450001");

    // A double alone: its 15 digits, as many as they need.
    EXPECT_EQ(sqltext::numberLiteral(doubleOf(0.1 + 0.2)), "0.3");
    EXPECT_EQ(sqltext::numberLiteral(doubleOf(1e-31)), "0.0000000000000000000000000000001");
    EXPECT_EQ(sqltext::numberLiteral(doubleOf(-2.5e20)), "-250000000000000000000");
    EXPECT_EQ(sqltext::numberLiteral(doubleOf(0.1, 18)), "0.100000000000000000");

    // The digits of a text, past a double's and past 38 in all.
    const std::optional<rt::Number> wide = rt::decimalNumber("15000000000000000000000000000000000000", 20, 5);
    ASSERT_TRUE(wide);
    EXPECT_EQ(sqltext::digits(*wide, 5), "15000000000000000000000000000000000000.00000");
    const std::optional<rt::Number> half = rt::decimalNumber("4503599627370496.5", 18, 0);
    ASSERT_TRUE(half);
    EXPECT_EQ(sqltext::digits(*half, 0), "4503599627370497");
}

}  // namespace
}  // namespace rvz
