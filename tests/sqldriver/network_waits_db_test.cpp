// Bounded network waits of both drivers: a server that accepts the
// connection and never answers is given up after the connect time-out, and
// with an answer time-out a statement whose answer does not come in time
// fails (the session is closed) while a slower-than-instant one that
// answers within it goes through; rows read as the server sends them obey
// the same time-out, and a stream left unfinished is no obstacle to the
// next statement.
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

// Rows read as the server sends them (a table copied into a DBF file) are
// waited for no longer than any answer: a server that falls silent midway
// ends the read with the time-out's error and the session, and the rows
// before it came through in order.
TEST_P(NetworkWaits, ARowStreamThatFallsSilentMidwayEndsAtTheTimeout) {
    driverSwitches().answerTimeout = 1;
    ASSERT_EQ(openMain(), 1);
    SR_CONNECTION& c = conn();
    const std::string rows = isPg() ? "COPY (SELECT g, CASE WHEN g = 40000 THEN pg_sleep(5)::text ELSE 'x' END"
                                      " FROM generate_series(1, 50000) g) TO STDOUT"
                                    : "SELECT seq, IF(seq = 40000, SLEEP(5), 'x') FROM seq_1_to_50000";
    auto start = Clock::now();
    ASSERT_TRUE(c.CopyOutBegin(rows)) << c.LastError();
    std::int64_t read = 0;
    bool inOrder = true;
    int rc = 0;
    while ((rc = c.CopyOutNext()) == 1) {
        const char* data = nullptr;
        std::size_t len = 0;
        ASSERT_TRUE(c.RawCell(1, data, len));
        inOrder = inOrder && std::string(data, len) == std::to_string(++read);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_LT(secondsSince(start), 4.5) << "the wait was cut at the time-out";
    EXPECT_TRUE(inOrder);
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 40000);
    start = Clock::now();
    EXPECT_NE(c.Exec("SELECT 1", false), sqlrc::Success);
    EXPECT_LT(secondsSince(start), 1.0);
}

// A row stream left unfinished (a copy stopped by an error on its way) is
// read to its end before the session's next statement, which then runs as
// usual on the same session.
TEST_P(NetworkWaits, AStatementAfterARowStreamLeftUnfinishedRunsAsUsual) {
    ASSERT_EQ(openMain(), 1);
    SR_CONNECTION& c = conn();
    ASSERT_TRUE(c.CopyOutBegin(isPg() ? "COPY (SELECT g FROM generate_series(1, 200000) g) TO STDOUT"
                                      : "SELECT seq FROM seq_1_to_200000"))
        << c.LastError();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(c.CopyOutNext(), 1);
    rt::Value rows;
    ASSERT_EQ(c.Exec("SELECT 41 + 1", false, true, &rows), sqlrc::Success) << c.LastError();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(0).at(0).toInt(), 42);
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

RVZ_INSTANTIATE_SERVERS(NetworkWaits);

}  // namespace
}  // namespace rvz
