// The data-entry form over an SQL table on both servers: a confirmed insert
// is committed (another session sees it), a failed one is rolled back
// (nobody sees the appended row).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/server_fixture.h"
#include "form/form.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

// Runs once per server through TEST_P and RVZ_INSTANTIATE_SERVERS. Session 1 does the form's work
// and session 2 only observes, so a row that session 2 counts has been committed.
class FormDbTest : public testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-form-db");
        rt::declareGlobal("VUSU", "042");
        SR_USEDELETEDS(false);
        ASSERT_TRUE(SQLDRV_REGISTER());
        registerFormRoutines();
        // These asserts pin the handles: the main connection is 1 and the observer is 2, the
        // numbers that SR_SETACTIVECONNECTION and SR_GETCNN use below.
        ASSERT_EQ(openMain(), 1);
        ASSERT_EQ(connect(), 2);
        SR_SETACTIVECONNECTION(1);

        // The process id in the name keeps test processes that run at the same time from sharing
        // one table.
        table_ = dropAtEnd("f" + std::to_string(::getpid()) + "_dbf");
        rt::OpenInfo info;
        info.name = table_;
        info.driver = kDriverName;
        info.connection = 1;
        info.area = 1;
        std::vector<rt::FieldInfo> fields{
            {"CODIGO", 'C', 6, 0}, {"NOME", 'C', 10, 0}, {"C001", 'C', 3, 0}, {"C262", 'D', 8, 0}, {"C263", 'C', 5, 0}};
        // C001, C262 and C263 are the stamp columns the form fills on insert; the first test finds
        // VUSU's 042 in C001.
        ASSERT_TRUE(rt::workAreas().create(info, fields, false));
        info.alias = "TT";
        info.shared = true;
        ASSERT_TRUE(rt::workAreas().use(info));
        // One committed seed row with CODIGO 000001 makes the baseline count 1 and leaves the
        // record pointer at 1, which the first test expects back.
        ASSERT_TRUE(rt::dbAppend());
        rt::fieldPutByName("CODIGO", rt::Value(std::string("000001")));
        rt::dbCommit();
        rt::dbUnlock();
    }

    // Rows seen by the other session (committed rows only).
    std::int64_t rowsSeenByOthers(const std::string& where) {
        SR_CONNECTION* c = SR_GETCNN(2);
        rt::Value r;
        const std::string sql = "SELECT COUNT(*) FROM " + table_ + where;
        EXPECT_EQ(c->Exec(sql, false, true, &r), sqlrc::Success) << sql << ": " << c->cSQLError;
        c->Commit();
        return r.size() > 0 ? r.at(0).at(0).toInt() : -1;
    }

    // Same 30-slot layout as form_test's linha: label and entry rows are both lin, the label sits
    // at column 2, the entry at column 12, and the state is S.
    static rt::Value linha(const char* rotulo, rt::Value valor, int lin, const char* campo, const char* expr) {
        rt::Array a(30);
        a[0] = rt::Value(std::string(rotulo));
        a[1] = std::move(valor);
        a[7] = rt::Value(std::string(campo));
        a[8] = rt::Value(std::string(expr));
        a[17] = a[19] = rt::Value::integer(lin);
        a[18] = rt::Value::integer(2);
        a[20] = rt::Value::integer(12);
        a[23] = rt::Value(std::string("S"));
        return rt::Value::array(std::move(a));
    }

    // Insert mode on alias TT with a six-character key; campoDoNome lets the failing test point
    // the second field at a column the table lacks.
    LerCampos formulario(const char* campoDoNome) {
        LerCampos a;
        a.WPAR1 = "I";
        a.W1ALIAS = "TT";
        a.W1NUMERICO = "N";
        a.W1TAMANHO = 6;
        a.WSAYINC1 = rt::arr({linha("Codigo:", rt::Value::integer(0, 6), 5, "CODIGO", ""),
                              linha("Nome:", rt::Value(std::string(10, ' ')), 6, campoDoNome, "WSAYINC[2,2]")});
        return a;
    }

    std::string table_;
};

// Typing 7 gives the code 000007, padded to the key's six characters; the count of 2 is the seed
// row plus the new one.
TEST_P(FormDbTest, ConfirmedInsertIsCommittedWithItsStamp) {
    keys("7{ENTER}Ana{ENTER}s");
    EXPECT_TRUE(LER_CAMPOS(formulario("NOME")));
    EXPECT_EQ(rowsSeenByOthers(" WHERE codigo = '000007' AND nome = 'Ana' AND c001 = '042'"), 1);
    EXPECT_EQ(rowsSeenByOthers(""), 2);
    rt::AreaSelect s(std::string_view("TT"));
    EXPECT_EQ(rt::recNo(), 1);  // the position came back
}

TEST_P(FormDbTest, FailedInsertIsRolledBack) {
    keys("8{ENTER}Bia{ENTER}s");
    // NAOEXISTE is not a column, so writing the name fails after the row was appended; the counts
    // below show the append did not survive.
    EXPECT_FALSE(LER_CAMPOS(formulario("NAOEXISTE")));
    EXPECT_FALSE(rt::getName("WOK_TELA_LE_CAMPOS").logical());
    EXPECT_EQ(rowsSeenByOthers(""), 1);
    SR_CONNECTION* c = SR_GETCNN(1);
    rt::Value r;
    ASSERT_EQ(c->Exec("SELECT COUNT(*) FROM " + table_, false, true, &r), sqlrc::Success);
    EXPECT_EQ(r.at(0).at(0).toInt(), 1);  // gone for this session too
}

RVZ_INSTANTIATE_SERVERS(FormDbTest);

}  // namespace
}  // namespace rvz
