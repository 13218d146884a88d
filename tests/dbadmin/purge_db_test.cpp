// Purge of deleted rows and emptying of tables on both servers.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/scratch_folder.h"
#include "dbadmin/purge.h"
#include "maintenance_queue_fixture.h"
#include "runtime/strfuncs.h"
#include "sqldriver/catalog_functions.h"

namespace rvz::dbmaint {
namespace {

// UG's structure is two three-character fields, C001 and C005.
const rt::Value kUg = rt::arr({rt::arr({"C001", "C", 3, 0}), rt::arr({"C005", "C", 3, 0})});

// Each test gets m003_dbf, made through the catalogue, and zz_dbm_dbf, made directly in SQL
// outside it. Both hold 001, 002 and 003, with 002 marked deleted.
class Purge : public MaintenanceDb {
protected:
    void SetUp() override {
        MaintenanceDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TABELAS__INCLUIR_TABELA("m003", kUg);
        ASSERT_TRUE(criarTabelaSql("zz_dbm_dbf", kUg));
        for (const char* t : {"m003_dbf", "zz_dbm_dbf"}) {
            // The rows are appended and committed through the driver and the area is closed before
            // the UPDATE, so the deleted mark lands on rows that are already stored.
            ASSERT_TRUE(rt::dbUseArea(true, "SQLDRV", t, "T1", true));
            for (const char* v : {"001", "002", "003"}) {
                ASSERT_TRUE(rt::dbAppend());
                rt::fieldPutByName("C001", rt::Value(v));
            }
            rt::dbCommit();
            rt::workAreas().close();
            run(std::string("UPDATE ") + t + " SET sr_deleted = 'T' WHERE c001 = '002'");
        }
    }
    std::int64_t rowsOf(const std::string& t) { return count("SELECT COUNT(*) FROM " + t); }
};

TEST_P(Purge, DeletedRowsGoOnlyFromSuiteTables) {
    const auto list = tabelasParaLimpar();
    EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                            [](const auto& t) { return t.nome == "m003_dbf" && t.mostrada == "M003_DBF"; }));
    // Every listed name starts with 'M', so zz_dbm_dbf is never offered for the purge.
    for (const auto& t : list) EXPECT_EQ(t.mostrada[0], 'M') << t.mostrada;

    // "S" answers the purge's confirmation; the "N" further down refuses it, so the call answers
    // false and deletes nothing.
    keys("S");
    EXPECT_TRUE(LIMPAR_REGISTROS_DELETADOS_TODOS_ARQUIVOS());
    EXPECT_EQ(rowsOf("m003_dbf"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM m003_dbf WHERE c001 = '002'"), 0);
    EXPECT_EQ(rowsOf("zz_dbm_dbf"), 3) << "a table outside the suite was purged";

    keys("N");
    run("UPDATE m003_dbf SET sr_deleted = 'T'");
    EXPECT_FALSE(LIMPAR_REGISTROS_DELETADOS_TODOS_ARQUIVOS());
    EXPECT_EQ(rowsOf("m003_dbf"), 2) << "refused purge deleted rows";
}

TEST_P(Purge, OneTableAndEmptyingAndNamesThatAreNotTables) {
    // Called by name, the single-table purge also reaches zz_dbm_dbf (3 rows to 2), and the
    // emptying then leaves 0.
    EXPECT_TRUE(APAGAR_DELETADOS_PACK_K_BD("zz_dbm_dbf"));
    EXPECT_EQ(rowsOf("zz_dbm_dbf"), 2);
    EXPECT_TRUE(LIMPAR_ARQUIVO_ZAP_K_BD("zz_dbm_dbf"));
    EXPECT_EQ(rowsOf("zz_dbm_dbf"), 0);

    // A name is only ever an identifier: no second statement runs.
    testing::ScreenAtKeyWait dumps;
    // A name carrying further SQL is refused. m003_dbf remains with all 3 rows, its deleted row
    // included.
    EXPECT_FALSE(APAGAR_DELETADOS_PACK_K_BD("m003_dbf; DROP TABLE m003_dbf"));
    EXPECT_FALSE(LIMPAR_ARQUIVO_ZAP_K_BD("m003_dbf WHERE 1=1; DROP TABLE m003_dbf"));
    EXPECT_TRUE(SR_EXISTTABLE("m003_dbf"));
    EXPECT_EQ(rowsOf("m003_dbf"), 3);
    EXPECT_TRUE(dumps.showed("NAO Excluiu Todos no Banco de Dados de"));
}

TEST_P(Purge, TableCopiedIntoADbfFileOfTheFolder) {
    const testing::ScratchFolder folder("rvz-dbm");
    const std::string dir = folder.path().string();
    EXPECT_TRUE(EXP_DO_BD_PARA_DBF(dir, "m003.dbf", "UG"));
    ASSERT_TRUE(std::filesystem::exists(dir + "/m003.dbf"));
    ASSERT_TRUE(rt::dbUseArea(true, "", dir + "/m003.dbf", "COPIA", false));
    EXPECT_EQ(rt::lastRec(), 3);
    rt::workAreas().close();

    // Missing table: confirmed, still missing, nothing written.
    keys("S");
    // A missing table answers false and writes no file even after "S" is given. A name reaching
    // outside the folder is refused too.
    EXPECT_FALSE(EXP_DO_BD_PARA_DBF(dir, "m004", "UG"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/m004.dbf"));
    EXPECT_FALSE(EXP_DO_BD_PARA_DBF(dir, "../m003", "UG"));
}

RVZ_INSTANTIATE_SERVERS(Purge);

}  // namespace
}  // namespace rvz::dbmaint
