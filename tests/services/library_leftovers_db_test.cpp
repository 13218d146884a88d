// The family's leftovers that write or read tables, on both servers: the
// deletion of a plant, a customer's running balance, a screen's column
// order per user and in general, and the font list copied and extended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "console/alias_scope.h"
#include "dbaccess/sql_helpers.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/library_leftovers.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

// Builds one field description as the four-element array {name, type, width, decimals} that
// dbCreate takes, with decimals 0 unless given.
rt::Value field(const char* n, const char* t, int w, int d = 0) { return rt::arr({n, t, w, d}); }

class LeftoversDb : public testing::ConsoleServerTest {
protected:
    // When the server is not ready, SetUp stops right after the base setup, before any table or
    // alias is opened. Otherwise the main connection must open, and user "007" is the starting
    // user whose settings the column tests look up.
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        openTablesByAlias();
        registerSqlHelperRoutines();
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("VUSU", "007");
        rt::declareGlobal("VCOR_STATUS", "W+/R");
        rt::declareGlobal("VCOR_PADRAO", "W+/B");
    }
    // Drops the table both before and after the test, so a table left by an earlier run cannot
    // change its rows. It then creates the table through the SQLDRV driver on the main connection.
    void create(const char* table, std::initializer_list<rt::Value> fields) {
        dropBeforeAndAfter({table});
        ASSERT_TRUE(rt::dbCreate(table, rt::Value::array(rt::Array(fields)), "SQLDRV", false, {}, main_)) << table;
    }
    // Appends rows of {field, value} through the alias.
    void add(const char* alias, const std::vector<std::vector<std::pair<const char*, rt::Value>>>& rows) {
        // The alias scope opens the table under the alias for the length of this call, and the
        // area is selected so that appends and field writes land in it. All rows are committed and
        // unlocked once, after the last append.
        AliasScope open(alias);
        ASSERT_TRUE(open.ok()) << alias;
        rt::AreaSelect here{std::string_view(alias)};
        for (const auto& r : rows) {
            ASSERT_TRUE(rt::dbAppend());
            for (const auto& [f, v] : r) rt::fieldPutByName(f, v);
        }
        rt::dbCommit();
        rt::dbUnlock();
    }
};

TEST_P(LeftoversDb, PlantIsDeletedOnlyWithoutLocals) {
    create("m322_dbf", {field("C333", "C", 6), field("C334", "C", 30)});
    create("m323_dbf", {field("C335", "C", 6), field("C333", "C", 6)});
    add("NP", {{{"C333", "000001"}, {"C334", "NORTE"}}, {{"C333", "000002"}, {"C334", "SUL"}}});
    add("NL", {{{"C335", "000010"}, {"C333", "000001"}}});
    bool allowed = true;
    // The permission routine is replaced by one that checks it is asked for "P31" and answers with
    // `allowed`, so each case can turn the permission off and on.
    rt::registerRoutine("G_PERMIS", [&](std::span<rt::Value> a) {
        EXPECT_EQ(a[0].str(), "P31");
        return rt::Value(allowed);
    });
    AliasScope np("NP");
    rt::workAreas().select(std::string_view("NP"));
    // A plant with a local stays.
    rt::dbGoTop();
    // Row 000001 has a local in m323 (row 000010), so even the answer "S" must leave it in place.
    keys("S");
    EXPECT_FALSE(E_P31());
    // The answer "N", or no permission, keeps the plant too.
    rt::dbGoBottom();
    keys("N");
    EXPECT_FALSE(E_P31());
    allowed = false;
    // With the permission refused, no answer is queued and the plant still stays; the query then
    // proves both rows survived the three refusals.
    EXPECT_FALSE(E_P31());
    EXPECT_EQ(joinedRows("SELECT c333 FROM m322_dbf ORDER BY c333"), (std::vector<std::string>{"000001", "000002"}));
    allowed = true;
    keys("S");
    // Only now are all conditions met (plant 000002 has no local, permission given, answer "S"),
    // and only that row is removed.
    EXPECT_TRUE(E_P31());
    EXPECT_EQ(joinedRows("SELECT c333 FROM m322_dbf ORDER BY c333"), (std::vector<std::string>{"000001"}));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(LeftoversDb, RunningBalanceFollowsDateAndTime) {
    create("m444_dbf", {field("C036", "C", 6), field("C262", "D", 8), field("C263", "C", 5), field("VALOR", "N", 12, 2),
                        field("SALDO", "N", 12, 2)});
    add("H4", {{{"C036", "000005"}, {"C262", rt::STOD("20221110")}, {"C263", "10:00"}, {"VALOR", 50.0}},
               {{"C036", "000005"}, {"C262", rt::STOD("20221109")}, {"C263", "09:00"}, {"VALOR", 100.0}},
               {{"C036", "000006"}, {"C262", rt::STOD("20221101")}, {"C263", "08:00"}, {"VALOR", 7.0}},
               {{"C036", "000005"}, {"C262", rt::STOD("20221110")}, {"C263", "08:30"}, {"VALOR", -30.25}}});
    // The running balance of customer 000005 must follow date then time, not the order of the
    // rows: 20221109 09:00 +100 gives 100.00, 20221110 08:30 -30.25 gives 69.75, 20221110 10:00
    // +50 gives 119.75. Customer 000006 is not touched and keeps 0.00.
    EXPECT_TRUE(M1261_FO_CRE(rt::Value("000005")));
    EXPECT_EQ(joinedRows("SELECT c036, saldo FROM m444_dbf ORDER BY sr_recno"),
              (std::vector<std::string>{"000005|119.75", "000005|100.00", "000006|0.00", "000005|69.75"}));
    // The routine must close the H4 area it used, leaving no alias open behind it.
    EXPECT_EQ(rt::workAreas().byAlias("H4"), nullptr);
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(LeftoversDb, ScreenColumnsOfTheUserElseGeneral) {
    create("m667_dbf", {field("C753", "C", 12), field("C001_", "C", 3), field("C754", "C", 30), field("C755", "C", 3)});
    create("m668_dbf", {field("C753", "C", 12), field("C001_", "C", 3), field("C830", "C", 1), field("C831", "C", 30),
                        field("C832", "C", 1), field("ALIAS", "C", 3)});
    add("AD7", {{{"C753", "M123"}, {"C754", "C002"}, {"C755", "2"}},
                {{"C753", "M123"}, {"C754", "C001"}, {"C755", "1"}},
                {{"C753", "M123"}, {"C754", "C003"}, {"C755", "10"}},
                {{"C753", "M999"}, {"C754", "C009"}, {"C755", "1"}}});
    add("AD8", {{{"C753", "M123"}, {"C001_", "008"}, {"C831", "C003"}},
                {{"C753", "M123"}, {"C001_", "008"}, {"C831", "C001"}}});
    rt::Value columns;
    // User "007" has no row in m668, so the general order of m667 applies, sorted by C755 as a
    // number: "1", "2", "10" gives C001, C002, C003. The screen code is given in lower case and
    // still matches M123, while the M999 row is left out.
    ASSERT_TRUE(VER_SE_TEM_CONFIG_COLUNAS_POR_TELA("m123", columns));
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns.at(0).str() + columns.at(1).str() + columns.at(2).str(), "C001C002C003");
    rt::declareGlobal("VUSU", "008");
    // User "008" has its own rows, which win over the general order and come in the order they
    // were added: C003, then C001.
    ASSERT_TRUE(VER_SE_TEM_CONFIG_COLUNAS_POR_TELA("M123", columns));
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns.at(0).str() + columns.at(1).str(), "C003C001");
    EXPECT_FALSE(VER_SE_TEM_CONFIG_COLUNAS_POR_TELA("M555", columns));

    auto fields = [] {
        return rt::arr({rt::arr({"C001", "Codigo"}), rt::arr({"C002", "Nome"}), rt::arr({"C003", "Cidade"})});
    };
    // The configured columns of user "008" come first (C003, C001), and the field not configured,
    // C002, follows after them.
    const rt::Value ordered = MONTA_ARRAY_COLUNAS_TELA("M123", fields());
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered.at(0).at(0).str() + ordered.at(1).at(0).str() + ordered.at(2).at(0).str(), "C003C001C002");
    // For a screen with no configuration the fields keep the order they were given in.
    EXPECT_EQ(MONTA_ARRAY_COLUNAS_TELA("M555", fields()).at(0).at(0).str(), "C001");
    EXPECT_EQ(rt::workAreas().byAlias("AD7"), nullptr);
    EXPECT_EQ(rt::workAreas().byAlias("AD8"), nullptr);
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(LeftoversDb, FontsCopiedAndANewOneTakesTheNextCode) {
    enterScratchFolder("rvz_fonts");
    rt::declareGlobal("VTMP", "");
    create("m746_dbf", {field("C860", "C", 4), field("C861", "C", 30)});
    add("AL6", {{{"C860", "0001"}, {"C861", "ARIAL"}}, {{"C860", "0007"}, {"C861", "COURIER"}}});
    // The copy of the font table opens as TMP_AL6 with both rows, each marked "Tabela no Korvo" in
    // ORIGEM.
    ASSERT_TRUE(CRIAR_E_GRAVAR_FONTE_NO_KORVO_K5441());
    ASSERT_NE(rt::workAreas().byAlias("TMP_AL6"), nullptr);
    {
        rt::AreaSelect tmp(std::string_view("TMP_AL6"));
        EXPECT_EQ(rt::lastRec(), 2);
        rt::dbGoTop();
        EXPECT_EQ(rt::trimBlanks(rt::fieldGetByName("ORIGEM").str()), "Tabela no Korvo");
        // A font of the system, not in the table yet, under a "99" code.
        ASSERT_TRUE(rt::dbAppend());
        rt::fieldPutByName("C860", rt::Value("9901"));
        rt::fieldPutByName("C861", rt::Value("TAHOMA"));
        rt::fieldPutByName("ORIGEM", rt::Value("Fonte do Sistema"));
        rt::dbCommit();
    }
    // A code already in m746 comes back unchanged and nothing is written.
    EXPECT_EQ(GRAVAR_FONTE_NO_KORVO_K5441(rt::Value("0007")), "0007");
    // With "N" as second argument the system font is not written and its own code is returned.
    EXPECT_EQ(GRAVAR_FONTE_NO_KORVO_K5441(rt::Value("9901"), "N"), "9901");
    // Written, the system font gets the code after the highest in the table: 0007 is highest, so
    // TAHOMA becomes 0008.
    EXPECT_EQ(GRAVAR_FONTE_NO_KORVO_K5441(rt::Value("9901")), "0008");
    // A code found neither in the table nor in the copy gives an empty answer.
    EXPECT_EQ(GRAVAR_FONTE_NO_KORVO_K5441(rt::Value("5555")), "");
    EXPECT_EQ(joinedRows("SELECT c860, c861 FROM m746_dbf ORDER BY c860"),
              (std::vector<std::string>{"0001|ARIAL", "0007|COURIER", "0008|TAHOMA"}));
    rt::AreaSelect tmp(std::string_view("TMP_AL6"));
    rt::dbGoBottom();
    // The temporary row takes the new code and its ORIGEM changes to "Tabela no Korvo", so the
    // copy agrees with the table.
    EXPECT_EQ(rt::trimBlanks(rt::fieldGetByName("C860").str()), "0008");
    EXPECT_EQ(rt::trimBlanks(rt::fieldGetByName("ORIGEM").str()), "Tabela no Korvo");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

RVZ_INSTANTIATE_SERVERS(LeftoversDb);

}  // namespace
}  // namespace rvz
