// The export into a MariaDB server whose administrator ends sessions left
// idle after a second (wait_timeout, and idle_transaction_timeout for one
// idle in a transaction), started by the test on 127.0.0.1.  While a file's
// rows go in on the load session the others wait (the connection's own,
// its second session, the one that made the next tables): each keeps
// itself for the run as it signs in, so none is ended and the run ends
// whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/dbf_fixture.h"
#include "common/server_fixture.h"
#include "common/throwaway_mariadb.h"
#include "dbadmin/export.h"
#include "dbadmin/export_fixture.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

using testing::ThrowawayMariadb;
using testing::dbf::DbfWriter;

ThrowawayMariadb& impatient() {
    static ThrowawayMariadb s({"--wait-timeout=1", "--idle-transaction-timeout=1"});
    return s;
}
std::optional<testing::ServerInfo> impatientServer() {
    if (!impatient().started()) {
        std::fprintf(stderr, "throwaway MariaDB: %s\n", impatient().failure().c_str());
        return std::nullopt;
    }
    return impatient().server();
}
const testing::Backend kImpatient{"IdleTimeOuts", conntype::MySQL, sysid::MariaDB, &impatientServer};

DbfWriter plainFile(int rows) {
    DbfWriter w;
    w.field("C001", 'C', 8).field("C002", 'C', 10);
    for (int i = 0; i < rows; ++i) w.record({"K" + std::to_string(i), "linha"});
    return w;
}

class ExportIdleTimeOuts : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-idle", {"ma00_dbf", "ma01_dbf", "ma02_dbf"});
    }
};

TEST_P(ExportIdleTimeOuts, NoSessionOfTheRunIsEndedWhileItWaits) {
    // Every session the driver opens keeps itself, whatever the server's
    // defaults say.
    SR_CONNECTION& c = conn();
    SR_CONNECTION* load = c.LoadConnection();
    ASSERT_NE(load, nullptr);
    for (SR_CONNECTION* s : {&c, c.oSqlTransact.get(), load}) {
        rt::Value kept;
        ASSERT_EQ(
            s->Exec("SELECT @@SESSION.wait_timeout > 86400, @@SESSION.idle_transaction_timeout", false, true, &kept),
            sqlrc::Success)
            << s->cSQLError;
        EXPECT_EQ(kept.at(0).at(0).toInt(), 1);
        EXPECT_EQ(kept.at(0).at(1).toInt(), 0);
        s->RollBack();
    }

    plainFile(10).write((scratchFolder() / "ma00.dbf").string());
    plainFile(3000).write((scratchFolder() / "ma01.dbf").string());
    plainFile(7).write((scratchFolder() / "ma02.dbf").string());
    ExportCopyOptions o;
    o.batchRows = 250;
    o.loadDataBatchRows = 250;
    std::string file;
    o.beforeFile = [&](const std::string& f) { file = f; };
    bool paused = false;
    o.afterCommit = [&](std::int64_t copied) {
        if (paused || file != "ma01.dbf" || copied < 1000) return;
        paused = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    };
    const ExportResult r = exportarArquivos("S", o);
    EXPECT_TRUE(paused);
    EXPECT_EQ(r.exitStatus(), export_status::Complete) << r.lostFile << errorsText();
    EXPECT_EQ(count("SELECT COUNT(*) FROM ma00_dbf"), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ma01_dbf"), 3000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ma02_dbf"), 7);
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportIdleTimeOuts, ::testing::Values(kImpatient), testing::backendName);

}  // namespace
}  // namespace rvz
