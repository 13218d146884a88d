#pragma once
// Connection details of the throwaway test servers that scripts/test.sh
// starts, read from the environment:
//   RVZ_PG_HOST RVZ_PG_PORT RVZ_PG_USER RVZ_PG_PASSWORD RVZ_PG_DATABASE
//   RVZ_MY_HOST RVZ_MY_PORT RVZ_MY_USER RVZ_MY_PASSWORD RVZ_MY_DATABASE
//   RVZ_PG_BINDIR   folder of the PostgreSQL client tools (psql, pg_dump ...)
// The password deliberately holds a blank, a quote, a backslash and "=".
#include <optional>
#include <string>

namespace rvz::testing {

struct ServerInfo {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::string database;
    // "HST=..;DTB=..;UID=..;PWD=.." as the driver's connection string wants
    // it, plus the port when it is not the server's standard one.
    std::string connectionString() const;
};

std::optional<ServerInfo> postgresServer();
std::optional<ServerInfo> mariadbServer();

// True when running under CI (CI=true): a missing server is then a failure,
// not a skip.
bool inCi();

}  // namespace rvz::testing

// Skip (locally) or fail (under CI) when the server is not configured.
#define RVZ_REQUIRE_PG(var)                                                            \
    auto var##_opt = ::rvz::testing::postgresServer();                                 \
    if (!var##_opt) {                                                                  \
        if (::rvz::testing::inCi()) FAIL() << "PostgreSQL test server missing";        \
        GTEST_SKIP() << "PostgreSQL test server not configured (run scripts/test.sh)"; \
    }                                                                                  \
    const ::rvz::testing::ServerInfo& var = *var##_opt

#define RVZ_REQUIRE_MY(var)                                                         \
    auto var##_opt = ::rvz::testing::mariadbServer();                               \
    if (!var##_opt) {                                                               \
        if (::rvz::testing::inCi()) FAIL() << "MariaDB test server missing";        \
        GTEST_SKIP() << "MariaDB test server not configured (run scripts/test.sh)"; \
    }                                                                               \
    const ::rvz::testing::ServerInfo& var = *var##_opt
