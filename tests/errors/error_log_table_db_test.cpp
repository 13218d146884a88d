// The error-log row on real servers: no row without the table, a row that
// survives the caller's rollback, blank values for columns the upgrade
// added, masked passwords, and a failing insert reported with the session
// still usable afterwards.
#include <gtest/gtest.h>

#include "common/server_fixture.h"
#include "errors/error_log_table.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

// PostgreSQL layout of the log table. The sr_recno default calls nextval on m610_dbf_sq, so that
// sequence must exist before this statement runs.
const char* const kCreateLogPg =
    "CREATE TABLE m610_dbf ( c901 TEXT, c902 DATE, c903 CHAR (5) NOT NULL, c904 CHAR (1) NOT NULL, "
    "executavel CHAR (20) NOT NULL, ja_enviou CHAR (1) NOT NULL, c001 CHAR (3) NOT NULL, c262 DATE, "
    "c263 CHAR (5) NOT NULL, c262e DATE, c263e CHAR (5) NOT NULL, "
    "sr_recno NUMERIC (15,0) default (nextval('m610_dbf_sq')) NOT NULL UNIQUE, "
    "sr_deleted CHAR (1) NOT NULL default ' ' )";
// MariaDB layout with the same columns: c901 is a MEDIUMBLOB, sr_recno auto-increments, and the
// InnoDB engine makes the caller's rollback meaningful.
const char* const kCreateLogMy =
    "CREATE TABLE m610_dbf ( c901 MEDIUMBLOB, c902 DATE, c903 CHAR (5) NOT NULL, c904 CHAR (1) NOT NULL, "
    "executavel CHAR (20) NOT NULL, ja_enviou CHAR (1) NOT NULL, c001 CHAR (3) NOT NULL, c262 DATE, "
    "c263 CHAR (5) NOT NULL, c262e DATE, c263e CHAR (5) NOT NULL, "
    "sr_recno BIGINT (15) NOT NULL UNIQUE AUTO_INCREMENT, sr_deleted CHAR (1) NOT NULL ) Engine=InnoDb";

// CHAR columns come back padded with spaces, so trailing spaces are cut. A non-string value, or
// one that is all spaces, gives an empty string; for example "     " makes find_last_not_of return
// npos.
std::string trimmed(const rt::Value& v) {
    if (!v.isString()) return {};
    std::string s = v.str();
    std::size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

class ErrorLogTable : public testing::ServerTest {
protected:
    // Nothing further is prepared when ready() is false. The two globals are what the written row
    // is expected to carry in executavel and c001. Both tables are dropped around each test so
    // leftovers cannot change the outcome.
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza.exe");
        rt::declareGlobal("VUSU", "007");
        dropBeforeAndAfter({"m610_dbf", "rvz_err_caller"});
    }

    // Globals are cleared after the base teardown so the user code and executable name do not
    // carry into the next test.
    void TearDown() override {
        ServerTest::TearDown();
        rt::clearGlobals();
    }

    void createLogTable() {
        // The sequence is created first because the PostgreSQL table's default refers to it.
        if (isPg()) exec("CREATE SEQUENCE m610_dbf_sq START 1");
        exec(isPg() ? kCreateLogPg : kCreateLogMy);
    }
    void createCallerTable() {
        exec(std::string("CREATE TABLE rvz_err_caller ( c001 CHAR (3) NOT NULL )") + (isPg() ? "" : " Engine=InnoDb"));
    }

    rt::Array rowArray(const std::string& sql) { return *rows(sql).arr(); }

    // A fixed date and hour let the tests compare c902 and c903 exactly.
    LinhaDeErro linha(std::string texto) {
        LinhaDeErro l;
        l.texto = std::move(texto);
        l.data = rt::dateFromYMD(2026, 1, 5);
        l.hora = "14:32";
        return l;
    }
};

TEST_P(ErrorLogTable, NoTableNoRow) {
    // Without m610_dbf the writer returns SemTabela and adds nothing to errors_.
    EXPECT_EQ(gravarLinhaDeErro(linha("relatorio")), ResultadoDaLinha::SemTabela);
    EXPECT_TRUE(errors_.empty());
}

TEST_P(ErrorLogTable, RowSurvivesTheCallersRollbackWithMaskedPassword) {
    createLogTable();
    createCallerTable();
    // The caller is in the middle of its own transaction when the error comes.
    ASSERT_EQ(conn().Exec("INSERT INTO rvz_err_caller (c001) VALUES ('abc')", false), sqlrc::Success);

    // The password appears both after PWD= and after "senha ", and both occurrences must come back
    // as six asterisks.
    const std::string report = "linha 1\r\nconexao HST=x;PWD=" + server_.password + "\r\nsenha " + server_.password;
    std::string erro;
    ASSERT_EQ(gravarLinhaDeErro(linha(report), &erro), ResultadoDaLinha::Gravada) << erro;
    // The rollback happens after the write, yet one log row is still expected. The log row is
    // therefore kept apart from the caller's uncommitted insert.
    conn().RollBack();

    EXPECT_TRUE(rowArray("SELECT c001 FROM rvz_err_caller").empty()) << "the caller's work is not committed by the log";
    auto r = rowArray("SELECT c901, c902, c903, c904, executavel, ja_enviou, c001, c263e, sr_deleted FROM m610_dbf");
    ASSERT_EQ(r.size(), 1u);
    const rt::Array& row = *r[0].arr();
    const std::string text = row[0].isString() ? row[0].str() : std::string();
    EXPECT_EQ(text.find(server_.password), std::string::npos) << text;
    EXPECT_NE(text.find("linha 1\r\nconexao HST=x;PWD=******\r\nsenha ******"), std::string::npos) << text;
    ASSERT_TRUE(row[1].isDate());
    EXPECT_EQ(row[1].date(), rt::dateFromYMD(2026, 1, 5));
    EXPECT_EQ(trimmed(row[2]), "14:32");
    EXPECT_EQ(trimmed(row[3]), "1");
    EXPECT_EQ(trimmed(row[4]), "roviveza.exe");
    EXPECT_EQ(trimmed(row[5]), "N");
    EXPECT_EQ(trimmed(row[6]), "007");
    EXPECT_EQ(trimmed(row[7]), "") << "a column the writer does not know gets its blank value";
    EXPECT_TRUE(errors_.empty());
}

TEST_P(ErrorLogTable, FailingInsertIsReportedAndTheSessionRecovers) {
    createLogTable();
    // This constraint rejects c001 '007', the current VUSU, so the next insert is bound to fail.
    exec("ALTER TABLE m610_dbf ADD CONSTRAINT m610_no_007 CHECK (c001 <> '007')");
    std::string erro;
    EXPECT_EQ(gravarLinhaDeErro(linha("relatorio"), &erro), ResultadoDaLinha::Falhou);
    EXPECT_FALSE(erro.empty());
    EXPECT_EQ(erro.find(server_.password), std::string::npos);
    EXPECT_TRUE(errors_.empty()) << "the writer reports, it does not raise";

    // With 008 the constraint passes. A successful write shows the session still works after the
    // failure, and a single row shows the failed insert left nothing behind.
    rt::setName("VUSU", "008");
    EXPECT_EQ(gravarLinhaDeErro(linha("relatorio")), ResultadoDaLinha::Gravada);
    EXPECT_EQ(rowArray("SELECT c001 FROM m610_dbf").size(), 1u);
}

// Runs every test in this fixture once for each server kind.
RVZ_INSTANTIATE_SERVERS(ErrorLogTable);

}  // namespace
}  // namespace rvz
