// Not yet written: record writing, record and table locks.  Whoever writes
// them deletes this file and defines these methods in a file of their own.
#include "sqldriver/sqlworkarea.h"

namespace rvz {

bool SR_WORKAREA::WriteBuffer(bool, const rt::Array&) {
    SR_NOTYET("WriteBuffer");
    return false;
}
bool SR_WORKAREA::sqlDeleteRec() { SR_NOTYET("sqlDeleteRec"); return false; }
bool SR_WORKAREA::sqlRecall() { SR_NOTYET("sqlRecall"); return false; }
bool SR_WORKAREA::sqlLock(int, std::int64_t) {
    SR_NOTYET("sqlLock");
    return false;
}
void SR_WORKAREA::sqlUnLock(std::int64_t) { aLocked.clear(); }
bool SR_WORKAREA::LockTable(bool, bool) {
    SR_NOTYET("LockTable");
    return false;
}
bool SR_WORKAREA::UnlockTable(bool) {
    lTableLocked = false;
    return true;
}
bool SR_WORKAREA::takeOpenLocks() { return true; }
void SR_WORKAREA::releaseOpenLocks() {}
bool connectionHoldsRowLocks(SR_CONNECTION*, const SR_WORKAREA*) { return false; }

}  // namespace rvz
