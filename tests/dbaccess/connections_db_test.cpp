// Named connections against the real servers: command-line style values
// connect, a wrong password in the silent mode keeps the active connection,
// and closing ends every named handle.
#include <gtest/gtest.h>

#include "../startup/startup_test_support.h"
#include "common/server_env.h"
#include "dbaccess/connections.h"
#include "runtime/names.h"
#include "sqldriver/sqlconnection.h"
#include "startup/globals.h"

namespace rvz {
namespace {

// Builds "host:port" text, the same form a command line gives, which the connect routines split
// again.
std::string hostPort(const rvz::testing::ServerInfo& s) { return s.host + ":" + std::to_string(s.port); }

struct Server {
    const char* tipo;
    rvz::testing::ServerInfo info;
    // Only the PostgreSQL entry sets this, as " NOWAIT "; nullptr for MySQL means the clause is
    // not checked.
    const char* lockWait;  // the lock-wait clause a new connection gets
};

std::vector<Server> servers(const rvz::testing::ServerInfo& pg, const rvz::testing::ServerInfo& my) {
    return {{"P", pg, " NOWAIT "}, {"M", my, nullptr}};
}

class NamedConnections : public ::testing::Test {
protected:
    // The error and connection globals must be declared before any connect routine runs.
    void SetUp() override {
        rt::clearGlobals();
        globals::declareErrorAndConnectionState();
    }
    void TearDown() override {
        // Closing every named handle here keeps a test that fails midway from leaving connections
        // open on the servers.
        CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD();
        rt::clearGlobals();
    }
    rvz::testing::MessageRecorder rec_;
};

TEST_F(NamedConnections, CommandLineValuesConnectToBothServers) {
    RVZ_REQUIRE_PG(pg);
    RVZ_REQUIRE_MY(my);
    for (const auto& srv : servers(pg, my)) {
        SCOPED_TRACE(srv.tipo);
        const auto& s = srv.info;
        const int n =
            CONECTAR_DATABASE__CONECTAR_BD(srv.tipo, s.user, s.password, s.database, hostPort(s), "nCnn", "nCnn", "S");
        ASSERT_GT(n, 0);
        EXPECT_EQ(SR_GETACTIVECONNECTION(), n);
        if (srv.lockWait) {
            EXPECT_EQ(SR_GETCONNECTION(n)->cLockWait, srv.lockWait);
        }
        SR_ENDCONNECTION(n);
    }
    EXPECT_TRUE(rec_.alerts.empty());
}

TEST_F(NamedConnections, WrongPasswordInSilentModeReturnsZeroAndKeepsTheActiveConnection) {
    RVZ_REQUIRE_PG(pg);
    RVZ_REQUIRE_MY(my);
    for (const auto& srv : servers(pg, my)) {
        SCOPED_TRACE(srv.tipo);
        const auto& s = srv.info;
        const int main =
            CONECTAR_DATABASE__CONECTAR_BD(srv.tipo, s.user, s.password, s.database, hostPort(s), "nCnn", "nCnn", "S");
        ASSERT_GT(main, 0);
        rt::setName("NCNN", main);
        // In silent mode a wrong password gives 0 without an alert, and neither the active
        // connection nor NCNN moves to the failed attempt.
        EXPECT_EQ(CONECTAR_DATABASE__RETAGUARDA(srv.tipo, s.user, s.password + "x", s.database, hostPort(s)), 0);
        EXPECT_EQ(SR_GETACTIVECONNECTION(), main);
        EXPECT_EQ(rt::nameNumber("NCNN"), main);
        EXPECT_TRUE(rec_.alerts.empty());

        // A second good connection for another handle leaves NCNN active too.
        const int other = CONECTAR_DATABASE__PDV(srv.tipo, s.user, s.password, s.database, hostPort(s));
        ASSERT_GT(other, 0);
        EXPECT_NE(other, main);
        EXPECT_EQ(SR_GETACTIVECONNECTION(), main);
        rt::setName("N_CNN_DO_PDV", other);

        // Closing all handles ends both connections and sets NCNN and N_CNN_DO_PDV back to 0.
        CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD();
        EXPECT_EQ(rt::nameNumber("NCNN"), 0);
        EXPECT_EQ(rt::nameNumber("N_CNN_DO_PDV"), 0);
        EXPECT_FALSE(SR_GETCNN(main));
        EXPECT_FALSE(SR_GETCNN(other));
    }
}

}  // namespace
}  // namespace rvz
