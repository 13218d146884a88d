// The wait for a server's answer where an operator watches (a watch
// installed for the thread, as the console installs one): a statement, or
// a stream of rows, that the server never answers (a relay in front of the
// test server freezes) is given up at the watch's word, within a tick; the
// session is then closed, seen as lost, and the next statement fails at
// once.  A statement that answers after a while is watched and goes
// through; one that answers at once never reaches the watch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "common/freezing_relay.h"
#include "common/server_fixture.h"
#include "sqldriver/answer_wait.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Gives the session up once the wait reached `giveUpAt` (never when zero).
class TestWatch final : public AnswerWatch {
public:
    explicit TestWatch(milliseconds giveUpAt) : giveUpAt_(giveUpAt) {}
    bool waiting(milliseconds waited) override {
        ++asked;
        longest = std::max(longest, waited);
        return giveUpAt_.count() == 0 || waited < giveUpAt_;
    }
    void waitOver() override { ++over; }
    int asked = 0;
    int over = 0;
    milliseconds longest{0};

private:
    milliseconds giveUpAt_;
};

class AnswerWatchDb : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!ready()) return;
        enterScratchFolder("rvz-answer-watch");
    }
    void TearDown() override {
        installAnswerWatch(nullptr);
        ServerTest::TearDown();
    }
    // The watch first: a MariaDB session made under it can be stepped.
    std::shared_ptr<TestWatch> watch(milliseconds giveUpAt) {
        auto w = std::make_shared<TestWatch>(giveUpAt);
        installAnswerWatch(w);
        return w;
    }
    // The main connection through the relay.
    void openThrough(const testing::FreezingRelay& relay) {
        ASSERT_TRUE(relay.ok());
        server_.host = "127.0.0.1";
        server_.port = relay.port();
        ASSERT_GT(openMain(), 0);
    }
    void expectGivenUp(SR_CONNECTION& c, int rc, Clock::time_point start, const TestWatch& w) {
        EXPECT_NE(rc, sqlrc::Success);
        EXPECT_LT(secondsSince(start), 2.5) << "given up within a tick of the watch's word";
        EXPECT_NE(c.LastError().find(kAnswerGivenUp), std::string::npos) << c.LastError();
        EXPECT_TRUE(c.sessionSeenLost());
        EXPECT_GE(w.longest, milliseconds(900));
        EXPECT_GE(w.over, 1) << "the watch is told the wait is over";
        const auto again = Clock::now();
        EXPECT_NE(c.Exec("SELECT 1", false), sqlrc::Success);
        EXPECT_LT(secondsSince(again), 0.5) << "a closed session answers at once";
    }
    static std::string rowsStatement(bool pg) {
        return pg ? "COPY (SELECT g, repeat('x', 60) FROM generate_series(1, 300000) g) TO STDOUT"
                  : "SELECT seq, REPEAT('x', 60) FROM seq_1_to_300000";
    }
};

TEST_P(AnswerWatchDb, AStatementTheServerNeverAnswersIsGivenUpAtTheWatchsWord) {
    testing::FreezingRelay relay(server_.host, server_.port);
    auto w = watch(milliseconds(1000));
    openThrough(relay);
    if (HasFatalFailure()) return;
    SR_CONNECTION& c = conn();
    relay.freezeAfter("SELECT 4242");
    const auto start = Clock::now();
    const int rc = c.Exec("SELECT 4242", false);
    EXPECT_TRUE(relay.frozen());
    expectGivenUp(c, rc, start, *w);
}

TEST_P(AnswerWatchDb, ARowStreamStoppedMidwayIsGivenUpAtTheWatchsWord) {
    testing::FreezingRelay relay(server_.host, server_.port);
    auto w = watch(milliseconds(1000));
    openThrough(relay);
    if (HasFatalFailure()) return;
    SR_CONNECTION& c = conn();
    const std::string rows = rowsStatement(isPg());
    relay.freezeAfter(isPg() ? "generate_series(1, 300000)" : "seq_1_to_300000", 256 * 1024);
    const auto start = Clock::now();
    ASSERT_TRUE(c.CopyOutBegin(rows)) << c.LastError();
    std::int64_t read = 0;
    int rc = 0;
    while ((rc = c.CopyOutNext()) == 1) ++read;
    EXPECT_EQ(rc, -1);
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 300000);
    EXPECT_TRUE(relay.frozen());
    expectGivenUp(c, sqlrc::Error, start, *w);
}

TEST_P(AnswerWatchDb, ASlowAnswerIsWatchedAndGoesThroughAndAQuickOneIsNotWatched) {
    auto w = watch(milliseconds(0));
    ASSERT_GT(openMain(), 0);
    SR_CONNECTION& c = conn();
    w->asked = w->over = 0;
    rt::Value rows;
    EXPECT_EQ(c.Exec("SELECT 1", false, true, &rows), sqlrc::Success) << c.LastError();
    EXPECT_EQ(w->asked, 0);
    EXPECT_EQ(c.Exec(isPg() ? "SELECT pg_sleep(0.7)" : "SELECT SLEEP(0.7)", false, true, &rows), sqlrc::Success)
        << c.LastError();
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_GE(w->asked, 2);
    EXPECT_EQ(w->over, 1);
    EXPECT_FALSE(c.sessionSeenLost());
    EXPECT_EQ(c.Exec("SELECT 1", false), sqlrc::Success) << c.LastError();
}

RVZ_INSTANTIATE_SERVERS(AnswerWatchDb);

}  // namespace
}  // namespace rvz
