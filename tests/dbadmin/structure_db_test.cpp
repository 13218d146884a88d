// Structure tools against the servers: creating a catalogue table with its
// indexes, the index check against the catalogue, and field changes.
#include <gtest/gtest.h>

#include "common/console_fixture.h"
#include "common/server_fixture.h"
#include "dbaccess/open_table.h"
#include "dbadmin/structure.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

class StructureDb : public testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        SR_USEDELETEDS(false);
        openTablesByAlias();
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("V_RET_DADOS_INDICES_DA_TABELA", "N");
        dropBeforeAndAfter({"m003_dbf"});
    }
    int tagCount() {
        const rt::Value v = SR_LISTINDEX("m003_dbf");
        return v.isArray() ? static_cast<int>(v.size()) : 0;
    }
};

const rt::Value kUgFields = rt::arr({rt::arr({"C001", "C", 3, 0}), rt::arr({"C005", "C", 3, 0})});

TEST_P(StructureDb, CatalogueTableIsCreatedWithItsIndexesAndTheCheckAgrees) {
    TABELAS__INCLUIR_TABELA("m003", kUgFields);
    ASSERT_TRUE(TABELAS__EXISTE("m003"));
    EXPECT_EQ(rt::workAreas().areaOfAlias("UG"), 0);  // closed again
    EXPECT_EQ(tagCount(), 2);

    const std::string ok = TABELAS__AJUSTAR_INDICES("m003", "UG", "N", "S");
    EXPECT_EQ(ok.substr(0, 1), "N") << ok;
    EXPECT_NE(ok.find("  ==>> Indice OK  <<=="), std::string::npos) << ok;
    EXPECT_EQ(ok.find("ERRADO"), std::string::npos) << ok;
}

TEST_P(StructureDb, ADifferentCountOfIndexesIsReportedWithoutCreatingAnything) {
    TABELAS__INCLUIR_TABELA("m003", kUgFields);
    ASSERT_TRUE(SR_DROPINDEX("02"));  // one of the catalogue's two tags gone
    ASSERT_EQ(tagCount(), 1);
    const std::string r = TABELAS__AJUSTAR_INDICES("m003", "UG");
    EXPECT_EQ(r.substr(0, 1), "S") << r;
    EXPECT_EQ(tagCount(), 1);

    // Dropped and built again from the catalogue.
    TABELAS__AJUSTAR_INDICES("m003", "UG", "N", "N", "S", "S", "S");
    EXPECT_EQ(tagCount(), 2);
}

TEST_P(StructureDb, MissingTableIsLeftAloneAndAFieldChangeGoesThroughTheDriver) {
    EXPECT_TRUE(TABELAS__ALTERAR_TABELA("m003", rt::arr({rt::arr({"C009", "C", 5, 0})}), {}, "N", {}, {}, "S"));
    EXPECT_FALSE(TABELAS__EXISTE("m003"));

    TABELAS__INCLUIR_TABELA("m003", kUgFields);
    EXPECT_TRUE(TABELAS__ALTERAR_TABELA("m003", rt::arr({rt::arr({"C009", "C", 5, 0})}), {}, "N", {}, {}, "S"));
    EXPECT_EQ(TABELAS__INCLUIR_UM_CAMPO_SE_NAO_EXISTE("UG", "m003", "C009", "C", 5, 0), "S");
}

RVZ_INSTANTIATE_SERVERS(StructureDb);

}  // namespace
}  // namespace rvz
