// The wait for a server's answer where an operator watches (a watch
// installed for the thread, as the console installs one): a statement, or
// a stream of rows, that the server never answers (a relay in front of the
// test server freezes) is given up at the watch's word, within a tick; the
// session is then closed, seen as lost, and the next statement fails at
// once.  A statement that answers after a while is watched and goes
// through; one that answers at once never reaches the watch.  So are rows
// sent to a server that stopped reading them (the send waits for room),
// and the waits on the connection's helper sessions (the tables made ahead
// on a thread of their own, MariaDB's load on its thread, PostgreSQL's
// helpers signing in side by side and building indexes): given up, every
// session of the connection is shut, the threads end and are joined.  A
// sign-in the server never finishes is watched too, and bounded by the
// connect time-out where nobody watches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/freezing_relay.h"
#include "common/server_fixture.h"
#include "sqldriver/answer_wait.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/switches.h"
#include "sqldriver/tables_ahead.h"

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

// A client that would wait for ever (the wait not given up) is let go after
// a while: the relay is severed, so such a test fails on its time instead
// of hanging.
class Severance {
public:
    explicit Severance(testing::FreezingRelay& relay, std::chrono::seconds after = std::chrono::seconds(8))
        : thread_([&relay, after, this] {
              std::unique_lock lock(m_);
              if (!done_.wait_for(lock, after, [this] { return over_; })) relay.sever();
          }) {}
    ~Severance() {
        {
            std::lock_guard lock(m_);
            over_ = true;
        }
        done_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable done_;
    bool over_ = false;
    std::jthread thread_;  // last: joined first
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
    // A table for the rows a test sends, made on a connection of its own
    // (the program's, through the relay, is given up): dropped again at
    // the test's end.
    void makeTable(const std::string& table) {
        direct_ = connect();
        ASSERT_GT(direct_, 0);
        SR_CONNECTION& d = *SR_GETCNN(direct_);
        d.Exec("DROP TABLE IF EXISTS " + table, false);
        ASSERT_EQ(d.Exec("CREATE TABLE " + table + " (b VARCHAR(2000))", false), sqlrc::Success) << d.cSQLError;
        d.Commit();
        table_ = table;
    }
    void TearDownTable() {
        if (direct_ <= 0 || table_.empty()) return;
        SR_CONNECTION& d = *SR_GETCNN(direct_);
        d.RollBack();
        d.Exec("DROP TABLE IF EXISTS " + table_, false);
        d.Commit();
    }
    // Given up within a tick of the watch's word: every session of the
    // connection is seen lost, and the next statement fails at once.
    void expectConnectionGivenUp(SR_CONNECTION& c, Clock::time_point start, const TestWatch& w) {
        EXPECT_LT(secondsSince(start), 2.5) << "given up within a tick of the watch's word";
        EXPECT_GE(w.longest, milliseconds(900));
        EXPECT_TRUE(c.sessionSeenLost());
        ASSERT_TRUE(c.oSqlTransact);
        EXPECT_TRUE(c.oSqlTransact->sessionSeenLost());
        const auto again = Clock::now();
        EXPECT_NE(c.Exec("SELECT 1", false), sqlrc::Success);
        EXPECT_NE(c.LastError().find(kAnswerGivenUp), std::string::npos) << c.LastError();
        EXPECT_LT(secondsSince(again), 0.5) << "a closed session answers at once";
    }
    int direct_ = 0;     // makeTable's connection
    std::string table_;  // its table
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

TEST_P(AnswerWatchDb, RowsSentToAServerThatStoppedReadingAreGivenUpAtTheWatchsWord) {
    makeTable("i60_send");
    if (HasFatalFailure()) return;
    testing::FreezingRelay relay(server_.host, server_.port);
    auto w = watch(milliseconds(1000));
    openThrough(relay);
    if (HasFatalFailure()) return;
    SR_CONNECTION& c = conn();
    // PostgreSQL sends the rows from this thread; MariaDB's load sends them
    // from a thread of its own, whose answer this one waits for.
    SR_CONNECTION* to = isPg() ? &c : c.LoadConnection();
    ASSERT_NE(to, nullptr);
    // The copy begins; 64 kB of its rows pass, then nothing: the rest fills
    // the sockets' buffers and the send waits for room.
    relay.freezeAfterSent(isPg() ? "FROM STDIN" : "LOAD DATA", 64 * 1024);
    std::string rows;
    for (int i = 0; i < 32 * 1024; ++i) rows += std::string(1023, 'x') + "\n";
    const Severance severance(relay);
    ASSERT_TRUE(to->CopyBegin(isPg() ? "COPY i60_send (b) FROM STDIN"
                                     : "LOAD DATA LOCAL INFILE 'rows' INTO TABLE i60_send (b)"))
        << to->LastError();
    const auto start = Clock::now();
    to->CopyData(rows);
    EXPECT_NE(to->CopyEnd(), sqlrc::Success);
    EXPECT_TRUE(relay.frozen());
    EXPECT_NE(to->cSQLError.find(kAnswerGivenUp), std::string::npos) << to->cSQLError;
    expectConnectionGivenUp(c, start, *w);
    // The server's side of the program's sessions ends (the load's holds
    // the table).
    relay.sever();
    TearDownTable();
}

TEST_P(AnswerWatchDb, TablesMadeAheadOnASilentServerAreGivenUpAtTheWatchsWord) {
    testing::FreezingRelay relay(server_.host, server_.port);
    auto w = watch(milliseconds(1000));
    openThrough(relay);
    if (HasFatalFailure()) return;
    SR_CONNECTION& c = conn();
    std::shared_ptr<TablesAhead> ahead = TablesAhead::open(c);
    ASSERT_TRUE(ahead);
    relay.freeze();
    const Severance severance(relay);
    // The work for the table begins with its probe, which the server never
    // answers; the thread waits on it, and this thread on the thread.
    AheadPlan plan;
    plan.key = "I60_AHEAD";
    plan.probe = "SELECT 1 FROM i60_ahead WHERE 1 = 0";
    ASSERT_TRUE(ahead->start(plan));
    const auto start = Clock::now();
    EXPECT_NE(ahead->state("I60_AHEAD"), TablesAhead::State::Made);
    expectConnectionGivenUp(c, start, *w);
    const auto over = Clock::now();
    ahead.reset();
    EXPECT_LT(secondsSince(over), 1.0) << "its thread ended and was joined at once";
}

// A server that takes the connection and falls silent while the session
// signs in (its greeting sent, on MariaDB): the sign-in is bounded by the
// connect time-out wherever it runs, and where the operator watches it is
// given up at the watch's word, long before that time-out.  A later
// session of a connection (MariaDB's load session) signing in so is given
// up with the whole connection.
TEST_P(AnswerWatchDb, ASignInTheServerNeverAnswersIsBoundedAndGivenUpAtTheWatchsWord) {
    struct Case {
        const char* name;
        int giveUpAtMs;  // 0: no watch
        int connectTimeout;
    };
    for (const Case& k : {Case{"no watch, the connect time-out", 0, 2}, Case{"watched", 1000, 30}}) {
        SCOPED_TRACE(k.name);
        testing::FreezingRelay relay(server_.host, server_.port);
        ASSERT_TRUE(relay.ok());
        std::shared_ptr<TestWatch> w;
        if (k.giveUpAtMs > 0) w = watch(milliseconds(k.giveUpAtMs));
        driverSwitches().connectTimeout = k.connectTimeout;
        relay.freezeAfter(server_.user);
        const Severance severance(relay);
        const auto start = Clock::now();
        EXPECT_EQ(SR_ADDCONNECTION(backend().type, "HST=127.0.0.1;PRT=" + std::to_string(relay.port()) +
                                                       ";DTB=" + server_.database + ";UID=" + server_.user +
                                                       ";PWD=" + server_.password),
                  -1);
        const double took = secondsSince(start);
        EXPECT_TRUE(relay.frozen());
        if (w) {
            EXPECT_LT(took, 2.5) << "given up within a tick of the watch's word";
            EXPECT_GE(w->longest, milliseconds(900));
            EXPECT_GE(w->over, 1) << "the watch is told the wait is over";
        } else {
            EXPECT_GE(took, 1.5);
            EXPECT_LT(took, 5.0) << "bounded by the connect time-out";
        }
        installAnswerWatch(nullptr);
    }
    if (isPg()) return;  // its further sessions: HelperSessionsOnASilentServer...
    SCOPED_TRACE("a later session");
    testing::FreezingRelay relay(server_.host, server_.port);
    auto w = watch(milliseconds(1000));
    openThrough(relay);
    if (HasFatalFailure()) return;
    SR_CONNECTION& c = conn();
    relay.freezeAfter(server_.user);
    const Severance severance(relay);
    const auto start = Clock::now();
    EXPECT_EQ(c.LoadConnection(), nullptr);
    EXPECT_TRUE(relay.frozen());
    expectConnectionGivenUp(c, start, *w);
}

// PostgreSQL's further sessions, waited for from this thread: signing in
// side by side (each on a thread of its own), and building indexes.
TEST_P(AnswerWatchDb, HelperSessionsOnASilentServerAreGivenUpAtTheWatchsWord) {
    if (!isPg()) GTEST_SKIP() << "MariaDB opens no such sessions";
    struct Case {
        const char* name;
        const char* freezeAt;  // what a helper sends when the server falls silent
    };
    const testing::ServerInfo server = server_;
    for (const Case& k : {Case{"signing in", "DateStyle=ISO,MDY"}, Case{"building indexes", "SELECT 4343"}}) {
        SCOPED_TRACE(k.name);
        server_ = server;
        testing::FreezingRelay relay(server_.host, server_.port);
        auto w = watch(milliseconds(1000));
        openThrough(relay);
        if (HasFatalFailure()) return;
        SR_CONNECTION& c = conn();
        const bool signingIn = std::string(k.name) == "signing in";
        // The connection's own sessions signed in before: the first helper
        // signing in (its start-up settings), or its first statement, is met
        // by silence.
        relay.freezeAfter(k.freezeAt);
        const Severance severance(relay);
        const auto start = Clock::now();
        if (signingIn) {
            EXPECT_TRUE(c.OpenCopyLanes(2).empty());
        } else {
            std::string error;
            bool lost = false;
            EXPECT_FALSE(c.ExecuteConcurrently({"SELECT 4343", "SELECT 4343"}, 2, error, lost));
            EXPECT_TRUE(lost);
        }
        EXPECT_TRUE(relay.frozen());
        expectConnectionGivenUp(c, start, *w);
        SR_ENDCONNECTION(main_);
        main_ = 0;
    }
}

RVZ_INSTANTIATE_SERVERS(AnswerWatchDb);

}  // namespace
}  // namespace rvz
