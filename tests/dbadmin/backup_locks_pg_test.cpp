// The backup from the form against the real PostgreSQL while another
// session holds a table: pg_dump waits a bounded time for it and then says
// the server's reason, and Esc abandons the wait at once; either way no
// backup file is left under the name.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>

#include "common/backup_fixture.h"
#include "common/other_session.h"
#include "dbadmin/backup.h"
#include "runtime/names.h"

namespace fs = std::filesystem;
using namespace rvz::testing;

namespace {

using Clock = std::chrono::steady_clock;

class BackupUnderALock : public BackupFolderTest {
protected:
    void SetUp() override {
        BackupFolderTest::SetUp();
        rt::setName("W_GERAR_BKP", "N");
    }
};

TEST_F(BackupUnderALock, WaitsABoundedTimeOrUntilEsc) {
    RVZ_REQUIRE_PG(pg);
    const std::string db = uniqueDatabaseName("rvz_bkp_lock");
    ASSERT_TRUE(psql(pg, pg.database, "CREATE DATABASE " + db));
    ASSERT_TRUE(psql(pg, db, "CREATE TABLE m001_dbf (c1 text)"));
    ServerInfo target = pg;
    target.database = db;
    const std::string host = pg.host + ":" + std::to_string(pg.port);
    struct Case {
        const char* name;
        const char* keys;
        const char* said;
        std::chrono::seconds within;
    };
    const Case cases[] = {
        {"esc", "{ESC}{WAIT}", "pg_dump abandonado pelo operador (ESC)", std::chrono::seconds(10)},
        {"bound", "{WAIT}", "Tabela em uso por outra sessao: pg_dump: error: query failed: ERROR: canceling statement", rvz::dbtools::kEsperaPelasTabelas + std::chrono::seconds(15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            OtherSession holder(target, true);
            ASSERT_EQ(holder.run("BEGIN"), "");
            ASSERT_EQ(holder.run("LOCK TABLE m001_dbf IN ACCESS EXCLUSIVE MODE"), "");
            // A backup that waited for good would hang the test: the hold
            // ends on its own after a minute.
            std::atomic<bool> done{false};
            std::thread guard([&] {
                const auto end = Clock::now() + std::chrono::seconds(60);
                while (!done && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                holder.run("COMMIT");
            });
            keys(c.keys);
            const auto start = Clock::now();
            EXPECT_FALSE(rvz::IMP_DATABASE_BD("M", db, pg.user, pg.password, host, "lock.backup", "P",
                                              pgBinDir() + "/"));
            EXPECT_LT(Clock::now() - start, c.within);
            done = true;
            guard.join();
        }
        // A long reason shows whole in the alert box.
        EXPECT_TRUE(shown().find(c.said) != std::string::npos || shownWholeInAlert(screens_->dumps(), c.said))
            << shown();
        EXPECT_FALSE(fs::exists(dir_ / "lock.backup"));
    }
    dropDatabase(pg, db);
}

}  // namespace
