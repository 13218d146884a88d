#include "dbadmin/export_lock.h"

#include <string>

#include "runtime/error.h"
#include "runtime/names.h"
#include "sqldriver/named_locks.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {

ExportRunLock::ExportRunLock(int connection) {
    if (connection == 0 && rt::globalExists("NCNN")) connection = static_cast<int>(rt::nameNumber("NCNN"));
    SR_CONNECTION* c = connection > 0 ? SR_GETCNN(connection) : nullptr;
    if (!c) return;
    connection_ = connection;
    const NamedLockAttempt got = tryNamedLocks(*c, {std::string(kExportLockName)});
    taken_ = held_ = got.taken();
    busy_ = got.outcome == NamedLockAttempt::Outcome::HeldElsewhere;
    if (got.outcome == NamedLockAttempt::Outcome::Failed)
        failure_ = got.reason.empty() ? std::string("the server did not say why") : got.reason;
}

ExportRunLock::~ExportRunLock() {
    if (!taken_) return;
    // A connection ended meanwhile took its lock with it; one the server
    // lost cannot let go, and needs not: the server drops (MySQL/MariaDB)
    // or the next taker purges (PostgreSQL) the locks of a dead session.
    // Either way the run has ended, so a failure here is nobody's business.
    SR_CONNECTION* c = SR_GETCNN(connection_);
    if (!c) return;
    // The session that holds it: the second one on PostgreSQL (its row),
    // the connection's own on MySQL/MariaDB.  Once the server closed it,
    // the lock went with it, and there is nothing to let go.
    SR_CONNECTION& holder = c->nSystemID == sysid::PostgreSQL && c->oSqlTransact ? *c->oSqlTransact : *c;
    if (holder.sessionClosedByServer()) return;
    rt::protect([&] { releaseNamedLocks(*c, {std::string(kExportLockName)}); });
}

}  // namespace rvz
