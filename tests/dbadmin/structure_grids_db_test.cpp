// Grid-definition tables against the servers: recreation, the structure
// update of m667/m668 with the builders run afterwards, and the entry's
// transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dbadmin/structure_grids.h"
#include "runtime/registry.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/transactions.h"
#include "structure_grids_fixture.h"

namespace rvz {
namespace {

using testing::fieldRows;

// Registered in SetUp as recording routines. The update test expects them in this order, with the
// second called with "V".
const char* const kBuilders[] = {
    "LIMPAR_AS_TABELAS_DE_COLUNAS_DOS_GRIDS",
    "CAMPOS_TABELA_CAMPOS_P_COLUNAS_DOS_GRIDS",
    "GRID_POR_TELA_GRUPO_DE_MODULOS",
    "GRID_POR_TELA_GRUPO_DE_RODAPES",
    "GRID_POR_TELA_MODULOS",
    "GERAR_TABELAS_PARA_RELATION_MODULO_DE_GRIDS",
};
// The seven tables the grid check is expected to recreate empty from their layouts.
const char* const kRecreated[] = {"m806", "m807", "m808", "m809", "m810", "m811", "m836"};

class StructureGridsDb : public testing::StructureRestDb {
protected:
    // SetUp creates m004. The others are made by the tests or by the routines under test, and all
    // are dropped before and after each test.
    std::vector<std::string> tables() const override {
        return {"m004", "m667", "m668", "m806", "m807", "m808", "m809", "m810", "m811", "m836"};
    }
    void SetUp() override {
        StructureRestDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The builders belong to the suite's screen modules: recorders here,
        // one of which fails on request.
        for (const char* b : kBuilders) {
            // Each recorder appends its name to calls_, followed by its first argument in
            // parentheses when one is given. It raises an rt::Error when its name equals failing_,
            // so a test can make exactly one builder fail.
            rt::registerRoutine(b, [this, name = std::string(b)](std::span<rt::Value> a) {
                calls_.push_back(name + (a.empty() ? "" : "(" + a[0].str() + ")"));
                if (name == failing_) {
                    rt::Error e;
                    e.description = "builder failed";
                    rt::raise(e);
                }
                return rt::Value{};
            });
        }
        // m004 (C753, C754) is created before every test.
        TABELAS__INCLUIR_TABELA("m004", fieldRows({{"C753", "C", 12, 0}, {"C754", "C", 50, 0}}));
    }
    std::set<std::string> names(const rt::Value& structure) {
        std::set<std::string> out;
        // Names are upper-cased so that names read back from the server compare equal to the
        // layout's names.
        for (std::size_t i = 0; i < structure.size(); ++i) out.insert(rt::UPPER(structure.at(i).at(0).str()));
        return out;
    }
    std::set<std::string> layoutNames(const char* code) {
        rt::Value f;
        // f receives the routine's second output, which these comparisons ignore.
        return names(OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO(code, f));
    }
    // Returns the third element (the width) of the named field, or -1 when it is absent. The field
    // must be given in upper case because only the structure's names are upper-cased.
    int widthOf(const rt::Value& structure, std::string_view field) {
        for (std::size_t i = 0; i < structure.size(); ++i)
            if (rt::UPPER(structure.at(i).at(0).str()) == field) return static_cast<int>(structure.at(i).at(2).toInt());
        return -1;
    }

    std::vector<std::string> calls_;
    std::string failing_;
};

TEST_P(StructureGridsDb, RecreatingATableEmptiesItAndGivesItItsLayout) {
    TABELAS__INCLUIR_TABELA("m806", fieldRows({{"CodigTabCo", "C", 3, 0}, {"VELHO", "C", 5, 0}}));
    appendByAlias("AR6", {{"CodigTabCo", rt::Value("001")}});
    ASSERT_EQ(rowsOf("AR6", {"CodigTabCo"}).size(), 1u);

    // The old VELHO field and the row in AR6 must both be gone afterwards.
    EXPECT_TRUE(RECRIAR_TABELA_P_GRID_DE_TELAS("m806"));
    EXPECT_EQ(names(structureOf("m806_dbf")), layoutNames("m806"));
    EXPECT_TRUE(rowsOf("AR6", {"CodigTabCo"}).empty());
    EXPECT_EQ(rt::workAreas().areaOfAlias("AR6"), 0);
}

// m667 is expected to gain its layout fields, with C754 widened from 10 to 30 while its row is
// kept. m809 is emptied even though its alias is open, and the builders run in order.
TEST_P(StructureGridsDb, CheckUpdatesM667KeepingItsRowsRecreatesTheSevenAndRunsTheBuilders) {
    // An older m667: fewer fields and a narrower description.
    TABELAS__INCLUIR_TABELA("m667", fieldRows({{"C753", "C", 12, 0}, {"C754", "C", 10, 0}}));
    appendByAlias("AD7", {{"C753", rt::Value("M1234")}, {"C754", rt::Value("TELA")}});
    TABELAS__INCLUIR_TABELA("m809", fieldRows({{"C753", "C", 12, 0}}));
    appendByAlias("AR9", {{"C753", rt::Value("M9")}});
    G_BD_ABRE("AR9");  // an open alias must not keep its table from being recreated

    EXPECT_TRUE(CONFERIR_ESTRUTURA_DAS_TABELAS_P_GRIDS_K_VERSAO());

    const rt::Value m667 = structureOf("m667_dbf");
    EXPECT_EQ(names(m667), layoutNames("m667"));
    EXPECT_EQ(widthOf(m667, "C754"), 30);
    EXPECT_EQ(rowsOf("AD7", {"C753", "C754"}), (std::vector<std::vector<std::string>>{{"M1234", "TELA"}}));
    EXPECT_EQ(names(structureOf("m668_dbf")), layoutNames("m668"));
    for (const char* code : kRecreated) {
        EXPECT_TRUE(TABELAS__EXISTE(code)) << code;
        EXPECT_EQ(names(structureOf(std::string(code) + "_dbf")), layoutNames(code)) << code;
    }
    EXPECT_TRUE(rowsOf("AR9", {"C753"}).empty());
    // Only the second builder gets an argument, "V".
    EXPECT_EQ(calls_, (std::vector<std::string>{kBuilders[0], std::string(kBuilders[1]) + "(V)", kBuilders[2],
                                                kBuilders[3], kBuilders[4], kBuilders[5]}));
    // Every alias the check touched must be closed afterwards.
    for (const char* alias : {"MO", "AR6", "AR7", "AR8", "AR9", "AS0", "AS1", "AU6"})
        EXPECT_EQ(rt::workAreas().areaOfAlias(alias), 0) << alias;
}

// Origin "A" does nothing and runs no builder. No origin asks the operator first. "B" asks
// nothing.
TEST_P(StructureGridsDb, TheEntryByOrigin) {
    // "A": nothing at all.
    EXPECT_FALSE(ATUALIZAR_TABELAS_PARA_OS_GRIDS_K_VERSAO("A"));
    EXPECT_FALSE(TABELAS__EXISTE("m806"));
    EXPECT_TRUE(calls_.empty());

    // Operator: refused confirmation does nothing; confirmed runs and ends
    // with the closing alert.
    keys("N");
    EXPECT_FALSE(ATUALIZAR_TABELAS_PARA_OS_GRIDS_K_VERSAO());
    EXPECT_FALSE(TABELAS__EXISTE("m806"));
    testing::ScreenAtKeyWait seen;
    keys("S{ENTER}");
    EXPECT_TRUE(ATUALIZAR_TABELAS_PARA_OS_GRIDS_K_VERSAO());
    EXPECT_TRUE(TABELAS__EXISTE("m806"));
    ASSERT_FALSE(seen.dumps().empty());
    EXPECT_NE(seen.dumps().back().find("Fim de Execucao da Rotina...."), std::string::npos);

    // "B": no questions; a failing builder rolls the work back and is
    // reported, and the entry answers false.
    failing_ = kBuilders[2];
    calls_.clear();
    // The ENTERs dismiss alerts. With the third builder failing, only three calls are recorded,
    // the call answers false, and no transaction is left open.
    keys("{ENTER}{ENTER}{ENTER}");
    EXPECT_FALSE(ATUALIZAR_TABELAS_PARA_OS_GRIDS_K_VERSAO("B"));
    EXPECT_EQ(calls_.size(), 3u);
    EXPECT_EQ(SR_TRANSACTIONCOUNT(), 0);
}

RVZ_INSTANTIATE_SERVERS(StructureGridsDb);

}  // namespace
}  // namespace rvz
