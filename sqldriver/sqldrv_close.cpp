// Flushing and closing: what every area needs even when it only reads.
#include "sqldriver/sqlworkarea.h"

namespace rvz {

bool SR_WORKAREA::sqlGoCold() {
    if (aInfo.hot && (hnDeleted > 0 || !aInfo.deleted)) WriteBuffer(aInfo.appending, aLocalBuffer);
    return false;
}

bool SR_WORKAREA::lCanICommitNow() const {
    return oSql && oSql->nTransacCount == 0 && aInfo.shared && aLocked.empty();
}

void SR_WORKAREA::sqlFlush() {
    sqlGoCold();
    if (lCanICommitNow()) oSql->Commit();
}

void SR_WORKAREA::sqlClose() {
    if (!oSql) return;
    sqlFlush();
    if (lISAM && !lCreating) _SR_UNREGISTER(*this);
    if (lTableLocked) UnlockTable(true);
}

}  // namespace rvz
