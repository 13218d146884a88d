// Bounded network waits of both drivers: a server that accepts the
// connection and never answers is given up after the connect time-out, and
// with an answer time-out a statement whose answer does not come in time
// fails (the session is closed) while a slower-than-instant one that
// answers within it goes through.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/server_fixture.h"
#include "common/silent_listener.h"
#include "common/test_files.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class NetworkWaits : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-waits");
    }
    // A statement that keeps the server busy for `seconds` before answering.
    std::string sleeping(double seconds) const {
        return (isPg() ? "SELECT pg_sleep(" : "SELECT SLEEP(") + std::to_string(seconds) + ")";
    }
};

TEST_P(NetworkWaits, ASilentServerIsGivenUpAfterTheConnectTimeout) {
    testing::SilentListener silent;
    ASSERT_TRUE(silent.ok());
    driverSwitches().connectTimeout = 1;
    const auto start = Clock::now();
    EXPECT_EQ(SR_ADDCONNECTION(backend().type, "HST=127.0.0.1;PRT=" + std::to_string(silent.port()) +
                                                   ";DTB=korvo;UID=nobody;PWD=secret"),
              -1);
    EXPECT_LT(secondsSince(start), 6.0);
    EXPECT_EQ(SR_GETCNN(1), nullptr) << "nothing registered";
    std::string logs;
    for (const auto& entry : std::filesystem::directory_iterator(scratchFolder()))
        logs += testing::readFile(entry.path());
    EXPECT_NE(logs.find("Connection Error"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("secret"), std::string::npos) << logs;
}

TEST_P(NetworkWaits, AnAnswerThatDoesNotComeInTimeFailsTheStatementAndEndsTheSession) {
    driverSwitches().answerTimeout = 1;
    ASSERT_EQ(openMain(), 1);
    SR_CONNECTION& c = conn();

    auto start = Clock::now();
    EXPECT_NE(c.Exec(sleeping(4), false), sqlrc::Success);
    EXPECT_LT(secondsSince(start), 3.0) << "the wait was cut at the time-out";
    EXPECT_NE(c.LastError().find(isPg() ? "no answer from the server in 1 seconds" : "Lost connection"),
              std::string::npos)
        << c.LastError();

    // The session is gone: later statements fail at once instead of waiting.
    start = Clock::now();
    EXPECT_NE(c.Exec("SELECT 1", false), sqlrc::Success);
    EXPECT_LT(secondsSince(start), 1.0);
}

TEST_P(NetworkWaits, AStatementAnsweredWithinTheTimeoutGoesThrough) {
    driverSwitches().answerTimeout = 3;
    ASSERT_EQ(openMain(), 1);
    rt::Value rows;
    EXPECT_EQ(conn().Exec(sleeping(1.2), false, true, &rows), sqlrc::Success) << conn().LastError();
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_EQ(conn().Exec("SELECT 1", false), sqlrc::Success) << conn().LastError();
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

RVZ_INSTANTIATE_SERVERS(NetworkWaits);

}  // namespace
}  // namespace rvz
