// Statement texts of the SQL helpers: conditions of the SELECT builder,
// quoting and misuse of the DELETE builder, the highest-value statement, and
// the names the builders accept.
#include <gtest/gtest.h>

#include <vector>

#include "common/console_fixture.h"
#include "dbaccess/sql_helpers.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

// Collects raised errors so a test can count them; the handler it replaces comes back in TearDown.
class SqlHelpersText : public testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e);
            return rt::ErrorAction::Default;
        });
    }
    void TearDown() override {
        rt::setErrorHandler(previous_);
        ConsoleTest::TearDown();
    }
    rt::ErrorHandler previous_;
    std::vector<rt::Error> errors_;
};

TEST_F(SqlHelpersText, SelectConditions) {
    struct Case {
        std::vector<FiltroSql> filtros;
        const char* tabela;
        const char* esperado;
    };
    // The expected texts show the filter fields in this order: column, type letter, operator,
    // parenthesis, connector and a prefix such as NOT. Values never enter the text, because each
    // condition gets a "?" placeholder. The operator is upper-cased, and IN wraps its placeholder
    // in parentheses. When the table text already holds a WHERE, the first filter's connector
    // joins the condition to it instead.
    const Case cases[] = {
        {{}, "m001_dbf", "SELECT * FROM m001_dbf"},
        {{{"C01", "S", "=", "", "", ""}}, "m001_dbf", "SELECT * FROM m001_dbf WHERE   C01 = ? "},
        {{{"C01", "S", "=", "(", "", ""}, {"C02", "N", ">=", ")", "OR", "NOT"}},
         "m001_dbf",
         "SELECT * FROM m001_dbf WHERE   (C01 = ?  OR   NOT C02 >= ? )"},
        {{{"C01", "S", "in", "", "", ""}}, "m001_dbf", "SELECT * FROM m001_dbf WHERE   C01 IN ( ? ) "},
        {{{"C01", "S", "like", "", "AND", ""}},
         "m001_dbf a WHERE a.C09 = 1",
         "SELECT * FROM m001_dbf a WHERE a.C09 = 1 AND   C01 LIKE ? "},
    };
    for (const auto& c : cases) EXPECT_EQ(montarSelect("*", c.tabela, c.filtros, "", "", ""), c.esperado) << c.tabela;
    // The order, group and limit arguments are appended in that order.
    EXPECT_EQ(montarSelect("C01", "m001_dbf", {}, "C01", "C02", "5"),
              "SELECT C01 FROM m001_dbf ORDER BY C01 GROUP BY C02 LIMIT 5");
    EXPECT_TRUE(errors_.empty());
}

TEST_F(SqlHelpersText, SelectRefusesNamesAndOperatorsThatAreNotPlain) {
    // A semicolon, extra text in the operator, and a comment mark are each refused.
    const std::vector<std::vector<FiltroSql>> ruins = {
        {{"C01; DROP TABLE x", "S", "=", "", "", ""}},
        {{"C01", "S", "= 1 OR 1 =", "", "", ""}},
        {{"C01--", "S", "=", "", "", ""}},
    };
    for (const auto& f : ruins) {
        errors_.clear();
        // A refused filter gives an empty text and exactly one raised error.
        EXPECT_EQ(montarSelect("*", "m001_dbf", f, "", "", ""), "");
        EXPECT_EQ(errors_.size(), 1u);
    }
}

TEST_F(SqlHelpersText, UnknownParenthesesAreIgnoredAfterTheAlert) {
    testing::ScreenAtKeyWait tela;
    // The unknown "[" raises an alert and is then dropped; the rest of the condition is built as
    // usual.
    EXPECT_EQ(montarSelect("*", "t", {{"C01", "S", "=", "[", "", ""}}, "", "", ""), "SELECT * FROM t WHERE   C01 = ? ");
    EXPECT_TRUE(tela.showed("Nao Achou o Parametro Paranteses ["));
}

TEST_F(SqlHelpersText, DeleteQuotesEveryValueForItsServer) {
    const rt::Value campos =
        rt::arr({rt::arr({"C01", "="}), rt::arr({"C02", "<"}), rt::arr({"C03", "="}), rt::arr({"C04", "="})});
    // A quote with a trailing backslash, a number, a date and an empty text, one for each quoting
    // rule.
    const rt::Value valores = rt::arr({"O'Brien\\", 12, rt::Value(rt::dateFromYMD(2026, 3, 4)), ""});
    const std::string pg = montarDelete("m001_dbf", campos, valores, sysid::PostgreSQL);
    // On PostgreSQL, text goes in E'' with the quote doubled and the backslash doubled, and the
    // number is quoted the same way. The date is written as eight digits, and the empty text
    // matches both '' and NULL.
    EXPECT_EQ(
        pg,
        "DELETE FROM m001_dbf WHERE C01 = E'O''Brien\\\\'  AND C02 < E'12'  AND C03 = '20260304'  AND  ( C04 = '' "
        "OR C04 IS NULL ) ");
    const std::string my = montarDelete("m001_dbf", campos, valores, sysid::MariaDB);
    // MariaDB escapes the quote with a backslash instead of doubling it.
    EXPECT_NE(my.find("C01 = 'O\\'Brien\\\\' "), std::string::npos) << my;
    EXPECT_TRUE(errors_.empty());
}

TEST_F(SqlHelpersText, DeleteMisuseAlertsAndRaises) {
    struct Case {
        rt::Value valores;
        const char* mensagem;
    };
    // No values, a number with decimals, or a logical each give an empty text and one raised error
    // with that message. Each also shows an alert, whose first 30 characters are checked.
    const Case cases[] = {
        {rt::Value::array(), "Nao Possui Campos do w_array em sql_korvo__delete()"},
        {rt::arr({1.5}), "sql_korvo__delete(), nao esta preparado para campos numericos com decimal"},
        {rt::arr({true}), "sql_korvo__delete(), nao preparado para campo nao numerico e caracter"},
    };
    for (const auto& c : cases) {
        errors_.clear();
        testing::ScreenAtKeyWait tela;
        EXPECT_EQ(montarDelete("t", rt::arr({rt::arr({"C01", "="})}), c.valores, sysid::PostgreSQL), "");
        ASSERT_EQ(errors_.size(), 1u) << c.mensagem;
        EXPECT_EQ(errors_[0].description, c.mensagem);
        EXPECT_TRUE(tela.showed(std::string(c.mensagem).substr(0, 30))) << c.mensagem;
    }
    errors_.clear();
    // A table name that is not plain is refused the same way.
    EXPECT_EQ(montarDelete("t; drop", rt::arr({rt::arr({"C01", "="})}), rt::arr({"a"}), sysid::PostgreSQL), "");
    EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(SqlHelpersText, HighestValueStatement) {
    struct Case {
        const char* tabela;
        const char* numerico;
        const char* extra;
        int id;
        const char* esperado;
    };
    // The table name is lower-cased and given "_dbf" when missing. "N" casts the column to integer
    // on PostgreSQL and to SIGNED on MariaDB, while "C" orders it as stored. An extra column joins
    // the select list, and a name with a space gives an empty text.
    const Case cases[] = {
        {"m610", "N", "", sysid::PostgreSQL, "select C01 from m610_dbf order by CAST( C01 as integer) DESC LIMIT 1 "},
        {"M610_DBF", "C", "C02", sysid::PostgreSQL, "select C01, C02 from m610_dbf order by C01 DESC LIMIT 1 "},
        {"m610_Dbf", "N", "", sysid::MariaDB, "select C01 from m610_dbf order by CAST( C01 as SIGNED) DESC LIMIT 1 "},
        {"m610 x", "N", "", sysid::PostgreSQL, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(montarMaiorNumero(c.tabela, "C01", c.numerico, c.extra, c.id), c.esperado) << c.tabela;
}

TEST(SqlHelpersNames, PlainNamesOnly) {
    struct Case {
        const char* nome;
        bool ok;
    };
    // Accepted names start with a letter or underscore, either alone or qualified by one dot.
    // Refused are an empty name, a leading digit, two dots, a dangling dot, a space, quotes and a
    // semicolon.
    const Case cases[] = {{"C01", true},  {"a.C01", true},  {"_x1", true},   {"1abc", false},
                          {"", false},    {"a.b.c", false}, {"a.", false},   {".a", false},
                          {"a b", false}, {"a'", false},    {"a\"b", false}, {"a;b", false}};
    for (const auto& c : cases) EXPECT_EQ(nomeSqlValido(c.nome), c.ok) << c.nome;
}

}  // namespace
}  // namespace rvz
