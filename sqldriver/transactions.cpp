#include "sqldriver/transactions.h"

#include <set>
#include <string>
#include <utility>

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

int execGuarded(SR_CONNECTION& c, std::string_view sql, rt::Value* target) {
    // A failure here is expected: it says nothing of what the server refused
    // the caller's own statements for.
    Refusal earlier = c.lastRefusal();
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
    c.restoreRefusal(std::move(earlier));
    return rc;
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
