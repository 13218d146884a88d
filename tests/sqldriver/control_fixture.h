#pragma once
// Fixture of the control-table, transaction and catalogue tests: one test
// server per parameter, a scratch database per test, a folder of its own
// for the driver's log files, and an error handler that records driver
// errors and lets the failing operation go on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "common/control_scratch_db.h"
#include "common/server_env.h"
#include "runtime/error.h"
#include "sqldriver/sqlconnection.h"

namespace rvz::ctltest {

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

class ControlTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        auto s = GetParam().server();
        if (!s) {
            if (testing::inCi()) FAIL() << GetParam().name << " test server missing";
            GTEST_SKIP() << GetParam().name << " test server not configured (run scripts/test.sh)";
        }
        char tmpl[] = "/tmp/rvz-ctl-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e);
            return rt::ErrorAction::Default;
        });
        scratch_ = std::make_unique<testing::ScratchDatabase>(*s, GetParam().type);
        ASSERT_TRUE(scratch_->ok()) << "cannot create a scratch database";
        server_ = scratch_->server();
    }

    void TearDown() override {
        SR_END();
        scratch_.reset();
        if (!dir_.empty()) {
            rt::setErrorHandler(previous_);
            std::filesystem::current_path(oldDir_);
            std::filesystem::remove_all(dir_);
        }
    }

    bool isPg() const { return GetParam().type == conntype::PostgreSQL; }

    // A full connection (session set-up and control tables) to the scratch
    // database; its number.
    int connect(int typeOffset = 0) { return SR_ADDCONNECTION(GetParam().type + typeOffset, server_.connectionString()); }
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

    testing::ServerInfo server_;
    std::unique_ptr<testing::ScratchDatabase> scratch_;
    std::filesystem::path dir_, oldDir_;
    rt::ErrorHandler previous_;
    std::vector<rt::Error> errors_;
};

}  // namespace rvz::ctltest
