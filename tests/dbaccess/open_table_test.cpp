// Opening by alias without a server: the other-database routing, the
// open/close pair on an alias that is already open, the index-list-only
// mode and the NV row lock (the DBF build: open_table_dbf_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../runtime/dbf_fixture.h"
#include "common/console_fixture.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"

namespace rvz {
namespace {

// Collects every runtime error raised during a test in errors_ instead of letting it stop the run,
// so each test can end by asserting that none arrived.
class OpenTableTest : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The handler records the error and returns the default action; the handler it replaces is
        // kept so TearDown can put it back.
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e);
            return rt::ErrorAction::Default;
        });
        // Both registrations run before any test calls these routines by name.
        registerCatalogueRoutines();
        registerOpenTableRoutines();
    }
    void TearDown() override {
        // Closing every work area before anything else keeps a table opened by one test from being
        // seen as already open by the next.
        rt::workAreas().closeAll();
        rt::setErrorHandler(previous_);
        ConsoleTest::TearDown();
    }
    // A DBF table open under `alias`, standing in for any open table.
    void openDbf(const std::string& alias) {
        rt::OpenInfo info;
        // The file goes into the fixture's scratch folder, named after the alias.
        info.name = dir_.file(alias + ".dbf");
        info.alias = alias;
        info.shared = true;
        info.area = rt::workAreas().freeArea();
        // One character field three wide is enough, since the tests only check whether the alias
        // is open, selected or locked.
        ASSERT_TRUE(rt::workAreas().create(info, {{"C001", 'C', 3, 0}}, true));
        ASSERT_TRUE(rt::dbAppend());
        // The append leaves the table with record 1; unlocking afterwards means any lock seen
        // later comes from the routine under test.
        rt::dbUnlock();
    }

    rvz::testing::ScratchDir dir_;
    std::vector<rt::Error> errors_;
    rt::ErrorHandler previous_;
};

TEST_F(OpenTableTest, MasterTablesRouteToTheOtherDatabaseByGroup) {
    struct Case {
        const char* alias;
        const char* master;
        const char* clientes;
        const char* fornecedores;
        const char* itens;
        const char* pessoas;
        bool routed;
    };
    // Each row holds the alias, the master flag, four group flags, and whether routing is
    // expected. ET routes when the client, supplier or person flag is on, but not with the item
    // flag alone. Lower-case "it" routes by the item flag. IT with the master flag "N" never
    // routes. US and FC stay put even with every flag on.
    const Case cases[] = {
        {"ET", "S", "S", "N", "N", "N", true},  {"ET", "S", "N", "S", "N", "N", true},
        {"ET", "S", "N", "N", "N", "S", true},  {"ET", "S", "N", "N", "S", "N", false},
        {"it", "S", "N", "N", "S", "N", true},  {"IT", "N", "S", "S", "S", "S", false},
        {"R8", "S", "N", "N", "N", "S", true},  {"US", "S", "S", "S", "S", "S", false},
        {"FC", "S", "S", "N", "S", "S", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alias) + c.master + c.clientes + c.fornecedores + c.itens + c.pessoas);
        rt::declareGlobal("V_USAR_ARQ_IMP_EXP_DE_OUTRA_DATABASE", c.master);
        rt::declareGlobal("V_CLIENTE_IMP_EXP_DE_OUTRA_DATABASE", c.clientes);
        rt::declareGlobal("V_FORNECEDOR_IMP_EXP_DE_OUTRA_DATABASE", c.fornecedores);
        rt::declareGlobal("V_ITEM_IMP_EXP_DE_OUTRA_DATABASE", c.itens);
        rt::declareGlobal("V_PESSOA_IMP_EXP_DE_OUTRA_DATABASE", c.pessoas);
        EXPECT_EQ(rotaParaOutraDatabase(c.alias), c.routed);
        // With no other connection number set, the table is reported local whatever the flags;
        // with connection 2 the answer equals rotaParaOutraDatabase.
        rt::declareGlobal("N_CNN_OUTRA_DATABASE", 0);
        EXPECT_FALSE(TABELA_ESTA_EM_OUTRA_DATABASE(c.alias)) << "no other connection open";
        rt::declareGlobal("N_CNN_OUTRA_DATABASE", 2);
        EXPECT_EQ(TABELA_ESTA_EM_OUTRA_DATABASE(c.alias), c.routed);
    }
}

TEST_F(OpenTableTest, AliasAlreadyOpenIsNotOpenedAgainNorClosedByTheMatchingClose) {
    openDbf("US");
    // The lower-case alias still finds the open "US" area, so nothing is opened and false comes
    // back.
    EXPECT_FALSE(G_BD_ABRE("us"));
    // Passing false keeps the area open; the next call without the flag closes it.
    A1_BD_CLOS_("US", false);
    EXPECT_NE(rt::workAreas().byAlias("US"), nullptr);
    A1_BD_CLOS_("US");  // no flag: close
    EXPECT_EQ(rt::workAreas().byAlias("US"), nullptr);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(OpenTableTest, IndexListOnlyModeHandsBackTheTagsAndOpensNothing) {
    // With this global set to "S" the open call only lists the indexes.
    rt::declareGlobal("V_RET_DADOS_INDICES_DA_TABELA", "S");
    EXPECT_FALSE(G_BD_ABRE("US"));
    EXPECT_EQ(rt::workAreas().byAlias("US"), nullptr);
    const rt::Value tags = rt::getName("W_ARRAY_COM_OS_INDICES");
    ASSERT_TRUE(tags.isArray());
    ASSERT_EQ(tags.size(), 3u);
    // Each entry pairs a tag name with its key expression, as the asserted first and third entries
    // show.
    EXPECT_EQ(tags.at(0).at(0).str(), "m001a");
    EXPECT_EQ(tags.at(2).at(1).str(), "C004+C002");
    EXPECT_TRUE(errors_.empty());
}

TEST_F(OpenTableTest, NvIsSelectedAndItsRowLocked) {
    openDbf("NV");
    // Opening OTHER last leaves it current, so the alias check below proves that G_NOVO_ABRE
    // selected NV itself.
    openDbf("OTHER");
    EXPECT_FALSE(G_NOVO_ABRE("NV"));
    EXPECT_EQ(rt::aliasName(), "NV");
    // Record 1 is the one row openDbf appended.
    EXPECT_EQ(rt::workAreas().byAlias("NV")->lockList(), std::vector<std::int64_t>{1});
    A1_CLOS_("NV");  // SQL mode: unlock, keep open
    EXPECT_TRUE(rt::workAreas().byAlias("NV")->lockList().empty());
    EXPECT_NE(rt::workAreas().byAlias("NV"), nullptr);
    EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace rvz
