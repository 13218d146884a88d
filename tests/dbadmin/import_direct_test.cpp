// The bytes the import stores straight from the server's text are those the
// general way stores: the cell read as the driver reads it, checked as the
// import checks it, and written as the DBF driver writes it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dbadmin/import_copy.h"
#include "dbadmin/import_direct.h"
#include "runtime/dbf_field.h"
#include "sqldriver/sqlfieldconv.h"

namespace rvz {
namespace {

FieldInfo cell(char type, int len, int dec, int sqlType) {
    FieldInfo f;
    f.type = type;
    f.len = len;
    f.dec = dec;
    f.sqlType = sqlType;
    f.pos = 1;
    return f;
}

// The general way: nullopt when the import refuses the value (it does not
// fit) or the DBF driver does not store it.
std::optional<std::string> general(const FieldInfo& c, const rt::FieldInfo& target, std::string_view text, bool null) {
    CellConversion how;
    const rt::Value v = null ? emptyCell(c, how) : convertCell(c, text.data(), text.size(), how);
    if (!valueFitsDbfField(v, target.type, target.len, target.dec)) return std::nullopt;
    rt::dbf::Field f;
    f.name = "F";
    f.type = target.type;
    f.len = target.len;
    f.dec = target.dec;
    std::string bytes(static_cast<std::size_t>(target.len), '?');
    if (rt::dbf::encodeField(f, v, bytes.data()) != rt::dbf::PutResult::Ok) return std::nullopt;
    return bytes;
}

void expectSameBytes(const FieldInfo& c, const rt::FieldInfo& target, std::string_view text, bool null = false) {
    const DirectField d(c, target);
    std::string direct;
    const bool stored = d.bytes(text, null, direct);
    // Written in place (a record's image), the same bytes; nothing at all
    // when the cell takes the general way.
    std::string room(static_cast<std::size_t>(target.len), '#');
    EXPECT_EQ(d.write(text, null, room.data()), stored) << "\"" << text << "\"";
    EXPECT_EQ(room, stored ? direct : std::string(room.size(), '#')) << "\"" << text << "\"";
    if (!stored) return;  // the general way decides: nothing to compare
    const std::optional<std::string> g = general(c, target, text, null);
    ASSERT_TRUE(g.has_value()) << "stored straight, refused the general way: \"" << text << "\" into " << target.type
                               << "(" << target.len << "," << target.dec << ")";
    EXPECT_EQ(direct, *g) << "\"" << text << "\" into " << target.type << "(" << target.len << "," << target.dec << ")";
}

TEST(ImportDirect, CharactersDatesAndNumbersAreStoredAsTheGeneralWayStoresThem) {
    const FieldInfo text = cell('C', 10, 0, 1);
    for (const char* t : {"", "a", "abc       ", "exactly 10", "longer than ten", "  lead", "Concei\xE7\xE3o", "a\tb"})
        for (int len : {3, 10, 12}) expectSameBytes(text, {"F", 'C', len, 0}, t);
    expectSameBytes(text, {"F", 'C', 10, 0}, "", true);

    const FieldInfo date = cell('D', 8, 0, 9);
    for (const char* t : {"2024-01-05", "0099-12-31", "9999-12-31", "2024-02-30", "2024-13-01", "2023-02-29",
                          "2024-02-29", "20240105", "2024-1-5", "x", "2024-01-05 BC"})
        expectSameBytes(date, {"F", 'D', 8, 0}, t);
    expectSameBytes(date, {"F", 'D', 8, 0}, "", true);

    const FieldInfo number = cell('N', 12, 2, 2);
    for (const char* t : {"0",       "-0",  "0.00",        "-0.00",          "152.13",
                          "-152.13", "1.5", "1.50",        "1.505",          "0.5",
                          "-0.5",    ".5",  "99999999.99", "999999999.99",   "1e5",
                          "NaN",     "+1",  "007",         "12345678901234", "123456789012.34",
                          "-",       ".",   "1.",          "12.3456"})
        for (const rt::FieldInfo& target :
             {rt::FieldInfo{"F", 'N', 12, 2}, rt::FieldInfo{"F", 'N', 4, 1}, rt::FieldInfo{"F", 'N', 3, 2},
              rt::FieldInfo{"F", 'N', 10, 0}, rt::FieldInfo{"F", 'N', 20, 15}})
            expectSameBytes(number, target, t);
    expectSameBytes(number, {"F", 'N', 12, 2}, "", true);
    expectSameBytes(cell('N', 15, 0, 2), {"F", 'N', 15, 0}, "123456789012345");

    // The usual cells are the ones stored straight.
    std::string out;
    EXPECT_TRUE(DirectField(text, {"F", 'C', 10, 0}).bytes("abc", false, out));
    EXPECT_TRUE(DirectField(date, {"F", 'D', 8, 0}).bytes("2024-01-05", false, out));
    EXPECT_TRUE(DirectField(number, {"F", 'N', 12, 2}).bytes("-152.1", false, out));
    EXPECT_EQ(out, "     -152.10");
    EXPECT_FALSE(DirectField(cell('M', 10, 0, -1), {"F", 'M', 10, 0}).bytes("memo", false, out));
    // Numbers of any length and in exponent form are stored digit for digit
    // (the general way would pass them through a double), or not at all.
    const FieldInfo wide = cell('N', 30, 10, 2);
    EXPECT_TRUE(DirectField(wide, {"F", 'N', 20, 2}).bytes("12345678901234567.25", false, out));
    EXPECT_EQ(out, "12345678901234567.25");
    EXPECT_TRUE(DirectField(wide, {"F", 'N', 10, 0}).bytes("1.234567e+06", false, out));
    EXPECT_EQ(out, "   1234567");
    EXPECT_FALSE(DirectField(wide, {"F", 'N', 20, 15}).bytes("1.5e-16", false, out));
    // A text longer than its column, or a date other than YYYY-MM-DD, is
    // never cut into the field: the general way tells it.
    EXPECT_FALSE(DirectField(cell('C', 4, 0, 1), {"F", 'C', 4, 0}).bytes("$1,234.56", false, out));
    EXPECT_FALSE(DirectField(date, {"F", 'D', 8, 0}).bytes("0044-03-15 BC", false, out));
    EXPECT_TRUE(DirectField(date, {"F", 'D', 8, 0}).bytes("0000-00-00", false, out));
    EXPECT_EQ(out, "        ");

    // Numbers of every size and decimals, as a server writes them.
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        const int dec = static_cast<int>(random() % 5);
        const int len = dec + 2 + static_cast<int>(random() % 12);
        std::string digits = std::to_string(random() % 10000000000000ULL);
        digits.resize(std::min<std::size_t>(digits.size(), static_cast<std::size_t>(random() % 14 + 1)));
        const int scale = static_cast<int>(random() % 6);
        std::string t = digits;
        if (scale > 0) {
            while (static_cast<int>(t.size()) <= scale) t.insert(0, "0");
            t.insert(t.size() - static_cast<std::size_t>(scale), ".");
        }
        if (random() % 3 == 0) t.insert(0, "-");
        expectSameBytes(cell('N', 15, scale, 2), {"F", 'N', len, dec}, t);
    }
}

}  // namespace
}  // namespace rvz
