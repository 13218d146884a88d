// Identifiers and literals for each server: exact forms, and hostile texts
// decoded back the way each server reads its literals.
#include <gtest/gtest.h>

#include <optional>

#include "runtime/error.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"

namespace rvz {
namespace {

using namespace std::string_literals;

// Builds a runtime date from a calendar day through sqltext::julian, so the date cases below read
// as year, month and day.
rt::Date date(int y, int m, int d) { return rt::Date{sqltext::julian(y, m, d)}; }

// How the servers read the literals we build.  Each decoder answers the
// text the server would store, or nullopt when the literal is malformed or
// anything follows its closing quote (which is how an injection shows).
std::optional<std::string> readPgPlain(const std::string& lit) {
    // The literal must open with a quote and hold at least two characters, so "'" alone or "abc"
    // gives nullopt.
    if (lit.size() < 2 || lit[0] != '\'') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < lit.size(); ++i) {
        if (lit[i] == '\'') {
            // A doubled quote stands for one stored quote, and the index skips the second so it is
            // not taken as the close; "'O''Brien'" decodes to O'Brien.
            if (i + 1 < lit.size() && lit[i + 1] == '\'') {
                out += '\'';
                ++i;
                continue;
            }
            // The first lone quote ends the literal, and text is answered only if that quote is
            // the last character: "'a'; x" gives nullopt.
            return i + 1 == lit.size() ? std::optional(out) : std::nullopt;
        }
        out += lit[i];  // standard-conforming: a backslash is just a character
    }
    // Running off the end without a closing quote means the literal was never terminated.
    return std::nullopt;
}

std::optional<std::string> readPgEscape(const std::string& lit) {
    // An escape literal opens with E and a quote, so "E''" at three characters is the shortest one
    // accepted.
    if (lit.size() < 3 || lit[0] != 'E' || lit[1] != '\'') return std::nullopt;
    std::string out;
    for (std::size_t i = 2; i < lit.size(); ++i) {
        char c = lit[i];
        // Inside E'' a backslash makes the next character stand for itself, so "E'a\'b'" decodes
        // to a'b.
        if (c == '\\') {
            // A backslash as the last character has nothing to escape, which makes the literal
            // malformed.
            if (i + 1 >= lit.size()) return std::nullopt;
            char n = lit[++i];
            if (n == '\\' || n == '\'') out += n;
            else return std::nullopt;  // we never write other escapes
        } else if (c == '\'') {
            if (i + 1 < lit.size() && lit[i + 1] == '\'') {
                out += '\'';
                ++i;
                continue;
            }
            // Same closing rule as the plain reader: anything after the lone closing quote makes
            // the literal a failure.
            return i + 1 == lit.size() ? std::optional(out) : std::nullopt;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

std::optional<std::string> readMySql(const std::string& lit) {
    if (lit.size() < 2 || lit[0] != '\'') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < lit.size(); ++i) {
        char c = lit[i];
        if (c == '\\') {
            if (i + 1 >= lit.size()) return std::nullopt;
            char n = lit[++i];
            switch (n) {
                // The \0 escape gives back a NUL byte, which is why the MySQL checks below compare
                // against text with its NUL kept.
                case '0': out += '\0'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 'Z': out += '\x1a'; break;
                default: out += n;
            }
        } else if (c == '\'') {
            if (i + 1 < lit.size() && lit[i + 1] == '\'') {
                out += '\'';
                ++i;
                continue;
            }
            return i + 1 == lit.size() ? std::optional(out) : std::nullopt;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

// The PostgreSQL checks expect the builders to drop NUL bytes, so their expected text is passed
// through here; "nul\0inside" becomes "nulinside".
std::string withoutNul(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return s;
}

// A backslash at the end could swallow a closing quote under backslash escaping, and the s suffix
// keeps the bytes after the embedded NUL in that entry.
const std::vector<std::string> kHostile = {
    "O'Brien",
    "back\\slash",
    "trailing\\",
    "\\'",
    "'; DROP TABLE m610_dbf; --",
    "\"double\"",
    "nul\0inside"s,
    "cr\r\nlf",
    "eof\x1a",
    "Latin-1 \xe7\xe3o \xc9\xfa",
    "trailing blanks   ",
    "''",
};

TEST(SqlQuote, HostileTextsSurviveEveryLiteralBuilder) {
    for (const std::string& text : kHostile) {
        SCOPED_TRACE(::testing::PrintToString(text));
        // The value-based builders trim trailing blanks, so "trailing blanks   " is expected back
        // without its blanks, while SR_ESCAPESTRING works on the raw string and is compared with
        // the untrimmed text.
        std::string stored = sqltext::rtrim(text);
        rt::Value v(text);

        // Each PostgreSQL builder is read with the decoder of the form it writes:
        // SR_SQLQUOTEDSTRING is expected to give an E'' literal, and SR_SUBQUOTED with 'C' a plain
        // one.
        EXPECT_EQ(readPgEscape(SR_SQLQUOTEDSTRING(v, sysid::PostgreSQL)), withoutNul(stored));
        EXPECT_EQ(readPgPlain(SR_SUBQUOTED('C', v, sysid::PostgreSQL)), withoutNul(stored));
        // SR_ESCAPESTRING returns only the inner text, so the test wraps it in E'' quotes before
        // decoding.
        EXPECT_EQ(readPgEscape("E'" + SR_ESCAPESTRING(text, sysid::PostgreSQL) + "'"), withoutNul(text));
        for (int id : {sysid::MySQL, sysid::MariaDB}) {
            EXPECT_EQ(readMySql(SR_SQLQUOTEDSTRING(v, id)), stored);
            EXPECT_EQ(readMySql(SR_SUBQUOTED('C', v, id)), stored);
            // A memo value under 'M' must go through the same escaping as a character value.
            EXPECT_EQ(readMySql(SR_SUBQUOTED('M', rt::Value::memo(text), id)), stored);
            // For these two servers a NUL survives, so the decoded text must equal the input byte
            // for byte.
            EXPECT_EQ(readMySql("'" + SR_ESCAPESTRING(text, id) + "'"), text);
            EXPECT_EQ(readMySql(SR_CDBVALUE(v, id)), stored);
        }
    }
}

TEST(SqlQuote, ExactForms) {
    struct Case {
        std::string got, want;
    };
    // Empty character values and dates with no day come out as NULL, unless the third argument is
    // true, which gives "' '". The 1800 date given with 15 is expected as '1850-01-01'.
    const Case cases[] = {
        {SR_ESCAPESTRING("O'Brien\\x", 13), "O''Brien\\\\x"},
        {SR_ESCAPESTRING("O'Brien\\x", 12), "O\\'Brien\\\\x"},
        {SR_ESCAPESTRING("a'b\0c"s, 1), "a''bc"},
        {SR_ESCAPESTRING("a'b\0c"s, 14), "a''b c"},
        {SR_ESCAPESTRING("", 13), ""},
        {SR_SQLQUOTEDSTRING(rt::Value(""), 13), "NULL"},
        {SR_SQLQUOTEDSTRING(rt::Value(""), 13, true), "' '"},
        {SR_SQLQUOTEDSTRING(rt::Value("abc  "), 13), "E'abc'"},
        {SR_SQLQUOTEDSTRING(rt::Value("abc  "), 12), "'abc'"},
        {SR_SQLQUOTEDSTRING(rt::Value(date(2024, 1, 31)), 12), "str_to_date( '20240131', '%Y%m%d' )"},
        {SR_SQLQUOTEDSTRING(rt::Value(date(2024, 1, 31)), 13), "'20240131'"},
        {SR_SQLQUOTEDSTRING(rt::Value(date(2024, 1, 31)), 1), "TO_DATE('20240131','YYYYMMDD')"},
        {SR_SQLQUOTEDSTRING(rt::Value(date(2024, 1, 31)), 11), "'2024-01-31'"},
        {SR_SQLQUOTEDSTRING(rt::Value(date(2024, 1, 31)), 14), "'2024/01/31'"},
        {SR_SQLQUOTEDSTRING(rt::Value(date(1800, 5, 1)), 15), "{d '1850-01-01'}"},
        {SR_SQLQUOTEDSTRING(rt::Value(rt::Date{}), 13), "NULL"},
        {SR_SQLQUOTEDSTRING(rt::Value(true), 13), "true"},
        {SR_SQLQUOTEDSTRING(rt::Value(true), 12), "1"},
        {SR_SQLQUOTEDSTRING(rt::Value(true), 10), "'t'"},
        {SR_SQLQUOTEDSTRING(rt::arr({1, "a"}), 12), "1, 'a'"},
        {SR_SQLQUOTEDSTRING(rt::Value(), 13), "NULL"},
        {SR_SUBQUOTED('D', rt::Value(date(2024, 1, 31)), 12), "'20240131'"},
        {SR_SUBQUOTED('D', rt::Value(date(2024, 1, 31)), 13), "'20240131'"},
        {SR_SUBQUOTED('L', rt::Value(false), 13), "false"},
        {SR_SUBQUOTED('T', rt::Value(rt::Timestamp{sqltext::julian(2024, 1, 31), (13 * 3600 + 45 * 60 + 10) * 1000}),
                      13),
         "'2024-01-31 13:45:10'"},
        {SR_SUBQUOTED('T', rt::Value(rt::Timestamp{sqltext::julian(2024, 1, 31), 0}), 1),
         " TIMESTAMP '2024-01-31 00:00:00'"},
        {SR_SUBQUOTED('T', rt::Value(rt::Timestamp{}), 13), "NULL"},
        {SR_SUBQUOTED('C', rt::Value("it's"), 1), "'it'||CHR(39)||'s'"},
        {SR_SUBQUOTED('C', rt::Value("it's"), 3), "'it''s'"},
        // MySQL keeps the quote (escaped) rather than dropping it.
        {SR_SUBQUOTED('C', rt::Value("it's"), 12), "'it\\'s'"},
        {SR_DBQUALIFY("MyTable", 13), "\"mytable\""},
        {SR_DBQUALIFY("MyTable", 12), "`mytable`"},
        {SR_DBQUALIFY("MyTable", 1), "\"MYTABLE\""},
        {SR_DBQUALIFY("MyTable", 10), "mytable"},
        {SR_DBQUALIFY("My]Table", 3), "[My]]Table]"},
        {SR_DBQUALIFY("a\"b", 13), "\"a\"\"b\""},
        {SR_DBQUALIFY("a`b", 19), "`a``b`"},
        {SR_DBQUALIFY("MyTable", 25), "\"MyTable\""},
        {SR_STRTOHEX("\x01\xff"
                     "A"),
         "01FF41"},
        {SR_HEXTOSTR("01ff41"),
         "\x01\xff"
         "A"},
    };
    // EXPECT_EQ does not stop the loop, so every case is reported even after one fails.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SqlQuote, NumbersAreExactAndNeverStarred) {
    struct Case {
        rt::Value v;
        std::string want;
    };
    // 2.5 declared with 2 decimals gives "2.50", 1e20 is written as all 21 of its digits, and
    // negative zero is written without its sign.
    const Case cases[] = {
        {rt::Value(123456789012345LL), "123456789012345"},
        {rt::Value(-42), "-42"},
        {rt::Value::number(1234567.891, 12, 3), "1234567.891"},
        {rt::Value::number(2.5, 3, 2), "2.50"},
        {rt::Value::number(1e20, 5, 0), "100000000000000000000"},
        {rt::Value(0.1), "0.1"},
        {rt::Value::number(-0.0, 5, 2), "0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SR_SUBQUOTED('N', c.v, 13), c.want);
        // Zero is skipped for SR_SQLQUOTEDSTRING because, without the third argument, it counts
        // zero as empty and writes NULL, as the two lines after the loop check.
        if (c.v.num() != 0) {
            EXPECT_EQ(SR_SQLQUOTEDSTRING(c.v, 12), c.want);
        }
    }
    EXPECT_EQ(SR_SQLQUOTEDSTRING(rt::Value(0), 12), "NULL");  // an empty value
    EXPECT_EQ(SR_SQLQUOTEDSTRING(rt::Value(0), 12, true), "0");
}

TEST(SqlQuote, WrongKindsRaiseArgumentErrors) {
    // rt::protect runs the lambda and hands back the error it raised, if any. ASSERT_TRUE stops
    // the test before a missing error would be dereferenced.
    auto err = rt::protect([] { SR_DBQUALIFY(rt::Value(5), 13); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::Arg);
    EXPECT_EQ(err->subCode, 1102);
    err = rt::protect([] { SR_ESCAPESTRING(rt::Value(5), rt::Value(13)); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->subCode, 3012);
    EXPECT_EQ(err->operation, "SR_ESCAPESTRING");
}

// SR_VAL2CHARQ trims text and names nil, arrays, hashes and logicals. SR_UCHARTOVAL pads a
// character value to the given length, reads "T" and "y" as true, and reads "N" and "" as false.
TEST(SqlQuote, TextConversions) {
    EXPECT_EQ(SR_VAL2CHARQ(rt::Value("  a  ")), "a");
    EXPECT_EQ(SR_VAL2CHARQ(rt::Value::number(3.5, 10, 2)), "3.50");
    EXPECT_EQ(SR_VAL2CHARQ(rt::Value()), "NIL");
    EXPECT_EQ(SR_VAL2CHARQ(rt::arr({})), "{Array}");
    EXPECT_EQ(SR_VAL2CHARQ(rt::Value::hash()), "{Object}");
    EXPECT_EQ(SR_VAL2CHARQ(rt::Value(true)), ".T.");
    // Width 5 with 1 decimal right-aligns 7 as "  7.0".
    EXPECT_EQ(SR_VAL2CHAR(rt::Value::integer(7), 5, 1), "  7.0");
    EXPECT_EQ(SR_UCHARTOVAL("ab", 'C', 4).str(), "ab  ");
    EXPECT_TRUE(SR_UCHARTOVAL("T", 'L').logical());
    EXPECT_TRUE(SR_UCHARTOVAL("y", 'L').logical());
    EXPECT_FALSE(SR_UCHARTOVAL("N", 'L').logical());
    EXPECT_FALSE(SR_UCHARTOVAL("", 'L').logical());
    EXPECT_EQ(SR_UCHARTOVAL("12.5", 'N').num(), 12.5);
    EXPECT_EQ(SR_BLANKVAR('C', 3, 0).str(), "   ");
    EXPECT_EQ(SR_BLANKVAR('N', 10, 2).numInfo().dec, 2);
    EXPECT_TRUE(SR_BLANKVAR('D', 8, 0).date().empty());
    EXPECT_EQ(SR_TEXTTONUM("123.456", 12, 2).numInfo().dec, 2);
}

}  // namespace
}  // namespace rvz
