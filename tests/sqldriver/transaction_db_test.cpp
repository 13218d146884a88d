// Nested driver transactions against both servers: only the outermost
// commit publishes, a rollback at any depth undoes every level, a failed
// statement never lets a commit pass half a write off as complete, a
// session between two units of work holds no transaction on the server,
// and an open transaction dies with its connection.
#include "control_fixture.h"

#include <string>
#include <vector>

#include "runtime/strfuncs.h"
#include "sqldriver/round_trips.h"
#include "sqldriver/transactions.h"

namespace rvz::ctltest {
namespace {

class Transactions : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        n_ = connect();
        ASSERT_GT(n_, 0);
        // A query-only session of its own sees only committed rows.
        observer_ = connect(conntype::QueryOnly);
        ASSERT_GT(observer_, 0);
        SR_SETACTIVECONNECTION(n_);
        run(main(), "CREATE TABLE rvz_tx ( n INTEGER )");
    }
    SR_CONNECTION& main() { return conn(n_); }
    void insert(int v) { ASSERT_EQ(main().Exec("INSERT INTO rvz_tx ( n ) VALUES ( " + std::to_string(v) + " )"), 0); }
    std::int64_t committed() { return count(conn(observer_), "SELECT COUNT(*) FROM rvz_tx"); }

    int n_ = 0, observer_ = 0;
};

TEST_P(Transactions, NestedCommitsPublishOnlyAtTheLast) {
    for (int depth = 1; depth <= 3; ++depth) {
        SR_BEGINTRANSACTION(n_);
        insert(depth);
        EXPECT_EQ(SR_TRANSACTIONCOUNT(n_), depth);
    }
    EXPECT_TRUE(SR_COMMITTRANSACTION(n_));
    EXPECT_TRUE(SR_COMMITTRANSACTION(n_));
    EXPECT_EQ(SR_TRANSACTIONCOUNT(n_), 1);
    EXPECT_EQ(committed(), 0) << "inner commits publish nothing";
    EXPECT_TRUE(SR_COMMITTRANSACTION(n_));
    EXPECT_EQ(SR_TRANSACTIONCOUNT(n_), 0);
    EXPECT_EQ(committed(), 3);
    EXPECT_TRUE(SR_COMMITTRANSACTION(n_)) << "a commit without a begin does nothing";
    EXPECT_EQ(SR_TRANSACTIONCOUNT(n_), 0);
}

TEST_P(Transactions, RollbackAtDepthTwoUndoesEveryLevel) {
    SR_BEGINTRANSACTION(n_);
    insert(1);
    SR_BEGINTRANSACTION(n_);
    insert(2);
    EXPECT_TRUE(SR_ROLLBACKTRANSACTION(n_));
    EXPECT_EQ(SR_TRANSACTIONCOUNT(n_), 0);
    EXPECT_TRUE(SR_ENDTRANSACTION(n_));
    EXPECT_EQ(committed(), 0);
    EXPECT_EQ(count(main(), "SELECT COUNT(*) FROM rvz_tx"), 0);
}

// PostgreSQL aborts the transaction at a failed statement and answers a
// later COMMIT by rolling back: the commit must say so.  MariaDB keeps the
// transaction, so the commit succeeds with the good row.
TEST_P(Transactions, CommitAfterAFailedStatementReportsTheTruth) {
    SR_BEGINTRANSACTION(n_);
    insert(1);
    EXPECT_NE(main().Exec("INSERT INTO rvz_no_such_table ( n ) VALUES ( 1 )", false), 0);
    EXPECT_EQ(SR_COMMITTRANSACTION(n_), !isPg());
    EXPECT_EQ(committed(), isPg() ? 0 : 1);

    // A probe that may fail runs under a savepoint and spoils nothing.
    run(main(), "DELETE FROM rvz_tx");
    SR_BEGINTRANSACTION(n_);
    insert(2);
    EXPECT_NE(execGuarded(main(), "SELECT * FROM rvz_no_such_table"), 0);
    insert(3);
    EXPECT_TRUE(SR_COMMITTRANSACTION(n_));
    EXPECT_EQ(committed(), 2);
}

TEST_P(Transactions, StatementErrorEndsTheTransactionAsFailed) {
    SR_BEGINTRANSACTION(n_);
    SR_BEGINTRANSACTION(n_);
    insert(1);
    // Reported error: the driver rolls back and the handler lets it go on.
    main().Exec("INSERT INTO rvz_no_such_table ( n ) VALUES ( 1 )");
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(SR_TRANSACTIONCOUNT(n_), 0);
    insert(2);  // the caller's loop goes on writing
    EXPECT_FALSE(SR_COMMITTRANSACTION(n_));
    EXPECT_FALSE(SR_COMMITTRANSACTION(n_));
    EXPECT_EQ(committed(), 0);
    main().RollBack();
    // A new transaction starts clean.
    SR_BEGINTRANSACTION(n_);
    insert(3);
    EXPECT_TRUE(SR_ENDTRANSACTION(n_));
    EXPECT_EQ(committed(), 1);
}

// Statements sent together (on PostgreSQL in one text) take the effect
// each would take sent alone: a guarded statement gives its own rows and
// spoils nothing, each of a list is committed on its own whatever fails
// among them, a list run together is taken back whole when any of it
// fails and then run the ordinary way.
TEST_P(Transactions, StatementsSentTogetherTakeTheEffectOfEachSentAlone) {
    insert(1);
    insert(2);
    rt::Value rows;
    ASSERT_EQ(execGuarded(main(), "SELECT n FROM rvz_tx ORDER BY n", &rows), 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(1).at(0).toInt(), 2);
    ASSERT_EQ(execGuardedCommitted(main(), "DELETE FROM rvz_tx"), 0);
    EXPECT_EQ(committed(), 0);

    const std::string bad = "INSERT INTO rvz_no_such_table ( n ) VALUES ( 1 )";
    const std::vector<int> each = execEachCommitted(
        main(), {"INSERT INTO rvz_tx ( n ) VALUES ( 10 )", bad, "INSERT INTO rvz_tx ( n ) VALUES ( 11 )"});
    ASSERT_EQ(each.size(), 3u);
    EXPECT_EQ(each[0], 0);
    EXPECT_NE(each[1], 0);
    EXPECT_EQ(each[2], 0);
    EXPECT_EQ(committed(), 2) << "each committed on its own";
    insert(12);
    EXPECT_NE(execEachCommitted(main(), {bad})[0], 0);
    EXPECT_EQ(committed(), 3) << "what the caller held is committed, never taken back with a failure";
    EXPECT_TRUE(errors_.empty());

    // Together: all or, when one fails, none of it, and the ordinary way.
    bool ranOneByOne = false;
    EXPECT_EQ(execTogetherOr(main(), {"INSERT INTO rvz_tx ( n ) VALUES ( 20 )", "DELETE FROM rvz_tx WHERE n = 10"},
                             [&] { ranOneByOne = true; }),
              isPg());
    EXPECT_EQ(ranOneByOne, !isPg());
    if (isPg()) {
        EXPECT_EQ(committed(), 3) << "one in, one out";
        EXPECT_EQ(count(conn(observer_), "SELECT COUNT(*) FROM rvz_tx WHERE n = 20"), 1);
    }
    ranOneByOne = false;
    EXPECT_FALSE(execTogetherOr(main(), {"INSERT INTO rvz_tx ( n ) VALUES ( 30 )", bad}, [&] {
        ranOneByOne = true;
        insert(31);
        main().Commit();
    }));
    EXPECT_TRUE(ranOneByOne);
    EXPECT_EQ(count(conn(observer_), "SELECT COUNT(*) FROM rvz_tx WHERE n = 30"), 0) << "taken back whole";
    EXPECT_EQ(count(conn(observer_), "SELECT COUNT(*) FROM rvz_tx WHERE n = 31"), 1);
    EXPECT_TRUE(errors_.empty());
}

// A commit with nothing sent since the last one does not ask the server.
TEST_P(Transactions, ACommitOfNothingSendsNothing) {
    insert(1);
    const std::int64_t before = roundTrips();
    main().Commit();
    main().Commit();
    main().Commit();
    EXPECT_EQ(roundTrips() - before, 1);
    EXPECT_EQ(committed(), 1);
}

// Between two units of work the session holds no transaction on the server
// (a server that ends sessions idle in a transaction would end it, and
// monitoring would flag it), yet every statement still runs in one: the
// first after a commit or a rollback is taken back by the next rollback,
// spoils the transaction when it fails, and may be a savepoint or a COPY.
TEST_P(Transactions, BetweenUnitsOfWorkTheSessionHoldsNoTransaction) {
    // What the server says the session is doing (PostgreSQL tells any
    // session's; MariaDB begins its transactions with their first
    // statement by itself).
    const std::string pid = std::to_string(main().uSid.toInt());
    const auto state = [&] {
        if (!isPg()) return std::string("idle");
        const rt::Value r = rows(conn(observer_), "SELECT state FROM pg_stat_activity WHERE pid = " + pid);
        return r.size() == 1 ? rt::TRIM(r.at(0).at(0).str()) : std::string("gone");
    };
    const std::string inTransaction = isPg() ? "idle in transaction" : "idle";
    // The rows the session itself sees, its transaction left open.
    const auto own = [&] {
        rt::Value r;
        EXPECT_EQ(main().Exec("SELECT COUNT(*) FROM rvz_tx", false, true, &r), sqlrc::Success) << main().cSQLError;
        return r.size() == 1 ? r.at(0).at(0).toInt() : -1;
    };
    EXPECT_EQ(state(), "idle") << "after the connection's set-up";

    insert(1);
    EXPECT_EQ(state(), inTransaction);
    main().Commit();
    EXPECT_EQ(state(), "idle") << "after a commit";
    const std::int64_t before = roundTrips();
    insert(2);
    EXPECT_EQ(roundTrips() - before, 1) << "the transaction begins with the statement, not before it";
    EXPECT_EQ(state(), inTransaction);
    EXPECT_EQ(committed(), 1);
    main().RollBack();
    EXPECT_EQ(state(), "idle") << "after a rollback";
    insert(3);
    main().RollBack();
    EXPECT_EQ(own(), 1) << "what followed the rollback was in a transaction too";

    // A savepoint as the first statement after a commit.
    main().Commit();
    ASSERT_EQ(main().Exec("SAVEPOINT rvz_first", false), sqlrc::Success) << main().cSQLError;
    insert(4);
    ASSERT_EQ(main().Exec("ROLLBACK TO SAVEPOINT rvz_first", false), sqlrc::Success) << main().cSQLError;
    insert(5);
    main().Commit();
    EXPECT_EQ(committed(), 2);
    EXPECT_EQ(count(conn(observer_), "SELECT COUNT(*) FROM rvz_tx WHERE n = 4"), 0);

    // Rows read as a stream right after a commit.
    ASSERT_TRUE(main().CopyOutBegin(isPg() ? "COPY (SELECT n FROM rvz_tx ORDER BY n) TO STDOUT"
                                           : "SELECT n FROM rvz_tx ORDER BY n"))
        << main().LastError();
    std::vector<std::string> read;
    while (main().CopyOutNext() == 1) {
        const char* data = nullptr;
        std::size_t len = 0;
        ASSERT_TRUE(main().RawCell(1, data, len));
        read.emplace_back(data, len);
    }
    EXPECT_EQ(read, (std::vector<std::string>{"1", "5"}));
    main().Commit();
    EXPECT_EQ(state(), "idle");

    if (isPg()) {
        // A failed first statement spoils the transaction until its end.
        EXPECT_NE(main().Exec("INSERT INTO rvz_no_such_table ( n ) VALUES ( 1 )", false), sqlrc::Success);
        EXPECT_EQ(state(), "idle in transaction (aborted)");
        EXPECT_TRUE(transactionAborted(main()));
        main().RollBack();
        EXPECT_FALSE(transactionAborted(main()));
        main().Commit();

        // A COPY as the first statement: its rows are the transaction's.
        ASSERT_TRUE(main().CopyBegin("COPY rvz_tx ( n ) FROM STDIN")) << main().LastError();
        ASSERT_TRUE(main().CopyData("6\n7\n"));
        ASSERT_EQ(main().CopyEnd(), sqlrc::Success) << main().cSQLError;
        EXPECT_EQ(state(), inTransaction);
        EXPECT_EQ(own(), 4);
        main().RollBack();
        EXPECT_EQ(own(), 2);

        // A setting of the transaction to come waits for it, and ends with it.
        const auto lockTimeout = [&] {
            rt::Value r;
            EXPECT_EQ(main().Exec("SELECT current_setting('lock_timeout')", false, true, &r), sqlrc::Success)
                << main().cSQLError;
            return r.size() == 1 ? rt::TRIM(r.at(0).at(0).str()) : std::string();
        };
        const std::string setting = "SELECT set_config('lock_timeout', '1234ms', true)";
        main().Commit();
        ASSERT_EQ(main().ExecTransactionSetting(setting), sqlrc::Success);
        EXPECT_EQ(state(), "idle");
        EXPECT_EQ(lockTimeout(), "1234ms");
        main().Commit();
        EXPECT_EQ(lockTimeout(), "0");
        main().Commit();
        ASSERT_EQ(main().ExecTransactionSetting(setting), sqlrc::Success);
        main().Commit();
        EXPECT_EQ(lockTimeout(), "0") << "a transaction of nothing took its setting with it";
    }
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(Transactions, EndingTheConnectionRollsAnOpenTransactionBack) {
    SR_BEGINTRANSACTION(n_);
    insert(1);
    SR_ENDCONNECTION(n_);
    EXPECT_EQ(committed(), 0);
}

RVZ_INSTANTIATE_SERVERS(Transactions);

}  // namespace
}  // namespace rvz::ctltest
