#pragma once
// Named locks between processes: rows of the control table SR_MGMNTLOCKS,
// one per lock name, written through the connection's transaction session
// so each is committed at once while the main session's transaction stays
// open.  The unique key on LOCK_ decides who holds a name; rows of sessions
// the server no longer knows are purged before a refused name is retried.
//
// The SR_* functions work on PostgreSQL only: on MySQL/MariaDB SR_SETLOCKS
// answers false, SR_RELEASELOCKS removes nothing and SR_LISTLOCKS only lists.
// takeNamedLocks below covers both servers: on MySQL/MariaDB it uses the
// server's own named locks (GET_LOCK), held by the session and dropped by
// the server when the session ends.
#include <string>
#include <vector>

#include "runtime/value.h"
#include "sqldriver/connection_arg.h"

namespace rvz {

// `locks`: a name, an array of names, or any value (taken as its text).
// True when every name was taken; on false none of them is held.
[[nodiscard]] bool SR_SETLOCKS(const rt::Value& locks, ConnArg connection = {}, int retries = 0);
bool SR_RELEASELOCKS(const rt::Value& locks, ConnArg connection = {});
// Rows {LOCK_, WSID_, SPID_}; with onlyMine those of this process.
rt::Value SR_LISTLOCKS(ConnArg connection = {}, bool onlyMine = false);

// What came of taking named locks: every name taken, a name another live
// session holds, or a failure of another kind (the lock table cannot be
// written, the session is gone ...) with the server's words in `reason`.
struct NamedLockAttempt {
    enum class Outcome { Taken, HeldElsewhere, Failed };
    Outcome outcome = Outcome::Taken;
    std::string reason;
    bool taken() const { return outcome == Outcome::Taken; }
};

// Named locks on either server, every name or none; never waits for a name
// another session holds beyond `retries` half-second tries (PostgreSQL; on
// MySQL/MariaDB a held name is refused at once).  Names are per database:
// the server-wide names of MySQL/MariaDB carry the database name in front.
// Other products keep no named locks and always answer Taken.  On any
// outcome but Taken none of the names is held.
[[nodiscard]] NamedLockAttempt tryNamedLocks(SR_CONNECTION& connection, const std::vector<std::string>& names,
                                             int retries = 0);
// tryNamedLocks for callers that need only whether they hold the names.
[[nodiscard]] bool takeNamedLocks(SR_CONNECTION& connection, const std::vector<std::string>& names, int retries = 0);
void releaseNamedLocks(SR_CONNECTION& connection, const std::vector<std::string>& names);
// Whether a live session (this one included) holds the name.
bool namedLockHeld(SR_CONNECTION& connection, const std::string& name);

// The server-wide name of a MySQL/MariaDB named lock: the database name in
// front, so the same name in two databases of one server stays distinct;
// a name beyond the server's limit keeps its start and ends in a digest.
std::string serverLockName(const SR_CONNECTION& connection, const std::string& name);

}  // namespace rvz
