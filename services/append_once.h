#pragma once
// Appending a row that must exist only once in a shared table (the first
// row of a counter table, the lock row of a process code).
//
// Looking for the row and appending it when missing is a race between
// processes: two that start together both find nothing and both append,
// and each then "holds" a row of its own.  A freshly appended row counts as
// locked in its work area without any lock in the database, so a row lock
// does not close that gap.  The table's lock does: every process that may
// create the row takes it, looks again, appends only when the row is still
// missing, writes and commits the new row, and gives the lock back; the
// next one then finds the row.
#include <functional>

namespace rvz {

// Rounds of tries of the table lock before giving up, and the real pause
// between them (another process holds the lock only for a few statements).
inline constexpr int kAppendOnceLockRounds = 50;
inline constexpr int kAppendOncePauseMs = 100;

// In the current work area: `found` makes the row current and answers
// whether it is there; `fill` writes the fields of a new row.  The row is
// looked for first without the lock; when missing, it is created under the
// table lock as above.  Call it outside a driver transaction: the new row
// must reach the database before the lock is given back.  True when the
// row is there afterwards (and current); false when the table lock could
// not be had or the append failed.  `appended` tells whether this call
// appended it.
[[nodiscard]] bool appendOnceUnderTableLock(const std::function<bool()>& found, const std::function<void()>& fill,
                                            bool* appended = nullptr);

}  // namespace rvz
