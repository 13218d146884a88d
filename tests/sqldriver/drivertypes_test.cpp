// Column descriptions of the two database drivers and the conversion of
// result text into values, without a server.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstring>

#include "runtime/datefuncs.h"
#include "sqldriver/sqlfieldconv.h"
#include "sqldriver/sqlmy.h"
#include "sqldriver/sqlmy_session.h"
#include "sqldriver/sqlpgs.h"
#include "sqldriver/sqlpgs_session.h"

namespace rvz {
namespace {

struct TypeCase {
    const char* what;
    std::optional<FieldInfo> got;
    char type;
    int len;
    int dec;
    int code;
};

void expectDescribed(const TypeCase& c) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.got.has_value());
    EXPECT_EQ(c.got->type, c.type);
    EXPECT_EQ(c.got->len, c.len);
    EXPECT_EQ(c.got->dec, c.dec);
    EXPECT_EQ(c.got->sqlType, c.code);
}

TEST(PgsTypeMap, DescribesTheSuitesColumnTypes) {
    const TypeCase cases[] = {
        {"bool", pgsDescribeType("b", 16, -1, 1, false), 'L', 1, 0, -7},
        {"varchar(40)", pgsDescribeType("v", 1043, 44, -1, true), 'C', 40, 0, 1},
        {"char(10)", pgsDescribeType("c", 1042, 14, -1, false), 'C', 10, 0, 1},
        // Unbounded varchar: a memo, never a negative width.
        {"varchar", pgsDescribeType("v", 1043, -1, -1, true), 'M', 10, 0, -1},
        {"int8", pgsDescribeType("i", 20, -1, 8, false), 'N', 20, 0, 2},
        {"int2", pgsDescribeType("i", 21, -1, 2, false), 'N', 6, 0, 2},
        {"int4", pgsDescribeType("i", 23, -1, 4, false), 'N', 11, 0, 2},
        {"text", pgsDescribeType("t", 25, -1, -1, false), 'M', 10, 0, -1},
        {"float8", pgsDescribeType("f", 701, -1, 8, false), 'N', 18, 6, 2},
        {"numeric(12,2)", pgsDescribeType("n", 1700, (12 << 16) + 2 + 4, -1, true), 'N', 12, 2, 2},
        {"numeric(15,0)", pgsDescribeType("n", 1700, (15 << 16) + 4, -1, false), 'N', 15, 0, 2},
        {"numeric", pgsDescribeType("n", 1700, -1, -1, true), 'N', 18, 6, 2},
        {"literal", pgsDescribeType("l", 705, -1, -2, false, 3), 'C', 3, 0, 1},
        {"date", pgsDescribeType("d", 1082, -1, 4, false), 'D', 8, 0, 9},
        {"timestamp", pgsDescribeType("t", 1114, -1, 8, false), 'T', 8, 0, -40},
        {"time", pgsDescribeType("t", 1083, -1, 8, true), 'T', 4, 0, 10},
        // Types of a fixed size in bytes: as wide as their longest text
        // ("-$92,233,720,368,547,758.08", "08:00:2b:01:02:03",
        // "23:59:59.999999-15:59:59", 63 characters of a name).
        {"money", pgsDescribeType("m", 790, -1, 8, true), 'C', 32, 0, 1},
        {"macaddr", pgsDescribeType("m", 829, -1, 6, true), 'C', 17, 0, 1},
        {"timetz", pgsDescribeType("t", 1266, -1, 12, true), 'C', 24, 0, 1},
        {"timetz(3)", pgsDescribeType("t", 1266, 3, 12, true), 'C', 24, 0, 1},
        {"name", pgsDescribeType("n", 19, -1, 64, true), 'C', 63, 0, 1},
        {"\"char\"", pgsDescribeType("c", 18, -1, 1, true), 'C', 4, 0, 1},
        {"inet", pgsDescribeType("i", 869, -1, -1, true), 'M', 10, 0, -1},
        {"bytea", pgsDescribeType("b", 17, -1, -1, true), 'M', 10, 0, -1},
    };
    for (const auto& c : cases) expectDescribed(c);
    EXPECT_TRUE(pgsDescribeType("n", 1700, -1, -1, true)->scaleFree);
    EXPECT_FALSE(pgsDescribeType("n", 1700, (12 << 16) + 2 + 4, -1, true)->scaleFree);
    EXPECT_TRUE(pgsDescribeType("f", 700, -1, 4, true)->single);
    EXPECT_FALSE(pgsDescribeType("o", 26, -1, 4, true).has_value()) << "oid is not a table column type";
    EXPECT_FALSE(pgsDescribeType("p", 600, -1, 16, false).has_value()) << "point is unknown";
    EXPECT_EQ(pgsDescribeType("my_col", 16, -1, 1, false)->name, "MY_COL");
}

// The lengths and decimals below are what MariaDB reports for each column
// (its display length: sign and point included for a DECIMAL).
std::optional<FieldInfo> my(int type, unsigned long length, unsigned decimals, bool unsignedNumber = false) {
    return mysDescribeType("c", type, length, decimals, false, unsignedNumber);
}

TEST(MysTypeMap, DescribesTheSuitesColumnTypes) {
    const TypeCase cases[] = {
        // Every tinyint is a logical: the suite's plain TINYINT shows as
        // tinyint(4), the driver's own as tinyint(1).
        {"tinyint(1)", my(MYSQL_TYPE_TINY, 1, 0), 'L', 1, 0, -7},
        {"tinyint", my(MYSQL_TYPE_TINY, 4, 0), 'L', 1, 0, -7},
        {"tinyint unsigned", my(MYSQL_TYPE_TINY, 3, 0, true), 'L', 1, 0, -7},
        // Integers by their declared width, at most the widest value's.
        {"smallint", my(MYSQL_TYPE_SHORT, 6, 0), 'N', 6, 0, 2},
        {"smallint(3)", my(MYSQL_TYPE_SHORT, 3, 0), 'N', 3, 0, 2},
        {"int(11)", my(MYSQL_TYPE_LONG, 11, 0), 'N', 11, 0, 2},
        {"int unsigned", my(MYSQL_TYPE_LONG, 10, 0, true), 'N', 10, 0, 2},
        {"mediumint", my(MYSQL_TYPE_INT24, 9, 0), 'N', 8, 0, 2},
        {"bigint", my(MYSQL_TYPE_LONGLONG, 20, 0), 'N', 20, 0, 2},
        {"bigint(15)", my(MYSQL_TYPE_LONGLONG, 15, 0), 'N', 15, 0, 2},
        // A DECIMAL by its precision and scale, as PostgreSQL's numeric.
        {"decimal(12,2)", my(MYSQL_TYPE_NEWDECIMAL, 14, 2), 'N', 12, 2, 2},
        {"decimal(15,0)", my(MYSQL_TYPE_NEWDECIMAL, 16, 0), 'N', 15, 0, 2},
        {"decimal(12,2) unsigned", my(MYSQL_TYPE_NEWDECIMAL, 13, 2, true), 'N', 12, 2, 2},
        {"decimal(10,0) unsigned", my(MYSQL_TYPE_NEWDECIMAL, 10, 0, true), 'N', 10, 0, 2},
        {"decimal(1,0)", my(MYSQL_TYPE_NEWDECIMAL, 2, 0), 'N', 1, 0, 2},
        {"decimal(2,2)", my(MYSQL_TYPE_NEWDECIMAL, 4, 2), 'N', 2, 2, 2},
        {"decimal(3,3) unsigned", my(MYSQL_TYPE_NEWDECIMAL, 4, 3, true), 'N', 3, 3, 2},
        {"decimal(65,38)", my(MYSQL_TYPE_NEWDECIMAL, 67, 38), 'N', 65, 38, 2},  // a fixed scale, not a double's
        {"double(12,2)", my(MYSQL_TYPE_DOUBLE, 12, 2), 'N', 12, 2, 2},
        {"double", my(MYSQL_TYPE_DOUBLE, 22, 31), 'N', 18, 6, 2},
        {"float(7,3)", my(MYSQL_TYPE_FLOAT, 7, 3), 'N', 7, 3, 2},
        {"datetime", my(MYSQL_TYPE_DATETIME, 19, 0), 'T', 8, 0, -40},
        {"date", my(MYSQL_TYPE_DATE, 10, 0), 'D', 8, 0, 9},
        {"time", my(MYSQL_TYPE_TIME, 10, 0), 'T', 4, 0, 10},
        {"mediumblob", my(MYSQL_TYPE_BLOB, 16777215, 0), 'M', 10, 0, -1},
        {"char(10)", my(MYSQL_TYPE_STRING, 10, 0), 'C', 10, 0, 1},
        {"varchar(300)", my(MYSQL_TYPE_VAR_STRING, 300, 0), 'C', 300, 0, 1},
    };
    for (const auto& c : cases) expectDescribed(c);
    EXPECT_FALSE(my(MYSQL_TYPE_NEWDECIMAL, 14, 2)->floating);
    EXPECT_TRUE(my(MYSQL_TYPE_DOUBLE, 12, 2)->floating);
    EXPECT_FALSE(my(MYSQL_TYPE_YEAR, 4, 0).has_value());
    EXPECT_FALSE(my(MYSQL_TYPE_BIT, 1, 0).has_value());
    EXPECT_FALSE(mysDescribeType("c", MYSQL_TYPE_STRING, 10, 0, true, false)->nullable);
    EXPECT_TRUE(mysDescribeType("c", MYSQL_TYPE_STRING, 10, 0, false, false)->nullable);
}

FieldInfo field(char type, int len, int dec, int code) {
    FieldInfo f;
    f.type = type;
    f.len = len;
    f.dec = dec;
    f.sqlType = code;
    return f;
}

rt::Value cell(const FieldInfo& f, const char* text, bool logicalIsNumber = false) {
    CellConversion how;
    how.logicalIsNumber = logicalIsNumber;
    return convertCell(f, text, text ? std::strlen(text) : 0, how);
}

TEST(CellConversion, NullReadsAsTheEmptyValueOfTheType) {
    EXPECT_EQ(cell(field('C', 5, 0, 1), nullptr).str(), "     ");
    rt::Value n = cell(field('N', 12, 2, 2), nullptr);
    EXPECT_EQ(n.num(), 0.0);
    EXPECT_EQ(n.numInfo().width, 12);
    EXPECT_EQ(n.numInfo().dec, 2);
    EXPECT_FALSE(cell(field('L', 1, 0, -7), nullptr).logical());
    EXPECT_TRUE(cell(field('L', 1, 0, -7), nullptr).isLogical());
    EXPECT_TRUE(cell(field('D', 8, 0, 9), nullptr).date().empty());
    EXPECT_TRUE(cell(field('D', 8, 0, 9), nullptr).isDate());
    EXPECT_TRUE(cell(field('T', 8, 0, -40), nullptr).timestamp().empty());
    rt::Value m = cell(field('M', 10, 0, -1), nullptr);
    EXPECT_TRUE(m.isMemo());
    EXPECT_EQ(m.str(), "");
}

TEST(CellConversion, ConvertsTextByColumn) {
    EXPECT_EQ(cell(field('C', 5, 0, 1), "ab").str(), "ab   ");
    EXPECT_EQ(cell(field('C', 3, 0, 1), "abcdef").str(), "abc");
    EXPECT_TRUE(cell(field('L', 1, 0, -7), "t").logical());
    EXPECT_FALSE(cell(field('L', 1, 0, -7), "f").logical());
    EXPECT_EQ(cell(field('D', 8, 0, 9), "2024-02-29").date(), rt::dateFromYMD(2024, 2, 29));
    EXPECT_TRUE(cell(field('D', 8, 0, 9), "0000-00-00").date().empty());
    rt::Timestamp ts = cell(field('T', 8, 0, -40), "2023-12-31 23:59:58.250").timestamp();
    EXPECT_EQ(ts.julian, rt::dateFromYMD(2023, 12, 31).julian);
    EXPECT_EQ(ts.millis, ((23 * 60 + 59) * 60 + 58) * 1000 + 250);
    rt::Timestamp tz = cell(field('T', 8, 0, -40), "2023-01-02 03:04:05+00").timestamp();
    EXPECT_EQ(tz.millis, ((3 * 60 + 4) * 60 + 5) * 1000);
    rt::Timestamp t = cell(field('T', 4, 0, 10), "10:20:30").timestamp();
    EXPECT_EQ(t.julian, 0);
    EXPECT_EQ(t.millis, ((10 * 60 + 20) * 60 + 30) * 1000);
    rt::Value memo = cell(field('M', 10, 0, -1), "line1\r\nline2");
    EXPECT_TRUE(memo.isMemo());
    EXPECT_EQ(memo.str(), "line1\r\nline2");
    // "!#SERIAL#!" alone is too short to be a serialised value.
    EXPECT_EQ(cell(field('M', 10, 0, -1), "!#SERIAL#!").str(), "!#SERIAL#!");
}

// A T field holds milliseconds: the server's microseconds are rounded half
// away from zero, a rounding past the day's last millisecond going on to the
// next day (but past 9999-12-31); a time of day alone keeps 23:59:59.999
// rather than reach 24:00:00; a time outside one day is no time of day.
TEST(CellConversion, TimesRoundToMillisecondsAndStayWithinADay) {
    struct Case {
        const char* text;
        int code;
        int day;  // days after 2023-12-31 (-1: day 0, a time of day; -2: empty)
        int ms;
    } cases[] = {
        {"2023-12-31 10:00:05.999999", -40, 0, 36006000},
        {"2023-12-31 10:00:05.0014", -40, 0, 36005001},
        {"2023-12-31 10:00:05.0015", -40, 0, 36005002},
        {"2023-12-31 23:59:59.9996", -40, 1, 0},
        {"2023-12-31 23:59:59.9994+05", -40, 0, 86399999},
        {"12:34:56.7895", 10, -1, 45296790},
        {"23:59:59.9994", 10, -1, 86399999},
        {"23:59:59.9996", 10, -1, 86399999},
        {"24:00:00", 10, -2, 0},
        {"838:59:59.000000", 10, -2, 0},
        {"-01:00:00", 10, -2, 0},
        {"9:05:00", 10, -1, 32700000},
    };
    const int base = rt::dateFromYMD(2023, 12, 31).julian;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const rt::Timestamp t = cell(field('T', c.code == 10 ? 4 : 8, 0, c.code), c.text).timestamp();
        if (c.day == -2) {
            EXPECT_TRUE(t.empty());
            continue;
        }
        EXPECT_EQ(t.julian, c.day == -1 ? 0 : base + c.day);
        EXPECT_EQ(t.millis, c.ms);
    }
    // But on the last day of the years the export takes, whose next day is
    // in the year 10000: there the value keeps its last millisecond.
    for (const char* text : {"9999-12-31 23:59:59.9996", "9999-12-31 23:59:59.999999", "9999-12-31 23:59:59.9995+00"}) {
        SCOPED_TRACE(text);
        const rt::Timestamp t = cell(field('T', 8, 0, -40), text).timestamp();
        EXPECT_EQ(t.julian, rt::dateFromYMD(9999, 12, 31).julian);
        EXPECT_EQ(t.millis, 86399999);
    }
}

// A bytea's text stands for its bytes: the hex form and the older escape
// form; a text of neither form is kept as it is.
TEST(CellConversion, ByteaReadsAsItsBytes) {
    FieldInfo b = field('M', 10, 0, -1);
    b.hexBytes = true;
    EXPECT_EQ(cell(b, "\\x00ff41").str(), std::string("\0\xFF"
                                                      "A",
                                                      3));
    EXPECT_EQ(cell(b, "\\x").str(), "");
    EXPECT_EQ(cell(b, "a\\\\b\\001\\377").str(), "a\\b\x01\xFF");
    EXPECT_EQ(cell(b, "\\x0").str(), "\\x0");
    EXPECT_EQ(cell(field('M', 10, 0, -1), "\\x00ff41").str(), "\\x00ff41") << "a text column stays text";
}

// A MySQL/MariaDB logical is a tinyint: true wherever it is not zero, as
// the server's own tests of truth and xBase programs take a number.
TEST(CellConversion, TinyintLogicalIsTrueWhereverItIsNotZero) {
    const struct {
        const char* text;
        bool truth;
    } cases[] = {{"1", true}, {"0", false}, {"2", true}, {"-1", true}, {"127", true}, {"-128", true}, {"10", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const rt::Value v = cell(field('L', 1, 0, -7), c.text, true);
        ASSERT_TRUE(v.isLogical());
        EXPECT_EQ(v.logical(), c.truth);
    }
    EXPECT_FALSE(cell(field('L', 1, 0, -7), nullptr, true).logical()) << "NULL";
}

TEST(CellConversion, IntegersStayExact) {
    struct {
        const char* text;
        int len;
        int dec;
        std::int64_t exact;
    } cases[] = {
        {"9223372036854775807", 20, 0, INT64_MAX},
        {"-9007199254740993", 20, 0, -9007199254740993LL},  // not representable as a double
        {"123456789012345", 15, 0, 123456789012345LL},
        {"900719925474099.000", 15, 0, 900719925474099LL},  // numeric(15,0) seen with a scale
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        rt::Value v = numericCell(c.text, c.len, c.dec);
        ASSERT_TRUE(v.numInfo().isInt);
        EXPECT_EQ(v.numInfo().i, c.exact);
        EXPECT_EQ(v.numInfo().width, c.len);
    }
    rt::Value d = numericCell("1234.56", 12, 2);
    EXPECT_DOUBLE_EQ(d.num(), 1234.56);
    EXPECT_EQ(d.numInfo().dec, 2);
    EXPECT_DOUBLE_EQ(numericCell("-0.5", 18, 6).num(), -0.5);
}

TEST(ServerVersions, CompareAsNumbers) {
    EXPECT_FALSE(pgsVersionSupported(70201));
    EXPECT_TRUE(pgsVersionSupported(70300));
    EXPECT_TRUE(pgsVersionSupported(160001));
    EXPECT_FALSE(pgsVersionSupported(0)) << "no answer from the server";
    EXPECT_FALSE(mysVersionSupported(40104, false));
    EXPECT_TRUE(mysVersionSupported(40104, true));
    EXPECT_TRUE(mysVersionSupported(40105, false));
    EXPECT_TRUE(mysVersionSupported(101106, false)) << "MariaDB 10.11 is newer than 4.1";
}

}  // namespace
}  // namespace rvz
