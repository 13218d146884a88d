// The opener in the family's DBF mode: catalogue tables open from VDBF with
// their NTX files (missing ones created, all of them with the rebuild flag,
// the order list in catalogue order), the open/close pair, "NV" opened
// exclusively with a wait that an unattended run gives up, and tables
// outside the catalogue.
#include <gtest/gtest.h>

#include <filesystem>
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

namespace fs = std::filesystem;

class OpenTableDbfTest : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e);
            return rt::ErrorAction::Default;
        });
        registerCatalogueRoutines();
        registerOpenTableRoutines();
        rt::declareGlobal("VLINUXBD", false);
        rt::declareGlobal("VDBF", dir_.file(""));
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        rt::setErrorHandler(previous_);
        ConsoleTest::TearDown();
    }
    // m001 (US): keys C001 | C002 | C004+C002 in the catalogue.
    void makeUsers() {
        ASSERT_TRUE(rt::dbCreate(
            dir_.file("m001.dbf"),
            rt::arr({rt::arr({"C001", "C", 3, 0}), rt::arr({"C002", "C", 20, 0}), rt::arr({"C004", "C", 2, 0})})));
        const char* rows[][3] = {{"003", "carla", "02"}, {"001", "bruno", "01"}, {"002", "ana", "01"}};
        ASSERT_TRUE(rt::dbUseArea(true, "", dir_.file("m001.dbf"), "MAKE", false));
        for (auto& r : rows) {
            rt::dbAppend();
            rt::fieldPutByName("C001", rt::Value(r[0]));
            rt::fieldPutByName("C002", rt::Value(r[1]));
            rt::fieldPutByName("C004", rt::Value(r[2]));
        }
        rt::workAreas().close(rt::workAreas().areaOfAlias("MAKE"));
    }
    std::vector<std::string> orderNames(const std::string& alias) {
        rt::WorkArea* w = rt::workAreas().byAlias(alias);
        std::vector<std::string> out;
        const int n = static_cast<int>(w->orderInfo(rt::dboi::OrderCount).toInt());
        for (int i = 1; i <= n; ++i) out.push_back(w->orderInfo(rt::dboi::Name, rt::Value(i)).str());
        return out;
    }
    std::string expression(const std::string& alias, int order) {
        return rt::workAreas().byAlias(alias)->orderInfo(rt::dboi::Expression, rt::Value(order)).str();
    }

    rvz::testing::ScratchDir dir_;
    std::vector<rt::Error> errors_;
    rt::ErrorHandler previous_;
};

TEST_F(OpenTableDbfTest, CatalogueTableOpensWithItsIndexFilesInCatalogueOrder) {
    makeUsers();
    const bool abriu = G_BD_ABRE("US");
    ASSERT_TRUE(abriu);
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0].description);
    for (const char* f : {"m001a.ntx", "m001b.ntx", "m001c.ntx"}) EXPECT_TRUE(fs::exists(dir_.file(f))) << f;
    EXPECT_EQ(orderNames("US"), (std::vector<std::string>{"M001A", "M001B", "M001C"}));
    EXPECT_EQ(expression("US", 3), "C004+C002");
    EXPECT_EQ(rt::aliasName(), "US");
    EXPECT_EQ(rt::indexOrd(), 1);
    EXPECT_TRUE(rt::dbSeek(rt::Value("002")));
    EXPECT_EQ(rt::fieldGetByName("C002").str().substr(0, 3), "ana");
    // The idiom: a second open reports false, and its close leaves it open.
    const bool again = G_BD_ABRE("US");
    EXPECT_FALSE(again);
    A1_BD_CLOS_("US", rt::Value(again));
    EXPECT_NE(rt::workAreas().byAlias("US"), nullptr);
    A1_BD_CLOS_("US", rt::Value(abriu));
    EXPECT_EQ(rt::workAreas().byAlias("US"), nullptr);
}

TEST_F(OpenTableDbfTest, ExistingIndexFilesAreKeptUnlessTheRebuildFlagIsSet) {
    makeUsers();
    // A stale m001b.ntx keyed on another expression stands in for a file
    // that must not be touched by an ordinary open.
    ASSERT_TRUE(rt::dbUseArea(true, "", dir_.file("m001.dbf"), "MAKE", false));
    rt::OrderCreateInfo stale;
    stale.bag = dir_.file("m001b.ntx");
    stale.keyText = "C004";
    ASSERT_TRUE(rt::currentArea()->orderCreate(stale));
    rt::workAreas().closeAll();

    ASSERT_TRUE(G_BD_ABRE("US"));
    EXPECT_EQ(expression("US", 2), "C004");
    A1_BD_CLOS_("US");
    // Rebuild flag "S": every index file is made again from the catalogue.
    ABRIR_ARQ(rt::Value("US"), "S", "S");
    ASSERT_NE(rt::workAreas().byAlias("US"), nullptr);
    EXPECT_EQ(expression("US", 2), "C002");
    EXPECT_EQ(orderNames("US"), (std::vector<std::string>{"M001A", "M001B", "M001C"}));
    rt::workAreas().select("US");
    rt::ordSetFocus(rt::Value(3));
    std::vector<std::string> codes;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) codes.push_back(rt::fieldGetByName("C001").str());
    EXPECT_EQ(codes, (std::vector<std::string>{"002", "001", "003"}));
}

TEST_F(OpenTableDbfTest, MissingTableIsTheMissingTableStop) {
    rt::declareGlobal("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "S");
    EXPECT_FALSE(G_BD_ABRE("US"));
    EXPECT_EQ(rt::workAreas().byAlias("US"), nullptr);
    ASSERT_FALSE(errors_.empty());  // G_FIM ends the program through the handler
}

TEST_F(OpenTableDbfTest, NvOpensExclusivelyAndAnUnattendedWaitGivesUp) {
    ASSERT_TRUE(rt::dbCreate(dir_.file("m230.dbf"), rt::arr({rt::arr({"C001", "N", 8, 0})})));
    // Another holder of m230.dbf (its own open of the file).
    ASSERT_TRUE(rt::dbUseArea(true, "", dir_.file("m230.dbf"), "HOLDER", true));
    rt::declareGlobal("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "S");
    EXPECT_FALSE(G_NOVO_ABRE("NV"));
    EXPECT_EQ(rt::workAreas().byAlias("NV"), nullptr);
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back().operation, "w_erro_esperando_destravar_NV");
    // It waited its bounded rounds of 80 tries of 0.1 second, no more.
    EXPECT_GE(elapsedMs(), kUnattendedWaitRounds * kWaitTriesPerRound * 100);
    EXPECT_LT(elapsedMs(), (kUnattendedWaitRounds + 1) * kWaitTriesPerRound * 100);

    // Once the file is free it opens exclusively: nobody else may share it.
    errors_.clear();
    rt::workAreas().close(rt::workAreas().areaOfAlias("HOLDER"));
    EXPECT_TRUE(G_NOVO_ABRE("NV"));
    EXPECT_TRUE(errors_.empty());
    EXPECT_FALSE(rt::workAreas().byAlias("NV")->isShared());
    EXPECT_FALSE(G_NV_ABRE("NV"));  // already open
    EXPECT_FALSE(G_ABRE("NV"));
    EXPECT_EQ(rt::aliasName(), "NV");
}

TEST_F(OpenTableDbfTest, TableOutsideTheCatalogueGetsItsIndexFiles) {
    ASSERT_TRUE(
        rt::dbCreate(dir_.file("m610.dbf"), rt::arr({rt::arr({"C001", "C", 4, 0}), rt::arr({"C002", "N", 5, 0})})));
    EXPECT_TRUE(ABRE_ARQUIVO("m610.dbf", "X610", {"C001", "STR(C002,5)+C001"}));
    EXPECT_TRUE(fs::exists(dir_.file("m610i01.ntx")));
    EXPECT_TRUE(fs::exists(dir_.file("m610i02.ntx")));
    EXPECT_EQ(orderNames("X610"), (std::vector<std::string>{"M610I01", "M610I02"}));
    EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace rvz
