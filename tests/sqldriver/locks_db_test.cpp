// Named locks between processes on PostgreSQL: two processes race for one
// name and only one wins, a name held by a killed process is taken once
// the server has dropped its session, and a failed multi-name request
// leaves nothing held.  On MariaDB the named-lock functions answer false
// and hold nothing.  On both, a name held elsewhere is told apart from a
// lock that fails for another reason.
#include "control_fixture.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "sqldriver/named_locks.h"
#include "sqldriver/sqltext.h"

namespace rvz::ctltest {
namespace {

// Named locks live as rows of SR_MGMNTLOCKS on PostgreSQL only: on MariaDB
// SR_SETLOCKS sends nothing and answers false (the work area's table locks
// use the server's own GET_LOCK there, tested with the work area).
constexpr const char* kNoLockRowsOnMariadb =
    "named locks are rows of SR_MGMNTLOCKS on PostgreSQL only; on MariaDB SR_SETLOCKS answers false";

class NamedLocks : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        n_ = connect();
        ASSERT_GT(n_, 0);
    }

    // Forks a process that connects on its own, takes `name` and writes
    // 'Y' or 'N' and its session id to `result`, then waits until `release`
    // closes.  It never touches the parent's sessions.
    pid_t lockInChild(const std::string& name, int result, int release, std::initializer_list<int> parentEnds,
                      int start = -1) {
        pid_t pid = fork();
        if (pid != 0) return pid;
        // Only the parent keeps the write ends it closes to signal.
        for (int fd : parentEnds) close(fd);
        char go;
        if (start >= 0 && read(start, &go, 1) < 0) _exit(3);
        int n = SR_ADDCONNECTION(GetParam().type, server_.connectionString());
        if (n <= 0) _exit(2);
        bool won = SR_SETLOCKS(rt::Value(name), n);
        std::string report =
            std::string(won ? "Y" : "N") + std::to_string(SR_GETCNN(n)->oSqlTransact->uSid.toInt()) + "\n";
        if (write(result, report.data(), report.size()) < 0) _exit(3);
        while (read(release, &go, 1) > 0) {}
        _exit(0);  // no clean-up: the sessions belong to this process only
    }

    static std::string readLine(int fd) {
        std::string s;
        char ch;
        while (read(fd, &ch, 1) == 1 && ch != '\n') s += ch;
        return s;
    }

    int n_ = 0;
};

TEST_P(NamedLocks, TwoProcessesRaceAndOnlyOneWins) {
    if (!isPg()) {
        EXPECT_FALSE(SR_SETLOCKS(rt::Value("RACE"), n_)) << "no named locks on MariaDB";
        EXPECT_EQ(SR_LISTLOCKS(n_).size(), 0u);
        return;
    }
    int results[2], release[2], start[2];
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(release), 0);
    ASSERT_EQ(pipe(start), 0);
    pid_t a = lockInChild("RACE", results[1], release[0], {release[1], start[1]}, start[0]);
    pid_t b = lockInChild("RACE", results[1], release[0], {release[1], start[1]}, start[0]);
    close(release[0]);
    close(start[0]);
    ASSERT_EQ(write(start[1], "gg", 2), 2);  // both go at once
    std::string r1 = readLine(results[0]), r2 = readLine(results[0]);
    ASSERT_FALSE(r1.empty());
    ASSERT_FALSE(r2.empty());
    EXPECT_EQ((r1[0] == 'Y') + (r2[0] == 'Y'), 1) << r1 << " / " << r2;
    // While the winner lives, this process cannot take the name either.
    EXPECT_FALSE(SR_SETLOCKS(rt::Value("RACE"), n_));
    close(release[1]);
    close(start[1]);
    int status = 0;
    waitpid(a, &status, 0);
    waitpid(b, &status, 0);
    close(results[0]);
    close(results[1]);
}

TEST_P(NamedLocks, NameOfAKilledProcessIsTakenAfterThePurge) {
    if (!isPg()) GTEST_SKIP() << kNoLockRowsOnMariadb;
    int results[2], release[2];
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = lockInChild("KILLED", results[1], release[0], {release[1]});
    close(release[0]);
    std::string r = readLine(results[0]);
    ASSERT_EQ(r.substr(0, 1), "Y") << r;
    std::string childSession = r.substr(1);
    EXPECT_FALSE(SR_SETLOCKS(rt::Value("KILLED"), n_));

    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // The server ends the backend once it sees the client gone.
    SR_CONNECTION& c = conn(n_);
    for (int i = 0; i < 100 && count(c, "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = " + childSession) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(SR_SETLOCKS(rt::Value("KILLED"), n_));
    rt::Value mine = SR_LISTLOCKS(n_, true);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(sqltext::trim(mine.at(0).at(0).str()), "KILLED");
    EXPECT_EQ(mine.at(0).at(2).toInt(), c.oSqlTransact->uSid.toInt());
    EXPECT_TRUE(SR_RELEASELOCKS(rt::Value("KILLED"), n_));
    EXPECT_EQ(SR_LISTLOCKS(n_).size(), 0u);
    close(release[1]);
    close(results[0]);
    close(results[1]);
}

TEST_P(NamedLocks, FailedRequestReleasesTheNamesItTook) {
    if (!isPg()) GTEST_SKIP() << kNoLockRowsOnMariadb;
    int other = connect();
    ASSERT_GT(other, 0);
    ASSERT_TRUE(SR_SETLOCKS(rt::Value("B'2"), other));
    rt::Value names = rt::Value::array({rt::Value("A1"), rt::Value("B'2")});
    EXPECT_FALSE(SR_SETLOCKS(names, n_, 1));
    rt::Value held = SR_LISTLOCKS(n_);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(sqltext::trim(held.at(0).at(0).str()), "B'2");
    EXPECT_TRUE(SR_RELEASELOCKS(rt::Value("B'2"), other));
    EXPECT_TRUE(SR_SETLOCKS(names, n_));
    EXPECT_EQ(SR_LISTLOCKS(n_, true).size(), 2u);
    EXPECT_TRUE(errors_.empty());
}

// Taking a name tells a live holder apart from any other failure: a name
// another session holds is refused without a reason, a session the server
// ended fails with the driver's words (never as "held elsewhere").
TEST_P(NamedLocks, AHolderIsToldApartFromAFailure) {
    const int other = connect();
    ASSERT_GT(other, 0);
    ASSERT_TRUE(tryNamedLocks(conn(other), {"HELD"}).taken());

    const NamedLockAttempt held = tryNamedLocks(conn(n_), {"FREE", "HELD"});
    EXPECT_EQ(held.outcome, NamedLockAttempt::Outcome::HeldElsewhere);
    EXPECT_TRUE(held.reason.empty()) << held.reason;
    EXPECT_FALSE(namedLockHeld(conn(other), "FREE")) << "a refused request keeps none of its names";

    // The session that takes the names: the transaction session on
    // PostgreSQL, the main one on MariaDB.
    SR_CONNECTION& mine = conn(n_);
    const std::string session = std::to_string((isPg() ? mine.oSqlTransact->uSid : mine.uSid).toInt());
    if (isPg()) rows(conn(other), "SELECT pg_terminate_backend(" + session + ")");
    else run(conn(other), "KILL " + session);
    const NamedLockAttempt failed = tryNamedLocks(mine, {"FREE"});
    EXPECT_EQ(failed.outcome, NamedLockAttempt::Outcome::Failed);
    EXPECT_FALSE(failed.reason.empty());
    errors_.clear();  // the ended session's own complaints
}

RVZ_INSTANTIATE_SERVERS(NamedLocks);

}  // namespace
}  // namespace rvz::ctltest
