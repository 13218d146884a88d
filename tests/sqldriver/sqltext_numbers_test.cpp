// Numbers written as text for statements and bulk loads: the short way for
// the usual numbers of a table gives the very digits of the general
// conversion (the double's exact value rounded to the decimals asked).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "sqldriver/sqltext.h"

namespace rvz {
namespace {

// The general conversion, as the text of a number has always been made.
std::string reference(double d, int dec) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, dec);
    std::string s(buf, r.ptr);
    if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string digitsOf(double d, int dec) {
    rt::Number n;
    n.isInt = false;
    n.d = d;
    return sqltext::digits(n, dec);
}

TEST(SqlTextNumbers, DigitsAreThoseOfTheGeneralConversion) {
    // Halves and near-halves of the last decimal, values a double cannot
    // hold exactly, the edges of the short way, zeros with a sign.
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
                            5e-324};
    for (double d : cases)
        for (int dec = 0; dec <= 10; ++dec) EXPECT_EQ(digitsOf(d, dec), reference(d, dec)) << d << " with " << dec;

    // Numbers of a table: a whole count of hundredths (or of any decimals),
    // read from text, and doubles of any kind.
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 200000; ++i) {
        const int dec = static_cast<int>(random() % 10);
        const double scale = std::pow(10.0, dec);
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

}  // namespace
}  // namespace rvz
