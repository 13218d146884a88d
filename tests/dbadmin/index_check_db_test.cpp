// The index check over all tables and the rebuild of one table's indexes
// on both servers, and the check's browse through the in-memory screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbadmin/index_check.h"
#include "maintenance_queue_fixture.h"
#include "runtime/strfuncs.h"
#include "sqldriver/catalog_functions.h"

namespace rvz::dbmaint {
namespace {

const rt::Value kUg = rt::arr({rt::arr({"C001", "C", 3, 0}), rt::arr({"C005", "C", 3, 0})});
const rt::Value kCg2 = rt::arr({rt::arr({"C500", "C", 5, 0})});

class IndexCheck : public MaintenanceDb {
protected:
    void SetUp() override {
        MaintenanceDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TABELAS__INCLUIR_TABELA("m003", kUg);    // UG: two tags in the catalogue
        TABELAS__INCLUIR_TABELA("m3261", kCg2);  // CG2: no index list
        ASSERT_EQ(tags("m003_dbf"), 2u);
    }
    std::size_t tags(const char* table) { return SR_LISTINDEX(table).size(); }
    const LinhaDeIndices* find(const std::vector<LinhaDeIndices>& rows, const std::string& code) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.arquivo == code; });
        return it == rows.end() ? nullptr : &*it;
    }
};

TEST_P(IndexCheck, DifferingTableIsListedAndRebuiltFromTheCatalogue) {
    ASSERT_TRUE(SR_DROPINDEX("02"));
    std::vector<std::string> progress;
    auto rows = conferirIndicesDasTabelas(false, [&](const std::string& l) {
        progress.push_back(l);
        return true;
    });
    for (const auto& r : rows) EXPECT_NE(rt::UPPER(r.arquivo).rfind("SR", 0), 0u) << r.arquivo;
    const LinhaDeIndices* ug = find(rows, "m003");
    ASSERT_NE(ug, nullptr);
    EXPECT_EQ(ug->alias, "UG");
    EXPECT_EQ(ug->ajustou, "S") << ug->descricao;
    const LinhaDeIndices* cg2 = find(rows, "m3261");
    ASSERT_NE(cg2, nullptr);
    EXPECT_EQ(cg2->ajustou, "N") << cg2->descricao;
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress[0].rfind("Lendo 1 de um total de ", 0), 0u) << progress[0];
    EXPECT_EQ(tags("m003_dbf"), 1u) << "the check created an index";

    EXPECT_TRUE(RECRIAR_INDICES_DE_UMA_TABELA("m003", "UG"));
    EXPECT_EQ(tags("m003_dbf"), 2u);
    EXPECT_EQ(rt::workAreas().areaOfAlias("UG"), 0);
    rows = conferirIndicesDasTabelas(false);
    ASSERT_NE(find(rows, "m003"), nullptr);
    EXPECT_EQ(find(rows, "m003")->ajustou, "N") << find(rows, "m003")->descricao;

    // Stopping at the first table lists nothing.
    EXPECT_TRUE(conferirIndicesDasTabelas(false, [](const std::string&) { return false; }).empty());
}

TEST_P(IndexCheck, ReindexOfATableWithoutCatalogueIndexesDropsNothing) {
    EXPECT_FALSE(RECRIAR_INDICES_DE_UMA_TABELA("m3261", "CG2"));
    EXPECT_EQ(tags("m003_dbf"), 2u);
    EXPECT_EQ(rt::workAreas().areaOfAlias("CG2"), 0);
}

TEST_P(IndexCheck, IndexListSortedByTagAndDroppingTheBagTakesEveryTag) {
    const rt::Value list = ARRAY_COM_OS_INDICES_DA_TABELA_K_BD("m003_dbf");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_LT(rt::ALLTRIM(list.at(0).at(5).str()), rt::ALLTRIM(list.at(1).at(5).str()));
    APAGAR_INDICES_K_BD("m003_dbf", rt::arr({list.at(1)}));
    EXPECT_EQ(tags("m003_dbf"), 0u);
    EXPECT_TRUE(SR_EXISTTABLE("m003_dbf"));
}

TEST_P(IndexCheck, BrowseShowsOnlyDifferingTablesAndTheFilterTogglesThem) {
    ASSERT_TRUE(SR_DROPINDEX("02"));
    testing::ScreenAtKeyWait dumps;
    // Esc typed ahead would stop the check itself: the browse is left
    // with the filter key pressed twice and then Esc.
    keys("SFF{ESC}{ESC}");
    EXPECT_TRUE(CONFERIR_E_AJUSTAR_INDICES_K_BD());
    bool differing = false, agreeing = false;
    for (const auto& d : dumps.dumps()) {
        if (d.find("M52-Conferencia de Indices") == std::string::npos) continue;
        if (d.find("m003") != std::string::npos && d.find("m3261") == std::string::npos) differing = true;
        if (d.find("m3261") != std::string::npos && d.find("m003") == std::string::npos) agreeing = true;
    }
    EXPECT_TRUE(differing) << "the differing table was not listed alone";
    EXPECT_TRUE(agreeing) << "the filter did not switch to the agreeing tables";
    if (!differing || !agreeing)
        for (const auto& d : dumps.dumps()) ADD_FAILURE() << d;
}

TEST_P(IndexCheck, PrimaryKeyTestTellsEnforcedFromNotAndLeavesNoTestRows) {
    // Empty table: test values; the second row with the same key is refused.
    EXPECT_TRUE(TEM_PRIMARY_KEY_CHAVE("m003", "UG"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM m003_dbf"), 0);

    // The same table without the key: both rows go in and are removed.
    rt::workAreas().closeAll();
    ASSERT_TRUE(SR_DROPTABLE("m003_dbf"));
    ASSERT_TRUE(criarTabelaSql("m003_dbf", kUg));
    ASSERT_TRUE(rt::dbUseArea(true, "SQLDRV", "m003_dbf", "T1", true));
    ASSERT_TRUE(rt::dbAppend());
    rt::fieldPutByName("C001", rt::Value("ABC"));
    rt::dbCommit();
    rt::workAreas().closeAll();
    EXPECT_FALSE(TEM_PRIMARY_KEY_CHAVE("m003", "UG"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM m003_dbf"), 1);
    EXPECT_FALSE(TEM_PRIMARY_KEY_CHAVE("m3261", "CG2"));  // no primary key in the catalogue
}

RVZ_INSTANTIATE_SERVERS(IndexCheck);

}  // namespace
}  // namespace rvz::dbmaint
