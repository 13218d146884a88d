#pragma once
// Fixture of the control-table, transaction and catalogue tests: one test
// server per parameter, a scratch database per test, a folder of its own
// for the driver's log files, and an error handler that records driver
// errors and lets the failing operation go on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/server_fixture.h"
#include "runtime/error.h"
#include "sqldriver/sqlconnection.h"

namespace rvz::ctltest {

class ControlTest : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-ctl");
        if (!ready()) return;
        useScratchDatabase();
    }

    // connect(): a full connection (session set-up and control tables) to
    // the scratch database; its number.
    SR_CONNECTION& conn(int n) {
        SR_CONNECTION* c = SR_GETCNN(n);
        if (!c) throw std::runtime_error("no connection");
        return *c;
    }

    // Runs a statement that must work, then commits.
    void run(SR_CONNECTION& c, const std::string& sql) {
        EXPECT_EQ(c.Exec(sql, false), sqlrc::Success) << sql << ": " << c.cSQLError;
        c.Commit();
    }
    rt::Value rows(SR_CONNECTION& c, const std::string& sql) {
        rt::Value r;
        EXPECT_EQ(c.Exec(sql, false, true, &r), sqlrc::Success) << sql << ": " << c.cSQLError;
        c.Commit();
        return r.isArray() ? r : rt::Value::array();
    }
    std::int64_t count(SR_CONNECTION& c, const std::string& sql) { return rows(c, sql).at(0).at(0).toInt(); }
};

}  // namespace rvz::ctltest
