#include "services/append_once.h"

#include <chrono>
#include <thread>

#include "runtime/workarea.h"

namespace rvz {

bool appendOnceUnderTableLock(const std::function<bool()>& found, const std::function<void()>& fill, bool* appended) {
    if (appended) *appended = false;
    if (found()) return true;
    for (int round = 1; round <= kAppendOnceLockRounds; ++round) {
        if (!rt::dbFLock()) {
            // The pause is real time: the other holder is another process.
            std::this_thread::sleep_for(std::chrono::milliseconds(kAppendOncePauseMs));
            continue;
        }
        bool there = found();
        if (!there && rt::dbAppend()) {
            fill();
            // Written and committed while the table is still ours (the
            // commit of a new row comes with the unlock); a refused commit
            // leaves no row.
            there = rt::dbCommit();
            if (appended) *appended = there;
        }
        const std::int64_t recno = rt::recNo();
        if (!rt::dbUnlock() && appended && *appended) there = *appended = false;
        if (there && rt::recNo() != recno) rt::dbGoTo(recno);
        return there;
    }
    return false;
}

}  // namespace rvz
