#pragma once
// Bounded waits for the locks of other sessions.
//
// A statement that needs a lock another session holds waits, by the
// servers' defaults, without end (PostgreSQL) or a day (MariaDB's metadata
// locks).  While a LockWaitLimit lives, such a statement of the connection
// gives up after the limit instead and fails with the server's own words;
// the connection's LockNotGranted() then tells that failure from any other.
// A limit of zero asks for no wait at all, so a statement that wants an
// exclusive lock never queues, and never holds up the readers that would
// queue behind it.
#include <chrono>
#include <string>

namespace rvz {

class SR_CONNECTION;

class LockWaitLimit {
public:
    // PostgreSQL: lock_timeout for the connection's current transaction
    // only (at least 1 ms: its 0 means no limit); it ends with the
    // transaction, so after a commit renew() sets it again (kept to go
    // with the transaction's first statement).  MySQL/MariaDB:
    // the session's lock_wait_timeout (the table locks; a row lock waits as
    // the session says), in whole seconds rounded up (MySQL takes no less
    // than 1, MariaDB 0), the session's own value put back at the end.
    LockWaitLimit(SR_CONNECTION& connection, std::chrono::milliseconds limit);
    ~LockWaitLimit();
    LockWaitLimit(const LockWaitLimit&) = delete;
    LockWaitLimit& operator=(const LockWaitLimit&) = delete;

    // The limit again, for a transaction begun since (PostgreSQL).
    void renew();

private:
    SR_CONNECTION& c_;
    long long ms_;
    bool restore_ = false;
    std::string own_;  // MySQL/MariaDB: the session's own value
};

}  // namespace rvz
