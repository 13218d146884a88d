/*
 * TRANSFORM is checked against a table of values and picture strings, under fixed settings: two
 * decimals and a month-first date format with century. Each case is traced by its picture, so a
 * failure names it. A picture is an optional "@" function part, a space, and a template. The cases
 * cover text, numbers with and without a template, logicals, dates and nil.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/datefuncs.h"
#include "runtime/settings.h"
#include "runtime/transform.h"

namespace {

TEST(Transform, Pictures) {
    rt::SettingsGuard guard;
    rt::settings().decimals = 2;
    rt::settings().dateFormat = "mm/dd/yyyy";
    rt::settings().century = true;
    const rt::Date date = rt::dateFromYMD(2022, 11, 10);
    struct Case {
        rt::Value value;
        const char* picture;
        const char* expected;
    };
    // Without "@R", a template literal takes the place of the byte under it. For "12345678" with
    // "99.999", the '.' replaces '3', giving "12.456". A number too wide for its template, sign
    // included, turns every digit position into '*'.
    const Case cases[] = {
        // text
        {"abc", "@!", "ABC"},
        {"abcdef", "@! XX", "AB"},
        {"12345678", "@R 99.999-999", "12.345-678"},  // literals inserted
        {"12345678", "99.999", "12.456"},             // without R a literal takes a byte's place
        {"ab", "XXXX", "ab  "},
        {"abc", "!XX", "Abc"},
        {"abcdef", "@S3", "abc"},
        // numbers with a template
        {1234.5, "999,999.99", "  1,234.50"},
        {5, "999,999.99", "      5.00"},
        {-5, "999.99", " -5.00"},
        {0.5, "9.99", "0.50"},
        {0.5, ".99", ".50"},
        {2.675, "9.99", "2.68"},
        {-123, "999", "***"},  // no room for the sign
        {1234567, "999,999.99", "*******.**"},
        {1234.5, "@E 999,999.99", "  1.234,50"},
        {0, "@Z 999.99", "      "},
        {0.001, "@Z 999.99", "      "},  // zero as shown
        {5, "@B 999", "5  "},
        {-5, "@X 999", "  5 DB"},
        {5, "@C 999", "  5 CR"},
        {5, "@L 9999", "0005"},
        {-5, "@L 99999", "-0005"},
        {5, "@ 99999", "    5"},  // the form's "@ " + mask
        {1234, "$9,999", "$1,234"},
        {12, "***,***", "*****12"},
        {rt::Value::integer(123456789012345LL), "999999999999999", "123456789012345"},
        // numbers without a template
        {1234.5, "@E", "      1234,50"},
        {rt::Value(7), "", "         7"},
        // other kinds
        {true, "Y", "Y"},
        {false, "", "F"},
        {date, "", "11/10/2022"},
        {date, "@E", "10/11/2022"},
        {date, "@D", "11/10/2022"},
        {rt::Value(), "@!", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("picture '") + c.picture + "'");
        EXPECT_EQ(rt::TRANSFORM(c.value, c.picture), c.expected);
    }
}

// "@(" puts a negative number in parentheses within the template width, so -5 in "999" becomes "
// (5)". A positive number is shown as the plain template would show it.
TEST(Transform, NegativeInParentheses) {
    std::string s = rt::TRANSFORM(-5, "@( 999");
    EXPECT_EQ(s, " (5)");
    EXPECT_EQ(rt::TRANSFORM(5, "@( 999"), "  5");
}

}  // namespace
