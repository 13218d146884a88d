#pragma once
// Fixture of the database-maintenance tests: the in-memory console, a
// scratch database per test on each test server (the queue's control rows
// and the catalogue's m<number>_dbf tables start from nothing), the
// catalogue's opener and the structure tools registered, and an error
// handler that records errors and lets the failing operation go on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/control_scratch_db.h"
#include "common/server_env.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbadmin/maintenance_queue.h"
#include "dbadmin/structure.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "services/alerts_silent.h"
#include "services/record_lock.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz::dbmaint {

struct Backend {
    const char* name;
    int type;
    std::optional<testing::ServerInfo> (*server)();
};
inline void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }
inline const Backend kBackends[] = {
    {"PostgreSQL", conntype::PostgreSQL, &testing::postgresServer},
    {"MariaDB", conntype::MySQL, &testing::mariadbServer},
};

class MaintenanceDb : public testing::ConsoleTest, public ::testing::WithParamInterface<Backend> {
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
        scratch_ = std::make_unique<testing::ScratchDatabase>(*s, GetParam().type);
        ASSERT_TRUE(scratch_->ok()) << "cannot create a scratch database";
        resetDriverSwitches();
        SR_SETFASTOPEN(true);
        ASSERT_TRUE(SQLDRV_REGISTER());
        registerCatalogueRoutines();
        registerOpenTableRoutines();
        registerStructureRoutines();
        registerRecordLockRoutines();
        registerDbMaintenanceRoutines();
        main_ = SR_ADDCONNECTION(GetParam().type, scratch_->server().connectionString());
        ASSERT_GT(main_, 0);
        rt::declareGlobal("NCNN", main_);
        rt::declareGlobal("V_RET_DADOS_INDICES_DA_TABELA", "N");
    }

    void TearDown() override {
        rt::workAreas().closeAll();
        if (main_ > 0 && SR_GETCNN(main_)) SR_ENDTRANSACTION(main_);
        SR_END();
        scratch_.reset();
        resetDriverSwitches();
        if (handlerSet_) rt::setErrorHandler(previous_);
        ConsoleTest::TearDown();
    }

    bool isPg() const { return GetParam().type == conntype::PostgreSQL; }
    SR_CONNECTION& conn() { return *SR_GETCNN(main_); }
    void run(const std::string& sql) {
        EXPECT_EQ(conn().Exec(sql, false), sqlrc::Success) << sql << ": " << conn().cSQLError;
        conn().Commit();
    }
    rt::Value rows(const std::string& sql) {
        rt::Value r;
        EXPECT_EQ(conn().Exec(sql, false, true, &r), sqlrc::Success) << sql << ": " << conn().cSQLError;
        conn().Commit();
        return r.isArray() ? r : rt::Value::array();
    }
    std::int64_t count(const std::string& sql) { return rows(sql).at(0).at(0).toInt(); }

    std::unique_ptr<testing::ScratchDatabase> scratch_;
    int main_ = 0;
    std::vector<rt::Error> errors_;
    rt::ErrorHandler previous_;
    bool handlerSet_ = false;
};

}  // namespace rvz::dbmaint
