/*
 * Exercises the runtime's comparison operators on Values: text under the EXACT setting, numbers,
 * dates, timestamps, logicals, NIL and arrays, and the argument errors raised when the kinds do
 * not match. Each text case runs under its own SettingsGuard, so the EXACT change stays inside the
 * case. The error test installs a collecting handler and puts the previous one back before it
 * checks what was collected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/compare.h"
#include "runtime/error.h"
#include "runtime/settings.h"

namespace {

TEST(Compare, TextUnderExactOffAndOn) {
    struct Case {
        bool exact;
        const char* a;
        const char* b;
        bool eq;       // =
        bool exactEq;  // ==
        int order;     // compare(): -1, 0, 1
    };
    const Case cases[] = {
        // EXACT off: the right operand's length decides "=".
        {false, "ABC", "AB", true, false, 0},
        {false, "AB", "ABC", false, false, -1},
        {false, "AB ", "AB", true, false, 0},
        {false, "AB", "AB ", false, false, -1},
        {false, "AB", "", true, false, 0},
        {false, "", "AB", false, false, -1},
        {false, "", "", true, true, 0},
        {false, "ABD", "ABC", false, false, 1},
        {false, "ab", "AB", false, false, 1},
        {false, "\xE9", "z", false, false, 1},  // bytes above 127 sort after ASCII
        // EXACT on: trailing blanks do not count, lengths otherwise do.
        {true, "ABC", "AB", false, false, 1},
        {true, "AB ", "AB", true, false, 0},
        {true, "AB", "AB  ", true, false, 0},
        {true, "AB", "", false, false, 1},
        {true, "", "  ", true, false, 0},
        {true, "AB", "ABC", false, false, -1},
    };
    // lessThan and greaterEqual must agree with compare(). With EXACT off, "ABC" against "AB"
    // orders 0, so neither operand is less.
    for (const auto& c : cases) {
        rt::SettingsGuard guard;
        rt::settings().exact = c.exact;
        SCOPED_TRACE(std::string(c.exact ? "exact " : "") + "'" + c.a + "' vs '" + c.b + "'");
        EXPECT_EQ(rt::equals(c.a, c.b), c.eq);
        EXPECT_EQ(rt::notEquals(c.a, c.b), !c.eq);
        // == keeps trailing blanks in both modes: "AB " against "AB" passes = but never ==.
        EXPECT_EQ(rt::exactEquals(c.a, c.b), c.exactEq);
        EXPECT_EQ(rt::compare(c.a, c.b), c.order);
        EXPECT_EQ(rt::lessThan(c.a, c.b), c.order < 0);
        EXPECT_EQ(rt::greaterEqual(c.a, c.b), c.order >= 0);
    }
}

TEST(Compare, MemoAndCharacterAreTheSameText) {
    EXPECT_TRUE(rt::exactEquals(rt::Value::memo("abc"), rt::Value("abc")));
}

TEST(Compare, OtherKinds) {
    const rt::Value big1 = rt::Value::integer(9007199254740993LL);  // 2^53 + 1
    const rt::Value big2 = rt::Value::integer(9007199254740992LL);
    // 2^53 + 1 and 2^53 round to the same double, so these two differ only when integers are
    // compared as integers.
    EXPECT_FALSE(rt::equals(big1, big2));
    EXPECT_TRUE(rt::greaterThan(big1, big2));
    EXPECT_TRUE(rt::equals(rt::Value(1), rt::Value(1.0)));
    EXPECT_TRUE(rt::lessThan(rt::Value(-0.5), rt::Value(0)));
    EXPECT_TRUE(rt::lessThan(rt::Value(rt::Date{2451545}), rt::Value(rt::Date{2451546})));
    EXPECT_TRUE(rt::lessThan(rt::Value(rt::Date{}), rt::Value(rt::Date{1})));  // empty date first
    EXPECT_TRUE(rt::lessThan(rt::Value(false), rt::Value(true)));
    // A date against a timestamp compares the days only.
    EXPECT_TRUE(rt::equals(rt::Value(rt::Date{2451545}), rt::Value(rt::Timestamp{2451545, 5000})));
    EXPECT_TRUE(rt::lessThan(rt::Value(rt::Timestamp{2451545, 0}), rt::Value(rt::Timestamp{2451545, 1})));
    EXPECT_TRUE(rt::equals(rt::Value(), rt::Value()));
    rt::Value a = rt::arr({1});
    EXPECT_TRUE(rt::exactEquals(a, a));
    // == holds between arrays only when both sides are the same array; two arrays with equal
    // elements are not ==.
    EXPECT_FALSE(rt::exactEquals(a, rt::arr({1})));
}

TEST(Compare, MismatchedKindsRaiseTheArgumentErrorNamingTheOperator) {
    std::vector<rt::Error> seen;
    auto previous = rt::setErrorHandler([&](rt::Error& e) {
        seen.push_back(e);
        return rt::ErrorAction::Default;
    });
    // NIL against anything is plainly unequal, without an error.
    EXPECT_FALSE(rt::equals(rt::Value(), rt::Value("x")));
    EXPECT_FALSE(rt::exactEquals(rt::Value(0), rt::Value()));
    EXPECT_TRUE(seen.empty());

    // Each of these four calls raises, and because the handler answers Default the operator yields
    // false. NIL >= 1 raises even though NIL = "x" did not.
    EXPECT_FALSE(rt::equals(rt::Value("1"), rt::Value(1)));
    EXPECT_FALSE(rt::lessThan(rt::Value("a"), rt::Value(rt::Date{1})));
    EXPECT_FALSE(rt::greaterEqual(rt::Value(), rt::Value(1)));
    EXPECT_FALSE(rt::equals(rt::arr({}), rt::arr({})));
    rt::setErrorHandler(previous);

    struct Expect {
        int subCode;
        const char* op;
    };
    // The sub-codes follow the order of the four calls above, and each error names its operator.
    const Expect expected[] = {{1071, "="}, {1073, "<"}, {1076, ">="}, {1071, "="}};
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].genCode, rt::gencode::Arg);
        EXPECT_EQ(seen[i].subCode, expected[i].subCode);
        EXPECT_EQ(seen[i].operation, expected[i].op);
        // Both operands travel with the error.
        EXPECT_EQ(seen[i].args.size(), 2u);
    }
}

}  // namespace
