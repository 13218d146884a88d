#pragma once
// Fixture of the database-maintenance tests: the in-memory console, a
// scratch database per test on each test server (the queue's control rows
// and the catalogue's m<number>_dbf tables start from nothing), the
// catalogue's opener and the structure tools registered, and an error
// handler that records errors and lets the failing operation go on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "common/table_routines.h"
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

class MaintenanceDb : public testing::ConsoleServerTest {
protected:
    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        useScratchDatabase(scratchOptions());
        if (!ready()) return;
        SR_SETFASTOPEN(true);
        ASSERT_TRUE(SQLDRV_REGISTER());
        testing::registerTableRoutines();
        registerRecordLockRoutines();
        registerDbMaintenanceRoutines();
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("V_RET_DADOS_INDICES_DA_TABELA", "N");
    }

    // How the scratch database is made (CREATE DATABASE's options).
    virtual std::string scratchOptions() const { return {}; }

    // A statement that should work (the test goes on when it does not).
    void run(const std::string& sql) {
        EXPECT_EQ(conn().Exec(sql, false), sqlrc::Success) << sql << ": " << conn().cSQLError;
        conn().Commit();
    }
};

}  // namespace rvz::dbmaint
