// The SQL helpers against the real servers: result modes of the runner, a
// data-changing statement that runs once, the SELECT builder with empty-text
// filters and the rows handed to the write expression, the DELETE builder,
// the highest value, and the main connection active again afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/server_fixture.h"
#include "dbaccess/sql_helpers.h"
#include "errors/error_report.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

// Table name handed to the builders; it is the table SetUp creates.
constexpr const char* kTabela = "rvz_sqlh_dbf";

class SqlHelpersDb : public testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        // Without a reachable server the base fixture is not ready and nothing else is set up.
        if (!ready()) return;
        rt::registerBuiltins();
        // openMain returns the main connection number, which must be positive.
        ASSERT_GT(openMain(), 0);
        SR_SETACTIVECONNECTION(main_);
        // Dropping first removes a table left over from an earlier run; dropAtEnd removes it after
        // the test.
        run("DROP TABLE IF EXISTS rvz_sqlh_dbf");
        dropAtEnd("rvz_sqlh_dbf");
        run("CREATE TABLE rvz_sqlh_dbf (c01 char(4), c02 numeric(5,0), c03 date, c04 varchar(10))");
        // Four rows whose c01 holds '0099', an empty text, a NULL and a text with a quote, so the
        // tests can tell empty from NULL and check quoting. Rows 'a' and 'd' share the date
        // 2026-03-04.
        run("INSERT INTO rvz_sqlh_dbf VALUES ('0099', 7, '2026-03-04', 'a'), ('', 3, '2026-04-03', 'b'), "
            "(NULL, 12, '2026-05-06', 'c'), ('O''Br', 5, '2026-03-04', 'd')");
    }

    // Each statement is committed at once, so the helpers and any second session see its effect.
    void run(const std::string& sql) {
        SR_CONNECTION* c = SR_GETCNN(main_);
        ASSERT_NE(c, nullptr);
        c->Exec(sql, true);
        c->Commit();
    }

    // Mode "L" of the runner gives the row count, so count() returns how many rows match the
    // optional WHERE text.
    std::int64_t count(const std::string& where = "") {
        return COMANDO_SQL__KORVO("SELECT c04 FROM rvz_sqlh_dbf" + where, "L").toInt();
    }

    // Connection number of a second session, 0 until a test opens one.
    int second_ = 0;
};

TEST_P(SqlHelpersDb, RunnerModes) {
    // The test expects mode "V" to hand back the selected value advanced by one: '0099' becomes
    // "0100" and 12 becomes 13.
    EXPECT_EQ(COMANDO_SQL__KORVO("SELECT c01 FROM rvz_sqlh_dbf WHERE c04 = 'a'", "V").str(), "0100");
    EXPECT_EQ(COMANDO_SQL__KORVO("SELECT c02 FROM rvz_sqlh_dbf WHERE c04 = 'c'", "V").toInt(), 13);
    EXPECT_EQ(COMANDO_SQL__KORVO("SELECT c04 FROM rvz_sqlh_dbf", "L").toInt(), 4);
    // Mode "A" returns every row as an array of columns; ordered by c04, the fourth row is 'd'
    // with 5.
    const rt::Value rows = COMANDO_SQL__KORVO("SELECT c04, c02 FROM rvz_sqlh_dbf ORDER BY c04", "A");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rt::RTRIM(rows.at(3).at(0).str()), "d");
    EXPECT_EQ(rows.at(3).at(1).toInt(), 5);
    // Mode "N" only reports success, as a logical.
    EXPECT_TRUE(COMANDO_SQL__KORVO("SELECT c04 FROM rvz_sqlh_dbf", "N").logical());
    EXPECT_TRUE(errors_.empty());
}

TEST_P(SqlHelpersDb, DataChangingStatementTakesEffectOnceInEveryMode) {
    for (const char* mode : {"N", "A", "L", "V", ""}) {
        // Removing the 'z' row first makes each mode start from none, so a count of 1 shows the
        // insert ran exactly once.
        run("DELETE FROM rvz_sqlh_dbf WHERE c04 = 'z'");
        COMANDO_SQL__KORVO("INSERT INTO rvz_sqlh_dbf (c01, c04) VALUES ('x', 'z')", mode);
        EXPECT_EQ(count(" WHERE c04 = 'z'"), 1) << "mode " << mode;
    }
    // Committed: a second session sees it.
    second_ = SR_ADDCONNECTION(GetParam().type, GetParam().server()->connectionString());
    ASSERT_GT(second_, 0);
    // Passing the connection number runs the count on the second session, while the main one stays
    // active, as the next line checks.
    EXPECT_EQ(COMANDO_SQL__KORVO("SELECT c04 FROM rvz_sqlh_dbf WHERE c04 = 'z'", "L", "N", nullptr, second_).toInt(),
              1);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), main_);
}

TEST_P(SqlHelpersDb, FailureGivesTheModesFailureResultAndTheAlert) {
    struct Case {
        const char* mode;
        rt::Value esperado;
    };
    // "N" and the empty mode fail with false, and "V" and "L" fail with the number 0; typeLetter
    // compares only the kind, and the value is checked below.
    const Case cases[] = {{"N", false}, {"V", 0}, {"L", 0}, {"", false}};
    // The program's report of a caught error, as the start installs it.
    const RelatarErroDoComando anterior =
        definirRelatorioDoErroSql([](const rt::Error& erro) { MOSTRA_E_GRAVA_ERRO(erro); });
    for (const auto& c : cases) {
        testing::ScreenAtKeyWait tela;
        const rt::Value r = COMANDO_SQL__KORVO("SELECT nope FROM rvz_sqlh_missing", c.mode);
        EXPECT_EQ(r.typeLetter(), c.esperado.typeLetter()) << c.mode;
        if (r.isNumber()) {
            EXPECT_EQ(r.toInt(), 0);
        }
        if (r.isLogical()) {
            EXPECT_FALSE(r.logical());
        }
        EXPECT_TRUE(tela.showed("Comando Sql Nao Executado")) << c.mode;
        EXPECT_TRUE(tela.showed("ATENCAO NAO GRAVOU OS DADOS"))
            << "the caught error is shown as not saved, mode " << c.mode;
    }
    // Mode "A" fails with an empty array.
    EXPECT_EQ(COMANDO_SQL__KORVO("SELECT nope FROM rvz_sqlh_missing", "A").size(), 0u);
    // The connection is usable afterwards.
    EXPECT_EQ(count(), 4);
    definirRelatorioDoErroSql(anterior);
}

TEST_P(SqlHelpersDb, SelectBuilderEmptyTextMatchesEmptyAndNullAndKeepsLaterValuesInPlace) {
    const rt::Value filtros = rt::arr({rt::arr({"c01", "S", "=", "", "", ""}), rt::arr({"c02", "N", ">", "", "", ""})});
    EXPECT_EQ(SQL_KORVO__COUNT(kTabela, filtros, rt::arr({"", 5})), 1);  // the NULL row with 12
    EXPECT_EQ(SQL_KORVO__COUNT(kTabela, filtros, rt::arr({"", 1})), 2);  // '' with 3 and NULL with 12
    const rt::Value inFiltro = rt::arr({rt::arr({"c04", "S", "IN", "", "", ""})});
    // IN takes the whole inner array as its list of values.
    EXPECT_EQ(SQL_KORVO__COUNT(kTabela, inFiltro, rt::arr({rt::arr({"a", "d"})})), 2);
    // A quote in a value stays a value.
    const rt::Value nome = rt::arr({rt::arr({"c01", "S", "=", "", "", ""})});
    EXPECT_EQ(SQL_KORVO__COUNT(kTabela, nome, rt::arr({"O'Br"})), 1);
    EXPECT_EQ(SQL_KORVO__COUNT(kTabela, nome, rt::arr({"x' OR '1'='1"})), 0);
    EXPECT_TRUE(errors_.empty());
}

TEST_P(SqlHelpersDb, SelectBuilderHandsEveryRowToTheWriteExpression) {
    rt::declareGlobal("W_LISTA_TESTE", rt::Value::array());
    const rt::Value filtros = rt::arr({rt::arr({"c03", "D", "=", "", "", ""})});
    // The date filter matches rows 'a' and 'd'; the write expression runs once per row and appends
    // the first returned column, c04, to W_LISTA_TESTE.
    const rt::Value r = SQL_KORVO__SELECT("c04", kTabela, "", "AADD(W_LISTA_TESTE, W_VETOR_RETORNO[1])", filtros,
                                          rt::arr({rt::Value(rt::dateFromYMD(2026, 3, 4))}), "c04");
    EXPECT_TRUE(r.logical());
    const rt::Value lista = rt::getName("W_LISTA_TESTE");
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(rt::RTRIM(lista.at(0).str()), "a");
    EXPECT_EQ(rt::RTRIM(lista.at(1).str()), "d");
}

TEST_P(SqlHelpersDb, EscWhileReadingStopsBeforeAnythingIsWritten) {
    rt::declareGlobal("W_LISTA_TESTE", rt::Value::array());
    // ESC is queued before the call, so reading stops at once; the call still returns true and the
    // list stays empty.
    keys("{ESC}");
    const rt::Value r = SQL_KORVO__SELECT("c04", kTabela, "", "AADD(W_LISTA_TESTE, W_VETOR_RETORNO[1])",
                                          rt::Value::array(), rt::Value::array());
    EXPECT_TRUE(r.logical());
    EXPECT_EQ(rt::getName("W_LISTA_TESTE").size(), 0u);
}

TEST_P(SqlHelpersDb, RowsShownInTheResultList) {
    testing::ScreenAtKeyWait tela;
    keys("{ESC}");
    // The third argument "S" shows the rows in a list that the queued ESC closes; the rows still
    // come back.
    const rt::Value rows = COMANDO_SQL__KORVO("SELECT c04, c02, c03 FROM rvz_sqlh_dbf ORDER BY c04", "A", "S");
    EXPECT_EQ(rows.size(), 4u);
    ASSERT_FALSE(tela.dumps().empty());
    const std::string& d = tela.dumps().back();
    EXPECT_NE(d.find("Retorno do Sql"), std::string::npos) << d;
    EXPECT_NE(d.find(" Quantidade.: 4 "), std::string::npos) << d;
    // Row 'a' appears with c02 shown as 7.00, followed by its date.
    EXPECT_NE(d.find("a               7.00 03/04/26"), std::string::npos) << d;
    EXPECT_NE(d.find("ESC-Abandonar"), std::string::npos) << d;
}

TEST_P(SqlHelpersDb, DeleteBuilderRemovesOnlyTheMatchingRows) {
    // Removes only the 'O''Br' row, leaving 3.
    EXPECT_TRUE(SQL_KORVO__DELETE(kTabela, "", rt::arr({rt::arr({"c01", "="})}), rt::arr({"O'Br"}), "N"));
    EXPECT_EQ(count(), 3);
    // Both conditions must hold, and only row 'a' has that date together with 7; this leaves the
    // empty row and the NULL row.
    EXPECT_TRUE(SQL_KORVO__DELETE(kTabela, "", rt::arr({rt::arr({"c03", "="}), rt::arr({"c02", "="})}),
                                  rt::arr({rt::Value(rt::dateFromYMD(2026, 3, 4)), 7}), "N"));
    EXPECT_EQ(count(), 2);
    // The empty text removes the empty and the NULL row.
    EXPECT_TRUE(SQL_KORVO__DELETE(kTabela, "", rt::arr({rt::arr({"c01", "="})}), rt::arr({""}), "N"));
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(errors_.empty());
}

TEST_P(SqlHelpersDb, HighestValue) {
    rt::Value extra;
    // The highest c02 is 12, in row 'c', whose c04 comes back through extra; the mixed-case table
    // name still finds rvz_sqlh_dbf.
    EXPECT_EQ(SQL_KORVO__MAIOR_NUMERO("rvz_sqlh_DBF", "c02", "N", "c04", &extra).toInt(), 12);
    EXPECT_EQ(rt::RTRIM(extra.str()), "c");
    run("UPDATE rvz_sqlh_dbf SET c01 = '0010' WHERE c04 = 'c'");
    run("UPDATE rvz_sqlh_dbf SET c01 = '0009' WHERE c04 <> 'c'");
    // After the updates c01 holds '0010' once and '0009' elsewhere; both the numeric and the text
    // ordering put '0010' first, giving 10.
    EXPECT_EQ(SQL_KORVO__MAIOR_NUMERO("rvz_sqlh_dbf", "c01", "N").toInt(), 10);
    EXPECT_EQ(SQL_KORVO__MAIOR_NUMERO("rvz_sqlh_dbf", "c01", "C").toInt(), 10);
    run("DELETE FROM rvz_sqlh_dbf");
    // The name without the suffix still finds the emptied table, and with no rows the result is 0.
    EXPECT_EQ(SQL_KORVO__MAIOR_NUMERO("rvz_sqlh", "c02", "N").toInt(), 0);
    EXPECT_TRUE(errors_.empty());
}

TEST_P(SqlHelpersDb, HelpersOnAnotherConnectionLeaveTheMainOneActive) {
    second_ = SR_ADDCONNECTION(GetParam().type, GetParam().server()->connectionString());
    ASSERT_GT(second_, 0);
    // Making main active after adding the second connection sets up the checks that the helpers
    // hand it back.
    SR_SETACTIVECONNECTION(main_);
    const rt::Value filtros = rt::arr({rt::arr({"c04", "S", "=", "", "", ""})});
    EXPECT_EQ(SQL_KORVO__COUNT(kTabela, filtros, rt::arr({"a"}), "", second_), 1);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), main_);
    EXPECT_TRUE(SQL_KORVO__DELETE(kTabela, "", rt::arr({rt::arr({"c04", "="})}), rt::arr({"a"}), "N", second_));
    EXPECT_EQ(SR_GETACTIVECONNECTION(), main_);
    EXPECT_EQ(count(), 3);
    // Runs on the active main connection and empties the table.
    EXPECT_TRUE(SQL_KORVO__DELETAR_TODOS_OS_REGISTROS(kTabela));
    EXPECT_EQ(count(), 0);
}

TEST_P(SqlHelpersDb, ParseErrorWritesTheErrorFileAndRunsNothing) {
    // Removing the error file first means that finding it later proves this call wrote it.
    std::remove(std::string(kArquivoErroSql).c_str());
    SR_CONNECTION* c = nullptr;
    // The malformed text is refused before anything runs; the connection pointer starts null.
    EXPECT_FALSE(EXEC__OLD__COMANDO_SQL("SELECT FROM WHERE ((", rt::Value::array(), c));
    std::FILE* f = std::fopen(std::string(kArquivoErroSql).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[256] = {};
    std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string texto(buf);
    // The file must begin with the position message and carry the statement itself after a blank
    // line, with CRLF line ends.
    EXPECT_EQ(texto.rfind("Erro na posicao ", 0), 0u) << texto;
    EXPECT_NE(texto.find(" confira no arquivo \"sql__erro.kor\"\r\n\r\nSELECT FROM WHERE ((\r\n"), std::string::npos);
    std::remove(std::string(kArquivoErroSql).c_str());
}

TEST_P(SqlHelpersDb, ServerSessionsOnPostgresOnly) {
    const rt::Value s = CONEXOES_ATIVAS__OBTER_TODAS();
    // Only PostgreSQL lists server sessions, each with seven columns; elsewhere the list is empty
    // and closing the others reports false.
    if (GetParam().type == conntype::PostgreSQL) {
        ASSERT_GE(s.size(), 1u);
        EXPECT_EQ(s.at(0).size(), 7u);
    } else {
        EXPECT_EQ(s.size(), 0u);
        EXPECT_FALSE(CONEXOES_ATIVAS__FECHAR_TODAS__MENOS_ATUAL());
    }
}

// Runs every test once per configured server type.
RVZ_INSTANTIATE_SERVERS(SqlHelpersDb);

}  // namespace
}  // namespace rvz
