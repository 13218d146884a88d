#pragma once
// One export at a time into a database.  Two exports into the same tables
// would drop and fill them under each other (rows doubled, one run's rows
// reported by the other as duplicates), so a run holds a named lock of the
// database while it works on the tables (until its report and timing files
// are written, never across a wait for the operator after that); a second
// run does not wait for it but stops at once and says so.  A lock that cannot be taken for any other
// reason (the lock table cannot be written, the session is gone) is not
// another export: the run stops as well, but with that reason.  The lock is
// the driver's (a row of
// SR_MGMNTLOCKS on PostgreSQL, a server lock named after the database on
// MySQL/MariaDB), so a run that dies leaves nothing that blocks the next.
#include <string>
#include <string_view>

namespace rvz {

inline constexpr std::string_view kExportLockName = "ROVIVEZA_EXPORTACAO";

class ExportRunLock {
public:
    // Tries the lock on the connection with that number (0: the main
    // connection NCNN).  Without a connection there is nothing to keep
    // apart and the lock counts as held.
    explicit ExportRunLock(int connection = 0);
    ~ExportRunLock();
    ExportRunLock(const ExportRunLock&) = delete;
    ExportRunLock& operator=(const ExportRunLock&) = delete;

    // True when this run holds the lock (or there is nothing to lock).
    bool held() const { return held_; }
    // Not held because another live session holds it: another export.
    bool busy() const { return busy_; }
    // Not held for another reason: the server's words.
    const std::string& failure() const { return failure_; }

private:
    int connection_ = 0;
    bool held_ = true;
    bool taken_ = false;
    bool busy_ = false;
    std::string failure_;
};

}  // namespace rvz
