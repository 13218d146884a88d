// Structure tools against the servers: creating a catalogue table with its
// indexes, the index check against the catalogue, and field changes.
#include <gtest/gtest.h>

#include "common/console_fixture.h"
#include "common/server_env.h"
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

struct Backend {
    const char* name;
    int type;
    std::optional<testing::ServerInfo> (*server)();
};
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }
const Backend kBackends[] = {
    {"PostgreSQL", conntype::PostgreSQL, &testing::postgresServer},
    {"MariaDB", conntype::MySQL, &testing::mariadbServer},
};

class StructureDb : public testing::ConsoleTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        auto s = GetParam().server();
        if (!s) {
            if (testing::inCi()) FAIL() << GetParam().name << " test server missing";
            GTEST_SKIP() << GetParam().name << " test server not configured (run scripts/test.sh)";
        }
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e);
            return rt::ErrorAction::Default;
        });
        handlerSet_ = true;
        resetDriverSwitches();
        SR_USEDELETEDS(false);
        SR_SETFASTOPEN(true);
        ASSERT_TRUE(SQLDRV_REGISTER());
        registerStructureRoutines();
        main_ = SR_ADDCONNECTION(GetParam().type, s->connectionString());
        ASSERT_GT(main_, 0);
        rt::declareGlobal("NCNN", main_);
        rt::declareGlobal("V_RET_DADOS_INDICES_DA_TABELA", "N");
        drop("m003_dbf");
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        if (main_ > 0 && SR_GETCNN(main_)) drop("m003_dbf");
        SR_END();
        resetDriverSwitches();
        if (handlerSet_) rt::setErrorHandler(previous_);
        ConsoleTest::TearDown();
    }
    void drop(const std::string& t) {
        SR_CONNECTION* c = SR_GETCNN(main_);
        c->Exec("DROP TABLE " + t, false);
        c->Commit();
        if (GetParam().type == conntype::PostgreSQL) {
            c->Exec("DROP SEQUENCE " + t + "_sq", false);
            c->Commit();
        }
        c->Exec("DELETE FROM SR_MGMNTINDEXES WHERE TABLE_ = '" + rt::UPPER(t) + "'", false);
        c->Exec("DELETE FROM SR_MGMNTTABLES WHERE TABLE_ = '" + rt::UPPER(t) + "'", false);
        c->Commit();
    }
    int tagCount() {
        const rt::Value v = SR_LISTINDEX("m003_dbf");
        return v.isArray() ? static_cast<int>(v.size()) : 0;
    }

    int main_ = 0;
    std::vector<rt::Error> errors_;
    rt::ErrorHandler previous_;
    bool handlerSet_ = false;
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
    if (!rt::routineExists("SR_CHANGESTRUCT")) GTEST_SKIP() << "the driver's structure change has not landed yet";
    EXPECT_TRUE(TABELAS__ALTERAR_TABELA("m003", rt::arr({rt::arr({"C009", "C", 5, 0})}), {}, "N", {}, {}, "S"));
    EXPECT_EQ(TABELAS__INCLUIR_UM_CAMPO_SE_NAO_EXISTE("UG", "m003", "C009", "C", 5, 0), "S");
}

INSTANTIATE_TEST_SUITE_P(Servers, StructureDb, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rvz
