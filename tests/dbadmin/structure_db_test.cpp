// Structure tools against the servers: creating a catalogue table with its
// indexes, the index check against the catalogue, and field changes.
#include <gtest/gtest.h>

#include "common/console_fixture.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "dbaccess/open_table.h"
#include "dbadmin/index_check.h"
#include "dbadmin/structure.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqldrv_alter.h"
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

// A table of the suite's older layout as the server holds it (logicals in
// plain TINYINT on MySQL/MariaDB, numbers in DECIMAL(12,2), the record
// number in BIGINT(15)) agrees with a field list of the same fields: the
// structure evolution changes nothing and the primary-key check sees no
// width that differs, on both servers.
TEST_P(StructureDb, TableOfTheSameFieldsAgreesWithItsListOnBothServers) {
    enterScratchFolder("rvz-structure-db");
    exec(std::string("CREATE TABLE m003_dbf ") +
         (isPg() ? "(c001 CHAR(3), c005 CHAR(3), c010 NUMERIC(12,2), l001 BOOLEAN, sr_recno NUMERIC(15,0))"
                 : "(c001 CHAR(3), c005 CHAR(3), c010 DECIMAL(12,2), l001 TINYINT, "
                   "sr_recno BIGINT(15) NOT NULL UNIQUE AUTO_INCREMENT)"));
    const rt::Value fields = rt::arr({rt::arr({"C001", "C", 3, 0}), rt::arr({"C005", "C", 3, 0}),
                                      rt::arr({"C010", "N", 12, 2}), rt::arr({"L001", "L", 1, 0})});
    const auto columnTypes = [&] {
        return joinedRows(std::string("SELECT column_name, ") + (isPg() ? "data_type" : "column_type") +
                          " FROM information_schema.columns WHERE table_name = 'm003_dbf' AND table_schema = " +
                          (isPg() ? "current_schema()" : "DATABASE()") + " ORDER BY ordinal_position");
    };
    const std::vector<std::string> before = columnTypes();

    ASSERT_TRUE(rt::dbUseArea(true, "SQLDRV", "m003_dbf", "T1", true));
    const rt::Value current = SR_DBSTRUCT();
    rt::workAreas().closeAll();
    EXPECT_FALSE(CONFERIR_E_ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA("m003", fields, "C001", current));

    EXPECT_TRUE(ATUALIZAR_A_TABELA_K_VERSAO("m003", "UG", fields));
    EXPECT_EQ(columnTypes(), before);
    EXPECT_EQ(testing::readFile(scratchFolder() / "changestruct.log"), "") << "a change was attempted";
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

RVZ_INSTANTIATE_SERVERS(StructureDb);

}  // namespace
}  // namespace rvz
