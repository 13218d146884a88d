// Flushing and closing: what every area needs even when it only reads.
#include "sqldriver/sqldrv_index_defer.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

bool SR_WORKAREA::sqlGoCold() {
    // A write the database refuses is raised as the driver's error.
    if (aInfo.hot && (hnDeleted > 0 || !aInfo.deleted)) (void)WriteBuffer(aInfo.appending, aLocalBuffer);
    return false;
}

bool SR_WORKAREA::lCanICommitNow() const {
    // Row locks belong to the session: a commit for this area would also end
    // the rows any other area of the connection has locked.
    return oSql && oSql->nTransacCount == 0 && aInfo.shared && aLocked.empty() && !connectionHoldsRowLocks(oSql, this);
}

bool SR_WORKAREA::sqlFlush() {
    sqlGoCold();
    if (!lCanICommitNow()) return true;
    // A commit the database refuses (a deferred constraint, a lost session)
    // rolled the rows back: the caller hears it.
    const int rc = oSql->Commit();
    return sqlrc::succeeded(rc);
}

void SR_WORKAREA::sqlClose() {
    if (!oSql) return;
    sqlFlush();
    if (!aHeldIndexes.empty() && !oSql->sessionLost()) {
        // Indexes registered while builds were held, and never built (the
        // rows meant to come first did not): they are built now, so the
        // table has every index it is registered with.
        std::string error;
        if (!DeferredIndexes::held(*this).putBack(1, error)) SR_MSGLOGFILE({rt::Value(error)});
    }
    if (lISAM && !lCreating) _SR_UNREGISTER(*this);
    // Gives back the table lock and the table-use marks the open took.
    releaseOpenLocks();
}

}  // namespace rvz
