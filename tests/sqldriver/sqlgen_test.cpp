// The SQL code generator: statement -> operation list -> SQL text per
// database, one line per case; parameters, hostile values, and the
// table-name mapping with its callbacks.
#include <gtest/gtest.h>

#include <string>

#include "runtime/error.h"
#include "runtime/names.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlgen.h"
#include "sqldriver/sqlnames.h"
#include "sqldriver/sqlparser.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

// Short names for the system ids used in the case table below.
constexpr int PG = sysid::PostgreSQL, MY = sysid::MySQL, MA = sysid::MariaDB, MS = sysid::MSSQL7, ORA = sysid::Oracle,
              DB2 = sysid::IBMDB2, FB = sysid::Firebird;

rt::Date date(int y, int m, int d) { return rt::Date{sqltext::julian(y, m, d)}; }

// Parses and generates in one step; a parse failure is reported with its position, but generation
// still runs.
std::string gen(const char* sql, const rt::Value& params, int id, bool format = false) {
    SqlParseResult r = parseSql(sql);
    EXPECT_TRUE(r.ok()) << sql << " at " << r.position;
    return SR_SQLCODEGEN(r.operations, params, id, format);
}

TEST(SqlGen, StatementsPerDatabase) {
    const rt::Value none = rt::Value::array();
    struct Case {
        const char* sql;
        rt::Value params;
        int id;
        const char* out;
    };
    // A missing parameter is written as a placeholder that carries its 1-based number in three
    // digits. Names are quoted per server: PostgreSQL lower-cases them in double quotes, MySQL and
    // MariaDB use backticks, MSSQL keeps their case in brackets, and Oracle, DB2 and Firebird
    // upper-case them. LIMIT becomes TOP, FETCH FIRST or FIRST where the server needs it.
    const Case cases[] = {
        {"select * from t where a = ? and b like ?", rt::arr({1, "x%"}), PG,
         R"(SELECT * FROM "t" WHERE "a" = 1 AND "b" LIKE E'x%')"},
        {"select * from t where a = ? and b like ?", none, PG,
         R"(SELECT * FROM "t" WHERE "a" = ##PARAM_001_NOT_SUPPLIED## AND "b" LIKE ##PARAM_002_NOT_SUPPLIED##)"},
        {"select * from t where a = ? and b like ?", rt::arr({1, "x%"}), MY,
         "SELECT * FROM `t` WHERE `a` = 1 AND `b` LIKE 'x%'"},
        {"select * from T order by A limit 10", none, PG, R"(SELECT * FROM "t" ORDER BY "a" ASC LIMIT 10 )"},
        {"select * from T order by A limit 10", none, MA, "SELECT * FROM `t` ORDER BY `a` ASC LIMIT 10 "},
        {"select * from T order by A desc limit 10", none, MS, "SELECT TOP 10 * FROM [T] ORDER BY [A] DESC"},
        {"select * from t order by a limit 10", none, ORA,
         R"(SELECT * FROM "T" ORDER BY "A" ASC NULLS FIRST LIMIT 10 )"},
        {"select * from t limit 5", none, DB2, R"(SELECT * FROM "T" fetch first 5 rows only)"},
        {"select * from t limit 5", none, FB, R"(SELECT FIRST 5 * FROM "T")"},
        {"select a from t where a = 1 limit 1 union all select a from u", none, PG,
         R"(SELECT "a" FROM "t" WHERE "a" = 1 LIMIT 1 UNION ALL SELECT "a" FROM "u")"},
        {"select distinct c.*, count(*) n from m610_dbf c group by c.k", none, PG,
         R"(SELECT DISTINCT "c".*, COUNT(*) AS "n" FROM "m610_dbf" "c" GROUP BY "c"."k")"},
        {"select a.x from t a left join u b on a.id = b.id join w on w.k = a.k", none, MY,
         "SELECT `a`.`x` FROM `t` `a` LEFT OUTER JOIN `u` `b` ON (`a`.`id` = `b`.`id`) JOIN `w` ON (`w`.`k` = "
         "`a`.`k`)"},
        {"select * from t where not (a in (?) or b not in (1, 2)) and c is not null and d is null",
         rt::arr({rt::arr({"x", "y"})}), PG,
         R"(SELECT * FROM "t" WHERE NOT ("a" IN (E'x', E'y') OR "b" NOT IN (1, 2)) AND "c" IS NOT NULL AND "d" IS NULL )"},
        {"select isnull(a, 0), substr(b, 2), trim(c), date() from t", none, PG,
         R"(SELECT COALESCE("a", 0), SUBSTR("b", 2), TRIM("c"), CURRENT_DATE FROM "t")"},
        {"select isnull(a, 0), date() from t", none, MA, "SELECT COALESCE(`a`, 0), CURDATE() FROM `t`"},
        {"select isnull(a, 0), substr(b, 1, 2), trim(c), date() from t", none, MS,
         "SELECT ISNULL([a], 0), SUBSTRING([b], 1, 2), dbo.trim([c]), getdate() FROM [t]"},
        {"select isnull(a, 0) from t lock", none, ORA, R"(SELECT NVL("A", 0) FROM "T")"},
        {"select * from t lock", none, MS, "SELECT * FROM [t] WITH (UPDLOCK)"},
        {"select a || b, abs(c - -1) from t", none, PG, R"(SELECT "a" || "b", ABS("c" - -1) FROM "t")"},
        {"select a || b from t", none, MS, "SELECT [a] + [b] FROM [t]"},
        {"select * from t where a = 1.50 and b = -0.001 and c = 1.5e3", none, PG,
         R"(SELECT * FROM "t" WHERE "a" = 1.50 AND "b" = -0.001 AND "c" = 1500)"},
        {"insert into t (a, b, c) values (?, 'it\\'s', null)", rt::arr({date(2024, 1, 31)}), MY,
         "INSERT INTO `t` (`a`, `b`, `c`) VALUES (str_to_date( '20240131', '%Y%m%d' ), 'it\\'s', NULL)"},
        {"insert into t values (?, ?)", rt::arr({date(2024, 1, 31), true}), PG,
         R"(INSERT INTO "t" VALUES ('20240131', true))"},
        {"update t set a = ?, b = b + 1 where c = ? and d = ?", rt::arr({"x", 0, false}), PG,
         R"(UPDATE "t" SET "a" = E'x', "b" = "b" + 1 WHERE "c" = 0 AND "d" = false)"},
        {"update t set a = ? where c = ?", rt::arr({rt::Value(), ""}), MY,
         "UPDATE `t` SET `a` = NULL WHERE `c` = NULL"},
        {"delete from owner.t x where x.a = ?", rt::arr({"z"}), PG,
         R"(DELETE FROM "owner"."t" "x" WHERE "x"."a" = E'z')"},
        {"select * from t where a = (select max(b) from u)", none, PG,
         R"(SELECT * FROM "t" WHERE "a" = (SELECT MAX("b") FROM "u"))"},
        {"select * from ? where a = ''", rt::arr({"m001_dbf"}), PG, R"(SELECT * FROM "m001_dbf" WHERE "a" = ' ')"},
    };
    // On failure the message shows the statement and the system id.
    for (const Case& k : cases) EXPECT_EQ(gen(k.sql, k.params, k.id), k.out) << k.sql << " on " << k.id;
}

TEST(SqlGen, HostileValuesStayInsideTheirLiterals) {
    const rt::Value hostile = rt::arr({"O'Brien\\x", "a\\'; DROP TABLE t; --"});
    // PostgreSQL doubles quotes in E'' strings, which also keeps the backslashes doubled. MySQL
    // escapes the quote and backslash with a backslash. Either way the text after the "--" stays
    // inside the literal.
    EXPECT_EQ(gen("select * from t where a = ? or a = ?", hostile, PG),
              R"(SELECT * FROM "t" WHERE "a" = E'O''Brien\\x' OR "a" = E'a\\''; DROP TABLE t; --')");
    EXPECT_EQ(gen("select * from t where a = ? or a = ?", hostile, MY),
              R"(SELECT * FROM `t` WHERE `a` = 'O\'Brien\\x' OR `a` = 'a\\\'; DROP TABLE t; --')");
    // Names from parameters and bind variables are quoted as names.
    EXPECT_EQ(gen("select * from ?", rt::arr({"t\"; drop table u; --"}), PG),
              R"(SELECT * FROM "t""; drop table u; --")");
    // A bind variable is read from the declared global and quoted as a value, doubling each of its
    // quotes.
    rt::declareGlobal("V_SQLGEN_TEST", rt::Value("x' OR '1'='1"));
    EXPECT_EQ(gen("select * from t where a = :V_SQLGEN_TEST", rt::Value::array(), PG),
              R"(SELECT * FROM "t" WHERE "a" = E'x'' OR ''1''=''1')");
}

TEST(SqlGen, ParametersFromBlocksAndNotNullForms) {
    // A code block used as a parameter is evaluated, and its result, 42, is written.
    rt::Value block(rt::makeBlock([](std::span<const rt::Value>) { return rt::Value(42); }));
    EXPECT_EQ(gen("select * from t where a = ?", rt::arr({block}), PG), R"(SELECT * FROM "t" WHERE "a" = 42)");
    // Lists built by hand may ask for the not-null forms and names.
    using namespace pcode;
    // COLUMN_PARAM_NOTNULL writes an empty string as ' ' instead of NULL. COLUMN_NAME_PARAM 1
    // takes the column name "B" from the parameters and writes it as "b". Index 2 is missing, so
    // its placeholder is numbered 003.
    rt::Value ops =
        rt::arr({UPDATE, TABLE_NAME, "t", TABLE_NO_ALIAS, COLUMN_NAME, "a", OPERATOR_EQ, COLUMN_PARAM_NOTNULL, 0,
                 COLUMN_LIST_SEPARATOR, COLUMN_NAME_PARAM, 1, OPERATOR_EQ, COLUMN_PARAM_NOTNULL, 2});
    EXPECT_EQ(SR_SQLCODEGEN(ops, rt::arr({"", "B"}), PG, false),
              R"(UPDATE "t" SET "a" = ' ', "b" = ##PARAM_003_NOT_NULL_NOT_SUPPLIED##)");
}

TEST(SqlGen, FormatPutsClausesOnLines) {
    // Each clause starts on a new line, and the clauses of a nested query are indented by two more
    // spaces.
    EXPECT_EQ(gen("select a from t where a in (select b from u where c = 1) order by a", rt::Value::array(), PG, true),
              "SELECT \"a\"\nFROM \"t\"\nWHERE \"a\" IN (SELECT \"b\"\n  FROM \"u\"\n  WHERE \"c\" = 1)\nORDER BY "
              "\"a\" ASC");
}

TEST(SqlGen, MalformedListsWriteWhatTheyCan) {
    using namespace pcode;
    // Values where codes belong, a missing operand, an unclosed bracket:
    // nothing crashes, nothing unquoted appears.
    EXPECT_EQ(SR_SQLCODEGEN(rt::arr({SELECT, "x; drop", SELECT_ITEM_ASTERISK, SELECT_FROM, TABLE_NAME}),
                            rt::Value::array(), PG, false),
              R"(SELECT * FROM "")");
    // The unclosed bracket is closed. A list that is not an array yields an empty string.
    EXPECT_EQ(SR_SQLCODEGEN(rt::arr({START_EXPR, COLUMN_NAME, "a"}), rt::Value(), MY, false), "(`a`)");
    EXPECT_EQ(SR_SQLCODEGEN(rt::Value("text"), rt::Value(), MY, false), "");
}

TEST(SqlGen, CodeNamesAndOperators) {
    // Known codes are given their names, while an unknown number and a non-number come back
    // unchanged.
    EXPECT_EQ(SR_PCODEDESCR(rt::Value(1008)).str(), "SQL_PCODE_OPERATOR_EQ");
    EXPECT_EQ(SR_PCODEDESCR(rt::Value(0)).str(), "SQL_PCODE_SELECT");
    EXPECT_EQ(SR_PCODEDESCR(rt::Value(999)).toInt(), 999);
    EXPECT_EQ(SR_PCODEDESCR(rt::Value("x")).str(), "x");
    // 1004 and 1005 count as comparisons and as null tests, while 1008 is a comparison but not a
    // null test.
    for (int c : {1004, 1005, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1020}) EXPECT_TRUE(SR_ISCOMPAROP(c)) << c;
    for (int c : {1002, 1003, 1006, 1015, 1019}) EXPECT_FALSE(SR_ISCOMPAROP(c)) << c;
    EXPECT_TRUE(SR_ISCOMPARNULLOP(1005));
    EXPECT_FALSE(SR_ISCOMPARNULLOP(1008));
    EXPECT_EQ(SR_COMPAROPTEXT(1020), " NOT LIKE ");
    EXPECT_EQ(SR_COMPAROPTEXT(1004), " IS NULL ");
}

TEST(SqlNames, TableAndIndexAttributes) {
    __SR_STARTSQL();
    struct Case {
        const char* file;
        const char* name;
    };
    // The extension joins the name with an underscore and the result is upper-cased; index files
    // (.ntx) drop the extension. Path separators become underscores, and a long result keeps its
    // last 30 characters: "LDER_NAME_OF_FILES_ABC_DEF_DBF" is exactly 30.
    const Case cases[] = {
        {"m001.dbf", "M001_DBF"},
        {"M001.DBF", "M001_DBF"},
        {"m001.ntx", "M001"},
        {"\\\\server\\share\\abc.def.dbf", "__SERVER_SHARE_ABC_DEF_DBF"},
        {"/very/long/folder/name/of/files/abc.def.dbf", "LDER_NAME_OF_FILES_ABC_DEF_DBF"},
    };
    for (const Case& k : cases) {
        rt::Value info = SR_TABLEATTR(k.file, PG);
        ASSERT_EQ(info.size(), 15u);
        EXPECT_EQ(info.at(0).str(), k.name) << k.file;
        EXPECT_LE(info.at(0).str().size(), 30u);
        EXPECT_EQ(sqlTableName(k.file), k.name) << k.file;
    }
    rt::Value t = SR_TABLEATTR("m001.dbf", PG);
    EXPECT_EQ(t.at(3).toInt(), 2);
    EXPECT_TRUE(t.at(7).logical() && t.at(8).logical() && t.at(9).logical() && !t.at(10).logical());
    // The quoted name for PostgreSQL is in lower case.
    EXPECT_EQ(t.at(14).str(), "\"m001_dbf\"");
    rt::Value i = SR_INDEXATTR("m001_x.cdx", MY);
    ASSERT_EQ(i.size(), 13u);
    EXPECT_EQ(i.at(0).str(), "M001_X");
    EXPECT_FALSE(i.at(5).logical());
}

TEST(SqlNames, InstalledCallbacksReachTheCatalogue) {
    __SR_STARTSQL();
    // A value that is not a block is refused, and the default stays installed.
    EXPECT_FALSE(SR_SETTABLEINFOBLOCK(rt::Value("not a block")));
    EXPECT_TRUE(SR_GETTABLEINFOBLOCK().isBlock());
    rt::Value mine(rt::makeBlock(
        [](std::span<const rt::Value> a) { return rt::arr({rt::Value("X_" + sqltext::upper(a[0].str()))}); }));
    EXPECT_TRUE(SR_SETTABLEINFOBLOCK(mine));
    // The installed block's first element becomes the table name, while index names do not pass
    // through it. __SR_STARTSQL puts the default back.
    EXPECT_EQ(sqlTableName("abc"), "X_ABC");
    EXPECT_EQ(sqlIndexName("abc.ntx"), "ABC");
    __SR_STARTSQL();
    EXPECT_EQ(sqlTableName("abc.dbf"), "ABC_DBF");

    rt::Value next = SR_GETNEXTRECORDBLOCK();
    // Each evaluation of the next-record block yields the number after the last one.
    std::int64_t a = next.eval().toInt(), b = next.eval().toInt();
    EXPECT_EQ(b, a + 1);
    EXPECT_FALSE(SR_SETNEXTRECORDBLOCK(rt::Value(1)));
}

TEST(SqlNames, SolveFilters) {
    std::vector<std::string> out;
    // Returns the earlier setting, which is restored at the end.
    bool previous = SR_EVALFILTERS(false);
    EXPECT_TRUE(
        SR_SOLVEFILTERS(out, rt::arr({"m001_dbf", rt::arr({"<ALIAS>.C001 = 'x'", "<ALIAS>.C002 > 1"})}), {}, PG));
    ASSERT_EQ(out.size(), 2u);
    // <ALIAS> becomes the quoted table name, or the alias when one is given, and each result is
    // appended to out.
    EXPECT_EQ(out[0], "\"m001_dbf\".C001 = 'x'");
    EXPECT_TRUE(SR_SOLVEFILTERS(out, rt::arr({"m001_dbf", rt::arr({"<ALIAS>.C003 = 2"})}), "A", PG));
    EXPECT_EQ(out.back(), "A.C003 = 2");
    // A table without a filter list, or a value that is not an array, gives false.
    EXPECT_FALSE(SR_SOLVEFILTERS(out, rt::arr({"m001_dbf"}), {}, PG));
    EXPECT_FALSE(SR_SOLVEFILTERS(out, rt::Value("m001_dbf"), {}, PG));
    SR_EVALFILTERS(previous);
}

TEST(SqlGen, ParseErrorObject) {
    rt::Error seen;
    // The error gets code 20000 plus the given number (3 gives 20003) and goes to the handler. The
    // handler's answer is returned, and the two values become the error's arguments.
    rt::ErrorAction answer =
        SR_SQLPARSEERROR(rt::Value("select"), rt::Value(7), "bad", 3, "SR_SQLPARSE", [&](rt::Error& e) {
            seen = e;
            return rt::ErrorAction::Retry;
        });
    EXPECT_EQ(answer, rt::ErrorAction::Retry);
    EXPECT_EQ(seen.genCode, 20003);
    EXPECT_EQ(seen.subSystem, "SQLCodGen");
    EXPECT_EQ(seen.description, "bad");
    EXPECT_EQ(seen.operation, "SR_SQLPARSE");
    EXPECT_TRUE(seen.canRetry);
    EXPECT_FALSE(seen.canDefault);
    ASSERT_EQ(seen.args.size(), 2u);
    SR_SQLPARSEERROR(rt::Value("x"), rt::Value(), "SQLPARSER Error", 0, "", [&](rt::Error& e) {
        seen = e;
        return rt::ErrorAction::Default;
    });
    // Here, with the second value nil and number 0, no arguments are attached and the code is
    // plain 20000.
    EXPECT_TRUE(seen.args.empty());
    EXPECT_EQ(seen.genCode, 20000);
}

}  // namespace
}  // namespace rvz
