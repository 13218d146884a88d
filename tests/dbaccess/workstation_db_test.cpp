// The workstation registry on both servers: a PC never registered gets the
// next code and one row; a PC with rows of older registrations keeps the
// one of its system, folder and disk, loses the stale ones, and is updated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/server_fixture.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbaccess/workstation.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "startup/program_routines.h"

namespace rvz {
namespace {

using testing::fieldRow;

// Each test runs against freshly created m001_dbf and m842_dbf tables on the main connection, with
// the user global set to "007".
class WorkstationDb : public testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        // The tests append through the aliases US and AV2, so aliases must resolve to tables
        // first.
        openTablesByAlias();
        // The station-code allocator comes with the program's routines.
        if (!rt::routineExists("ESTACAO__CALCULAR_NOVO_CODIGO")) registerProgramRoutines();
        ASSERT_GT(openMain(), 0);
        // This user code ends up in the c001 column of each saved row.
        rt::declareGlobal("VUSU", "007");
        dropBeforeAndAfter({"m001_dbf", "m842_dbf"});
        SR_SETACTIVECONNECTION(main_);
        ASSERT_TRUE(rt::dbCreate(
            "m001_dbf", rt::arr({fieldRow("C001", "C", 3), fieldRow("C002", "C", 40), fieldRow("C004", "C", 10)}),
            "SQLDRV", false, {}, main_));
        const rt::Value av2 =
            rt::arr({fieldRow("CODIGESTAC", "C", 20), fieldRow("NOMEPC", "C", 50), fieldRow("NROHDESTAC", "C", 60),
                     fieldRow("IPCOMPUT", "C", 50), fieldRow("IPFIXO", "C", 1), fieldRow("IPGATEWAY", "C", 50),
                     fieldRow("IPROTA", "C", 50), fieldRow("LINUXWINDO", "C", 1), fieldRow("ACESSOSITE", "C", 1),
                     fieldRow("DIRETORIO", "C", 80), fieldRow("SERVIESTAC", "C", 1), fieldRow("KORVOINI", "M", 10),
                     fieldRow("C001", "C", 3), fieldRow("C262", "D", 8), fieldRow("C263", "C", 8)});
        ASSERT_TRUE(rt::dbCreate("m842_dbf", av2, "SQLDRV", false, {}, main_));
        appendByAlias("US", {{"C001", "KOR"}});
    }

    // Live rows as "code|pc|system|folder|gateway|user", in record order.
    std::vector<std::string> rows() {
        SR_CONNECTION* c = SR_GETCNN(main_);
        rt::Value r;
        // Only rows not marked deleted count, in record order, so rows the routine removes vanish
        // from the result.
        EXPECT_EQ(c->Exec("SELECT codigestac, nomepc, linuxwindo, diretorio, ipgateway, c001 FROM m842_dbf "
                          "WHERE sr_deleted = ' ' ORDER BY sr_recno",
                          true, true, &r),
                  sqlrc::Success);
        c->Commit();
        std::vector<std::string> out;
        for (std::size_t i = 0; i < r.size(); ++i) {
            std::string line;
            // Each column is converted, right-trimmed and joined with "|"; an empty column shows
            // as nothing between bars, as in "000007|CAIXA02|W|C:\\K||".
            for (std::size_t j = 0; j < 6; ++j) line += (j ? "|" : "") + rt::RTRIM(rt::padConv(r.at(i).at(j)));
            out.push_back(line);
        }
        return out;
    }
};

TEST_P(WorkstationDb, NewPcGetsNextCodeAndOneRow) {
    // Skipped when registration left no allocator in place.
    if (!rt::routineExists("ESTACAO__CALCULAR_NOVO_CODIGO")) GTEST_SKIP() << "no station-code allocator registered";
    StationData d;
    // The name is saved trimmed and upper-cased, so " caixa01 " becomes "CAIXA01".
    d.pcName = " caixa01 ";
    d.diskNumber = "HD1";
    d.system = "L";
    d.folder = "/korvo";
    d.gateway = "10.0.0.1";
    EXPECT_TRUE(ESTACAO__ATUALIZAR_DADOS(d));
    // The first code handed out on an empty registry.
    EXPECT_EQ(d.code, "000001");
    EXPECT_EQ(rows(), (std::vector<std::string>{"000001|CAIXA01|L|/korvo|10.0.0.1|007"}));
    // Saved again with its code: the same row is updated.
    d.gateway = "10.0.0.254";
    EXPECT_TRUE(ESTACAO__ATUALIZAR_DADOS(d));
    EXPECT_EQ(rows(), (std::vector<std::string>{"000001|CAIXA01|L|/korvo|10.0.0.254|007"}));
    // The routine leaves no AV2 area open behind it.
    EXPECT_EQ(rt::workAreas().byAlias("AV2"), nullptr);
    EXPECT_TRUE(errors_.empty()) << errorsText();

    // Settings saved with no database reachable, or a database without the
    // registry table: nothing to update, and no error.
    drop("m842_dbf");
    // With the registry table dropped the call returns false, and with NCNN at 0 it also returns
    // false; neither case raises an error.
    EXPECT_FALSE(ESTACAO__ATUALIZAR_DADOS(d));
    rt::setName("NCNN", 0);
    EXPECT_FALSE(ESTACAO__ATUALIZAR_DADOS(d));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(WorkstationDb, KnownPcKeepsItsMatchAndLosesStaleRows) {
    appendByAlias("AV2", {{"CODIGESTAC", "000005"},
                          {"NOMEPC", "CAIXA02"},
                          {"LINUXWINDO", "L"},
                          {"DIRETORIO", "/old"},
                          {"NROHDESTAC", "HD1"}});
    appendByAlias("AV2", {{"CODIGESTAC", "000006"},
                          {"NOMEPC", "CAIXA02"},
                          {"LINUXWINDO", "L"},
                          {"DIRETORIO", "/korvo"},
                          {"NROHDESTAC", "HD1"}});
    appendByAlias("AV2", {{"CODIGESTAC", "000007"},
                          {"NOMEPC", "CAIXA02"},
                          {"LINUXWINDO", "W"},
                          {"DIRETORIO", "C:\\K"},
                          {"NROHDESTAC", "HD1"}});
    // Three rows for CAIXA02 on disk HD1 and one for another PC. Row 000005 shares system L but
    // has another folder, 000006 matches both system and folder, and 000007 runs system W.
    appendByAlias("AV2", {{"CODIGESTAC", "000008"}, {"NOMEPC", "OUTRO"}, {"LINUXWINDO", "L"}});
    StationData d;
    d.code = "000099";  // unknown code: dropped, found by name instead
    d.pcName = "caixa02";
    d.diskNumber = "hd1";
    d.system = "L";
    // The name, disk and folder differ from row 000006 only in case, and the match still finds it.
    d.folder = "/KORVO";
    d.gateway = "10.0.0.1";
    EXPECT_TRUE(ESTACAO__ATUALIZAR_DADOS(d));
    // The code comes from the matched row, and 000006 takes the new folder, gateway and user. Row
    // 000005 is deleted as stale, while 000007 with the other system and 000008 of the other PC
    // stay as they were.
    EXPECT_EQ(d.code, "000006");
    EXPECT_EQ(rows(), (std::vector<std::string>{"000006|CAIXA02|L|/KORVO|10.0.0.1|007", "000007|CAIXA02|W|C:\\K||",
                                                "000008|OUTRO|L|||"}));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

RVZ_INSTANTIATE_SERVERS(WorkstationDb);

}  // namespace
}  // namespace rvz
