#include "sqldriver/transactions.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sqldriver/sqlconnection.h"

namespace rvz {

namespace {

// Connections whose driver transaction a statement error rolled back; their
// commits answer false until a new outermost transaction begins.
std::set<const SR_CONNECTION*>& brokenTransactions() {
    static std::set<const SR_CONNECTION*> s;
    return s;
}

std::function<void(RegisteredWorkArea&)>& refresher() {
    static std::function<void(RegisteredWorkArea&)> r;
    return r;
}

// The open SQL work areas of the rolled-back connection see the database
// again.  Only that connection's: areas of other connections lost nothing,
// and a refresh would throw away their unwritten changes.
void refreshWorkAreas(SR_CONNECTION& c) {
    const auto& refresh = refresher();
    if (!refresh) return;
    _SR_SCANEXECCONNECTION(&c, [&](RegisteredWorkArea& a) { refresh(a); });
}

bool takeBroken(const SR_CONNECTION& c) { return brokenTransactions().erase(&c) > 0; }

// The outermost commit: refused when the transaction can no longer commit.
bool commitOutermost(SR_CONNECTION& c) {
    c.nTransacCount = 0;
    if (transactionAborted(c)) {
        c.RollBack();
        refreshWorkAreas(c);
        return false;
    }
    return sqlrc::succeeded(c.Commit());
}

constexpr const char* kSavepoint = "RVZ_GUARD";

}  // namespace

void setWorkAreaRefresher(std::function<void(RegisteredWorkArea&)> r) { refresher() = std::move(r); }

void SR_BEGINTRANSACTION(ConnArg connection) {
    SR_CONNECTION* c = connection.get();
    if (!c) return;
    if (c->nTransacCount == 0) {
        // Ends whatever the implicit transaction holds, so the new one
        // starts clean.
        takeBroken(*c);
        c->Commit();
    }
    if (c->nSystemID == sysid::Cache)
        c->Exec("START TRANSACTION %COMMITMODE EXPLICIT ISOLATION LEVEL READ COMMITTED", false);
    ++c->nTransacCount;
}

bool SR_COMMITTRANSACTION(ConnArg connection) {
    SR_CONNECTION* c = connection.get();
    if (!c) return false;
    if (c->nTransacCount <= 0) return brokenTransactions().count(c) == 0;
    if (c->nTransacCount - 1 > 0) {
        --c->nTransacCount;  // inner levels commit nothing
        return true;
    }
    return commitOutermost(*c);
}

bool SR_ROLLBACKTRANSACTION(ConnArg connection) {
    SR_CONNECTION* c = connection.get();
    if (!c) return false;
    takeBroken(*c);
    if (c->nTransacCount <= 0) return true;
    c->nTransacCount = 0;
    refreshWorkAreas(*c);
    return sqlrc::succeeded(c->RollBack());
}

bool SR_ENDTRANSACTION(ConnArg connection) {
    SR_CONNECTION* c = connection.get();
    if (!c) return false;
    bool broken = takeBroken(*c);
    if (c->nTransacCount <= 0) return !broken;
    return commitOutermost(*c);
}

int SR_TRANSACTIONCOUNT(ConnArg connection) {
    SR_CONNECTION* c = connection.get();
    return c ? c->nTransacCount : 0;
}

namespace {

const std::string kSetSavepoint = std::string("SAVEPOINT ") + kSavepoint;
const std::string kReleaseSavepoint = std::string("RELEASE SAVEPOINT ") + kSavepoint;
const std::string kRollBackToSavepoint = std::string("ROLLBACK TO SAVEPOINT ") + kSavepoint;

// Statements in one script go as PostgreSQL sends them: with the driver's
// commit ("COMMIT;BEGIN") riding along when nothing else must happen before
// it.
bool oneText(SR_CONNECTION& c) { return c.nSystemID == sysid::PostgreSQL && c.SendsScripts(); }

// A guarded statement's failure is expected: it says nothing of what the
// server refused the caller's own statements for, so the connection's last
// refusal is the one it had before.
class RefusalKept {
public:
    explicit RefusalKept(SR_CONNECTION& c) : c_(c), earlier_(c.lastRefusal()) {}
    ~RefusalKept() { c_.restoreRefusal(std::move(earlier_)); }
    RefusalKept(const RefusalKept&) = delete;
    RefusalKept& operator=(const RefusalKept&) = delete;

private:
    SR_CONNECTION& c_;
    Refusal earlier_;
};

// The statement under its savepoint, released after it, and (with `commit`)
// the commit, all in one round trip; when the statement fails, the
// savepoint is rolled back and released (and the commit made) in one more.
int guardedInOneText(SR_CONNECTION& c, std::string_view sql, rt::Value* target, bool commit) {
    const RefusalKept kept(c);
    std::vector<std::string> script = {kSetSavepoint, std::string(sql), kReleaseSavepoint};
    if (commit) script.insert(script.end(), {"COMMIT", "BEGIN"});
    ExecOptions o;
    o.showMessage = false;
    o.fetch = target != nullptr;
    o.target = target;
    std::size_t failedAt = 0;
    int rc = c.ExecScript(script, 1, failedAt, o);
    const std::string error = c.cSQLError;
    if (failedAt == 0) {
        // No savepoint (the transaction cannot take one): the statement is
        // sent on its own, as it would have been.
        rc = c.Exec(sql, false, target != nullptr, target);
        const std::string own = c.cSQLError;
        if (commit) c.Commit();
        c.cSQLError = own;
        c.nRetCode = rc;
        return rc;
    }
    if (failedAt == 1) {
        c.Exec(kRollBackToSavepoint + ";" + kReleaseSavepoint + (commit ? ";COMMIT;BEGIN" : ""), false);
    } else if (failedAt < script.size()) {
        // The statement went in; what failed after it (the release, the
        // commit) left no transaction open: a new one begins, as a refused
        // commit's does.
        rc = sqlrc::Success;
        c.Exec("ROLLBACK;BEGIN", false);
    }
    c.cSQLError = failedAt == 1 ? error : std::string();
    c.nRetCode = rc;
    return rc;
}

}  // namespace

int execGuarded(SR_CONNECTION& c, std::string_view sql, rt::Value* target) {
    if (oneText(c)) return guardedInOneText(c, sql, target, false);
    const RefusalKept kept(c);
    bool guarded =
        c.nSystemID == sysid::PostgreSQL && sqlrc::succeeded(c.Exec(std::string("SAVEPOINT ") + kSavepoint, false));
    int rc = c.Exec(sql, false, target != nullptr, target);
    std::string error = c.cSQLError;
    if (guarded) {
        bool failed = !sqlrc::succeeded(rc) && !(rc == sqlrc::NoMoreData);
        if (failed) c.Exec(std::string("ROLLBACK TO SAVEPOINT ") + kSavepoint, false);
        c.Exec(std::string("RELEASE SAVEPOINT ") + kSavepoint, false);
    }
    c.cSQLError = error;
    c.nRetCode = rc;
    return rc;
}

int execGuardedCommitted(SR_CONNECTION& c, std::string_view sql, rt::Value* target) {
    if (oneText(c) && c.commitRidesAlong()) return guardedInOneText(c, sql, target, true);
    const int rc = execGuarded(c, sql, target);
    const std::string error = c.cSQLError;
    c.Commit();
    c.cSQLError = error;
    c.nRetCode = rc;
    return rc;
}

int execCommitted(SR_CONNECTION& c, std::string_view sql) {
    if (!oneText(c) || !c.commitRidesAlong()) {
        const int rc = c.Exec(sql, true);
        c.Commit();
        c.nRetCode = rc;
        return rc;
    }
    std::size_t failedAt = 0;
    ExecOptions o;
    const int rc = c.ExecScript({std::string(sql), "COMMIT", "BEGIN"}, 0, failedAt, o);
    if (failedAt == 0) return rc;  // raised as Exec raises it, and rolled back
    if (failedAt < 3) {
        // A refused commit rolled back and skipped the BEGIN.
        c.Exec("BEGIN", false);
    }
    c.nRetCode = sqlrc::Success;
    return sqlrc::Success;
}

bool commitAndPing(SR_CONNECTION& c) {
    if (oneText(c) && c.commitRidesAlong()) {
        const int rc = execGuardedCommitted(c, "SELECT 1");
        return sqlrc::succeeded(rc) || !c.sessionLost();
    }
    c.Commit();
    if (!c.sessionLost()) return true;
    c.cSQLError = c.LastError();
    return false;
}

bool execTogetherOr(SR_CONNECTION& c, const std::vector<std::string>& statements,
                    const std::function<void()>& oneByOne) {
    if (statements.empty() || !oneText(c) || !c.commitRidesAlong()) {
        oneByOne();
        return false;
    }
    std::vector<std::string> script = {"COMMIT", "BEGIN"};
    script.insert(script.end(), statements.begin(), statements.end());
    script.insert(script.end(), {"COMMIT", "BEGIN"});
    std::size_t failedAt = 0;
    ExecOptions o;
    o.showMessage = false;
    c.ExecScript(script, 2, failedAt, o);
    if (failedAt >= script.size()) return true;
    // Whatever failed took the whole transaction back with it (but for a
    // commit of what came before, which stays as a commit of its own
    // would leave it): the statements go again one by one, each with its
    // own handling of a failure.
    c.Exec("ROLLBACK;BEGIN", false);
    oneByOne();
    return false;
}

std::vector<int> execEachCommitted(SR_CONNECTION& c, const std::vector<std::string>& statements) {
    std::vector<int> results(statements.size(), sqlrc::Success);
    if (c.nSystemID == sysid::MySQL || c.nSystemID == sysid::MariaDB) {
        // A statement that fails takes back only itself: one commit after
        // them all leaves what a commit after each would.  A failure that
        // took the whole transaction back (a deadlock) took those before it
        // too: they run again.
        std::size_t since = 0;
        for (std::size_t i = 0; i < statements.size(); ++i) {
            results[i] = c.Exec(statements[i], false);
            if (sqlrc::succeeded(results[i]) || !c.FailureEndedTransaction()) continue;
            for (std::size_t k = since; k < i; ++k)
                if (sqlrc::succeeded(results[k])) results[k] = c.Exec(statements[k], false);
            since = i + 1;
        }
        const std::string error = c.cSQLError;
        c.Commit();
        c.cSQLError = error;
        return results;
    }
    if (!oneText(c) || !c.commitRidesAlong()) {
        for (std::size_t i = 0; i < statements.size(); ++i) results[i] = execGuardedCommitted(c, statements[i]);
        return results;
    }
    // Each statement in a transaction of its own (what the caller's holds
    // committed first), as many of them in one text as go through; after
    // one that failed (its transaction rolled back, nothing before it
    // lost) the rest go in a text of their own.
    std::size_t next = 0;
    bool recover = false;
    while (next < statements.size()) {
        std::vector<std::string> script;
        if (recover) script.insert(script.end(), {"ROLLBACK", "BEGIN"});
        else script.insert(script.end(), {"COMMIT", "BEGIN"});
        const std::size_t offset = script.size();
        for (std::size_t i = next; i < statements.size(); ++i)
            script.insert(script.end(), {statements[i], "COMMIT", "BEGIN"});
        std::size_t failedAt = 0;
        ExecOptions o;
        o.showMessage = false;
        const int rc = c.ExecScript(script, offset, failedAt, o);
        if (failedAt >= script.size()) break;
        if (failedAt < offset) {
            // Not even the new transaction could begin: the rest one by one.
            for (std::size_t i = next; i < statements.size(); ++i) results[i] = execGuardedCommitted(c, statements[i]);
            break;
        }
        const std::size_t failed = next + (failedAt - offset) / 3;
        if ((failedAt - offset) % 3 == 0) results[failed] = rc == sqlrc::Success ? sqlrc::Error : rc;
        next = failed + 1;
        recover = true;
        if (next == statements.size()) c.Exec("ROLLBACK;BEGIN", false);
    }
    return results;
}

bool transactionAborted(SR_CONNECTION& c) {
    if (c.nSystemID != sysid::PostgreSQL) return false;
    // Any statement fails while the transaction is aborted.
    std::string error = c.cSQLError;
    Refusal earlier = c.lastRefusal();
    int rc = c.Exec("SELECT 1", false);
    c.cSQLError = error;
    c.restoreRefusal(std::move(earlier));
    return !sqlrc::succeeded(rc);
}

void transactionRolledBackByError(SR_CONNECTION& c) {
    if (c.nTransacCount <= 0) return;
    c.nTransacCount = 0;
    brokenTransactions().insert(&c);
    refreshWorkAreas(c);
}

void endOpenTransaction(SR_CONNECTION& c) {
    brokenTransactions().erase(&c);
    if (c.nTransacCount <= 0) return;
    c.nTransacCount = 0;
    c.RollBack();
}

}  // namespace rvz
