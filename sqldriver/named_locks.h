#pragma once
// Named locks between processes: rows of the control table SR_MGMNTLOCKS,
// one per lock name, written through the connection's transaction session
// so each is committed at once while the main session's transaction stays
// open.  The unique key on LOCK_ decides who holds a name; rows of sessions
// the server no longer knows are purged before a refused name is retried.
//
// Named locks exist on PostgreSQL: on MySQL/MariaDB the work area needs none
// (its table locks succeed without them), so SR_SETLOCKS answers false,
// SR_RELEASELOCKS removes nothing and SR_LISTLOCKS only lists.
#include "runtime/value.h"
#include "sqldriver/connection_arg.h"

namespace rvz {

// `locks`: a name, an array of names, or any value (taken as its text).
// True when every name was taken; on false none of them is held.
bool SR_SETLOCKS(const rt::Value& locks, ConnArg connection = {}, int retries = 0);
bool SR_RELEASELOCKS(const rt::Value& locks, ConnArg connection = {});
// Rows {LOCK_, WSID_, SPID_}; with onlyMine those of this process.
rt::Value SR_LISTLOCKS(ConnArg connection = {}, bool onlyMine = false);

}  // namespace rvz
