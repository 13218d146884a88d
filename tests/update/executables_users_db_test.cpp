// User-bound start parameters against a real users table: the menu program
// builds them from the user's row, and a module accepts them only for a
// user the table knows.
#include <gtest/gtest.h>

#include <string>

#include "common/server_fixture.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "update/executables.h"

namespace rvz {
namespace {

using testing::fieldRow;

class ExecutablesUsersDb : public testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        openTablesByAlias();
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("VSQLDRV_DBFCDX", "SQLDRV");
        rt::declareGlobal("VLINUXBD", true);
        rt::declareGlobal("V_DBF_OU_BD", "B");
        rt::declareGlobal("VUSU", "KOR");
        dropBeforeAndAfter({"m001_dbf"});
        SR_SETACTIVECONNECTION(main_);
        ASSERT_TRUE(rt::dbCreate("m001_dbf",
                                 rt::arr({fieldRow("C001", "C", 3), fieldRow("C002", "C", 40), fieldRow("C003", "C", 6),
                                          fieldRow("C004", "C", 10)}),
                                 "SQLDRV", false, {}, main_));
        appendByAlias("US", {{"C001", "KOR"}, {"C003", "A1B2C3"}});
        appendByAlias("US", {{"C001", "@05"}, {"C003", "ZZ9911"}});
    }
};

TEST_P(ExecutablesUsersDb, ParametersOfTheCurrentUserAndTheModulesCheck) {
    // Another table stays selected around the look-up.
    const bool opened = G_BD_ABRE("US");
    ASSERT_TRUE(opened);
    rt::workAreas().select(0);
    const int area = rt::workAreas().current();

    EXPECT_EQ(parametroUsuarioWindows(), "--KOR13A1B2C3");
    EXPECT_EQ(parametroUsuarioLinux(), "new_KOR13A1B2C3");
    EXPECT_EQ(rt::workAreas().current(), area);
    ASSERT_NE(rt::workAreas().byAlias("US"), nullptr);  // still open: it was not the look-up's
    A1_BD_CLOS_("US", rt::Value(opened));

    struct Case {
        const char* nome;
        const char* parametro;
        bool ok;
    };
    const Case cases[] = {
        {"korvofis.exe", "--KOR13A1B2C3", true},   // the expected parameter itself
        {"korvoiex.exe", "--@0513XXXXXX", true},   // another known user
        {"korvoiex.exe", "--ZZZ13XXXXXX", false},  // unknown user
        {"korvoiex.exe", "--@0514XXXXXX", false},  // no "13"
        {"korvoiex.exe", "--@0513", false},        // no second part
        {"korvopro", "new_@0513ABCDEF", true},    {"korvopro", "new_QQQ13ABCDEF", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(executavelPodeExecutar(c.nome, c.parametro).ok, c.ok) << c.nome << " " << c.parametro;
    EXPECT_EQ(rt::workAreas().byAlias("US"), nullptr);
}

RVZ_INSTANTIATE_SERVERS(ExecutablesUsersDb);

}  // namespace
}  // namespace rvz
