// Serialised values in text columns and the XML form of arrays.
#include <gtest/gtest.h>

#include <functional>

#include "sqldriver/sqlquote.h"
#include "sqldriver/sqlserial.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

using namespace std::string_literals;

// Deep equality of kind, content, and the width/decimals numbers carry.
bool same(const rt::Value& a, const rt::Value& b) {
    // Values of different kinds never match. For numbers, the integer flag, width and decimals
    // must match as well as the value, so a round trip that loses a declared width fails.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case rt::Type::Nil: return true;
        case rt::Type::Numeric: {
            const rt::Number &x = a.numInfo(), &y = b.numInfo();
            return x.isInt == y.isInt && x.asDouble() == y.asDouble() && x.width == y.width && x.dec == y.dec;
        }
        case rt::Type::Array:
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same(a.at(i), b.at(i))) return false;
            return true;
        case rt::Type::Hash: {
            // Hash entries are compared pairwise by position, so a hash must come back with its
            // entries in the same order, not just the same keys.
            const auto &x = a.hsh()->entries(), &y = b.hsh()->entries();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!same(x[i].first, y[i].first) || !same(x[i].second, y[i].second)) return false;
            return true;
        }
        // The other kinds fall back to rt::Value::identical.
        default: return a.identical(b);
    }
}

// One string key and one numeric key with a nested array value, so both the kinds of keys and the
// nesting must survive.
rt::Value sampleHash() {
    rt::Value h = rt::Value::hash();
    h.hsh()->set(rt::Value("1"), rt::Value("um"));
    h.hsh()->set(rt::Value(2), rt::arr({rt::Value(true)}));
    return h;
}

TEST(SqlSerial, EveryKindRoundTrips) {
    // Among the cases: a string with quotes, a backslash and an embedded NUL; an integer past
    // 2^53, which a double cannot hold; an empty date; a timestamp at 86399999 ms, one millisecond
    // before midnight; and empty and nested arrays.
    const rt::Value values[] = {
        rt::Value(),
        rt::Value("texto com 'aspas' e \\ e \0 nul"s),
        rt::Value::memo("memo\r\nlinhas"),
        rt::Value::integer(-9007199254740993LL, 15),
        rt::Value::number(1234.5678, 12, 4),
        rt::Value(0.1),
        rt::Value(rt::Date{sqltext::julian(2024, 2, 29)}),
        rt::Value(rt::Date{}),
        rt::Value(rt::Timestamp{sqltext::julian(1999, 12, 31), 86399999}),
        rt::Value(true),
        rt::arr({1, "a", rt::arr({rt::arr({}), rt::Value(false)}), rt::Value()}),
        sampleHash(),
    };
    for (const rt::Value& v : values) {
        SCOPED_TRACE(v.typeLetter());
        std::string text = SR_SERIALIZE1(v);
        ASSERT_TRUE(sqltext::startsWith(text, "!#SERIAL#!"));
        // The text opens with the 10-character mark and then a 10-character decimal length that
        // counts everything after those first 20 characters.
        EXPECT_EQ(std::stoul(text.substr(10, 10)), text.size() - 20);
        EXPECT_TRUE(SR_ISSERIALIZED(text));
        EXPECT_TRUE(same(SR_DESERIALIZE(text), v));
    }
    // A block has no stored form: it comes back as nil.
    EXPECT_TRUE(SR_DESERIALIZE(SR_SERIALIZE1(rt::Value(rt::makeBlock([](auto) { return rt::Value(); })))).isNil());
}

// Only checks that a self-containing array can be serialised and comes back as an array. What
// becomes of the inner reference is not checked.
TEST(SqlSerial, SelfContainingArrayStillSerialises) {
    rt::Value a = rt::arr({1});
    a.arr()->push_back(a);
    rt::Value back = SR_DESERIALIZE(SR_SERIALIZE1(a));
    ASSERT_TRUE(back.isArray());
    a.arr()->clear();  // break the cycle so it can be freed
}

TEST(SqlSerial, DamagedTextIsRefusedAndKeptAsText) {
    std::string good = SR_SERIALIZE1(rt::arr({1, "abc"}));
    const std::string damaged[] = {
        "!#SERIAL#!",                                             // exactly the mark: text
        good.substr(0, good.size() - 2),                          // cut short
        good.substr(0, 20) + std::string(good.size() - 20, 'Z'),  // not hex
        "!#SERIAL#!" + sqltext::strInt(4, 10) + "FFFF",           // unknown layout
        "!#SERIAL#!" + sqltext::strInt(999, 10) + "01",           // length beyond the text
        "!#SERIAL#!" + sqltext::strInt(12, 10) + "0141FFFFFFFF",  // array claiming 4G elements
    };
    // Each damaged text must be refused, and SR_TEXTCOLUMNVALUE must then return the column's text
    // unchanged.
    for (const std::string& t : damaged) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(SR_TRYDESERIALIZE(t).has_value());
        rt::Value v = SR_TEXTCOLUMNVALUE(t);
        EXPECT_EQ(v.str(), t);
    }
    // The bare mark, with no length field, does not count as serialised text.
    EXPECT_FALSE(SR_ISSERIALIZED("!#SERIAL#!"));
}

TEST(SqlSerial, SerialisedStringSwitchKeepsTheText) {
    std::string text = SR_SERIALIZE1(rt::arr({1}));
    EXPECT_TRUE(SR_TEXTCOLUMNVALUE(text).isArray());
    // The switch is global, so it is set back to false at the end and later tests see the default
    // again.
    SR_SETSERIALIZEDSTRING(true);
    EXPECT_EQ(SR_TEXTCOLUMNVALUE(text).str(), text);
    SR_SETSERIALIZEDSTRING(false);
}

TEST(SqlSerial, XmlRoundTrip) {
    rt::Value a = rt::arr({rt::Value::integer(12), rt::Value("x <&> \"y\""), rt::Value(true),
                           rt::Value(rt::Date{sqltext::julian(2023, 7, 1)}), rt::arr({rt::Value("in"), rt::arr({3})})});
    std::string xml = SR_ARRAYTOXML(a);
    // The root Array element carries its kind, length, Id 0 and FatherId -1. Elements are numbered
    // from 1 by Pos, so the logical, third in the array, has Pos="3".
    EXPECT_TRUE(sqltext::startsWith(
        xml, "<?xml version=\"1.0\" encoding=\"utf-8\"?><Array Type=\"A\" Len=\"5\" Id=\"0\" FatherId=\"-1\">"));
    EXPECT_TRUE(sqltext::contains(xml, "<Data Type=\"L\" Value=\"T\" Pos=\"3\" Id=\"0\"/>"));
    rt::Value back = SR_FROMXML(xml);
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back.at(0).num(), 12);
    EXPECT_EQ(back.at(1).str(), "x <&> \"y\"");
    EXPECT_TRUE(back.at(2).logical());
    EXPECT_EQ(back.at(3).date().julian, sqltext::julian(2023, 7, 1));
    EXPECT_EQ(back.at(4).at(0).str(), "in");
    EXPECT_EQ(back.at(4).at(1).at(0).num(), 3);
    // Text with no Array element, or a zero-length one, yields an empty array rather than an
    // error.
    EXPECT_EQ(SR_FROMXML("no array here").size(), 0u);
    EXPECT_EQ(SR_FROMXML("<Array Type=\"A\" Len=\"0\" Id=\"0\" FatherId=\"-1\"></Array>").size(), 0u);
}

}  // namespace
}  // namespace rvz
