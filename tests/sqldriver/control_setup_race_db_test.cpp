// Several programs that connect at the same moment to a database without
// the driver's control tables: each set-up must succeed without an error,
// and the database ends with every control table and one version row.
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "control_fixture.h"
#include "runtime/error.h"
#include "sqldriver/control_tables.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz::ctltest {
namespace {

using ControlSetupRace = ControlTest;

constexpr int kProcesses = 4;
constexpr int kRounds = 3;

// In the child: waits for the start signal, connects, and exits 0 when the
// connection and its set-up succeeded without a single run-time error.
[[noreturn]] void connectAtTheSignal(int startFd, int type, const std::string& connection) {
    char byte = 0;
    (void)!::read(startFd, &byte, 1);  // returns when the parent closes its end
    int errors = 0;
    rt::setErrorHandler([&errors](rt::Error& e) {
        ++errors;
        ::fprintf(stderr, "child %d: %s: %s\n", static_cast<int>(::getpid()), e.operation.c_str(),
                  e.description.c_str());
        return rt::ErrorAction::Default;
    });
    SQLDRV_REGISTER();
    const int n = SR_ADDCONNECTION(type, connection);
    const int code = n <= 0 ? 2 : errors > 0 ? 3 : 0;
    ::_exit(code);
}

TEST_P(ControlSetupRace, SimultaneousConnectsToAFreshDatabaseAllSucceed) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testing::ScratchDatabase db(server_, backend_.type);
        ASSERT_TRUE(db.ok());
        const std::string connection = db.server().connectionString();

        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(start[1]);
                connectAtTheSignal(start[0], backend_.type, connection);
            }
            children.push_back(pid);
        }
        ::close(start[0]);
        ::close(start[1]);  // every child starts now
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "child " << pid << " status " << status << " (2: no connection, 3: errors)";
        }

        testing::ServerInfo saved = server_;
        server_ = db.server();
        const int n = connect();
        server_ = saved;
        ASSERT_GT(n, 0);
        SR_CONNECTION& c = conn(n);
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM SR_MGMNTVERSION"), 1);
        for (const std::string& t : controlTableNames()) {
            if (t == "SR_MGMNTLOGCHG") continue;  // named as driver tables are
            EXPECT_EQ(c.Exec("SELECT COUNT(*) FROM " + t, false), sqlrc::Success) << t;
        }
        c.Commit();
        SR_ENDCONNECTION(n);
    }
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
}

RVZ_INSTANTIATE_SERVERS(ControlSetupRace);

}  // namespace
}  // namespace rvz::ctltest
