/*
 * Checks the runtime value type: the type letter of each kind tested, array sharing between
 * copies, exact large integers, and the hash's case folding and entry order.
 */
#include <gtest/gtest.h>

#include "runtime/value.h"

namespace {

TEST(Value, KindsReportTheirTypeLetter) {
    struct Case {
        rt::Value v;
        char letter;
    };
    const Case cases[] = {
        {rt::Value(), 'U'},
        {rt::Value("abc"), 'C'},
        {rt::Value::memo("long text"), 'M'},
        {rt::Value(12), 'N'},
        {rt::Value(1.5), 'N'},
        {rt::Value(rt::Date{2451545}), 'D'},
        {rt::Value(rt::Timestamp{2451545, 1000}), 'T'},
        {rt::Value(true), 'L'},
        {rt::arr({1, 2}), 'A'},
        {rt::Value::hash(), 'H'},
        {rt::Value(rt::makeBlock([](std::span<const rt::Value>) { return rt::Value(1); })), 'B'},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.typeLetter(), c.letter);
}

// Copying a Value that holds an array shares the array, so a push through b shows in a.
// identical() is true for the copy but false for a separate array with equal contents.
TEST(Value, ArraysAreSharedByReference) {
    rt::Value a = rt::arr({1, "x"});
    rt::Value b = a;
    b.arr()->push_back(rt::Value(true));
    EXPECT_EQ(a.size(), 3u);
    EXPECT_TRUE(a.identical(b));
    EXPECT_FALSE(a.identical(rt::arr({1, "x", true})));
}

// 2^53 + 1 is the first integer a double cannot hold, so toInt gives it back only if the integer
// is kept exactly.
TEST(Value, LargeIntegersStayExact) {
    rt::Value v = rt::Value::integer(9007199254740993LL);  // 2^53 + 1
    EXPECT_EQ(v.toInt(), 9007199254740993LL);
    EXPECT_TRUE(rt::Value::number(123456789012345.0, 15, 0).numInfo().isInt);
}

// With case folding on, "BETA" replaces "Beta". Two entries remain, and the first keeps its place
// but takes the new value 3. A missing key gives nil.
TEST(Value, HashKeepsInsertionOrderAndOptionalCase) {
    rt::Value h = rt::Value::hash(true);
    h.hsh()->set("Beta", 2);
    h.hsh()->set("alpha", 1);
    h.hsh()->set("BETA", 3);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h.hsh()->entries()[0].second.toInt(), 3);
    EXPECT_TRUE(h.hsh()->get("missing").isNil());
}

}  // namespace
