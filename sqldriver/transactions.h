#pragma once
// Nested driver transactions over a connection, and statements that may
// fail without spoiling the caller's open transaction.
//
// The nesting depth is the connection's nTransacCount: only the outermost
// commit reaches the database, a rollback at any depth undoes every level.
// PostgreSQL aborts the whole transaction at the first failed statement and
// then answers a COMMIT by rolling back without an error, so:
//   - statements that are allowed to fail quietly (existence probes, drops
//     of things that may be gone) run through execGuarded, under a
//     savepoint that is rolled back when they fail;
//   - the outermost commit first asks whether the transaction is still
//     usable and reports failure (after rolling back) when it is not.
// When a statement error rolls a connection back (RuntimeErr), the depth is
// reset, the open SQL work areas are refreshed, and the commits and the end
// of that broken transaction report failure, so half of a multi-row write
// is never reported as complete.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"
#include "sqldriver/connection_arg.h"
#include "sqldriver/utils.h"

namespace rvz {

void SR_BEGINTRANSACTION(ConnArg connection = {});
// True when the commit (or, at an inner level, the bookkeeping) succeeded;
// false when the outermost commit failed or the transaction had been
// rolled back by an error.
[[nodiscard]] bool SR_COMMITTRANSACTION(ConnArg connection = {});
bool SR_ROLLBACKTRANSACTION(ConnArg connection = {});
bool SR_ENDTRANSACTION(ConnArg connection = {});
int SR_TRANSACTIONCOUNT(ConnArg connection = {});

// Runs a statement without error messages; on PostgreSQL inside a
// savepoint, so a failure leaves the open transaction as it was.  With
// `target` the rows are fetched into it.  Answers the statement's result
// code; cSQLError and nRetCode describe the statement, not the savepoint.
int execGuarded(SR_CONNECTION& connection, std::string_view sql, rt::Value* target = nullptr);
// execGuarded followed by the connection's Commit; on PostgreSQL the
// savepoint, the statement, its release and the commit go in one round trip
// (one more when the statement fails).
int execGuardedCommitted(SR_CONNECTION& connection, std::string_view sql, rt::Value* target = nullptr);
// A statement whose errors are raised (Exec with messages) followed by the
// connection's Commit; on PostgreSQL in one round trip.  Answers the
// statement's result code (a refused commit is the commit's affair, as it
// is for Commit).
int execCommitted(SR_CONNECTION& connection, std::string_view sql);
// Statements run together where the driver sends several in one text
// (PostgreSQL): the caller's transaction committed, then all of them in
// one transaction, committed, in one round trip.  When any of them fails,
// that transaction is rolled back and `oneByOne` runs instead (the same
// work, statement by statement, with its own handling of failures), as it
// runs on every other server.  True when the one text went through.
bool execTogetherOr(SR_CONNECTION& connection, const std::vector<std::string>& statements,
                    const std::function<void()>& oneByOne);
// Statements each run as execGuardedCommitted runs it, in order: on
// PostgreSQL as many of them in one round trip as go through, one more
// after each that fails; on MySQL/MariaDB with one commit after them all
// (a statement that fails there takes back only itself; when one took the
// whole transaction back, a deadlock, those before it run again).  The
// result code of each.
std::vector<int> execEachCommitted(SR_CONNECTION& connection, const std::vector<std::string>& statements);
// Commits the caller's transaction and asks the server whether the session
// still stands, in one round trip (PostgreSQL: a statement sent with the
// commit; MySQL/MariaDB: the session's ping, which begins no transaction,
// after a commit that costs nothing when nothing went in).  False, the
// reason in cSQLError, when the session is gone.
bool commitAndPing(SR_CONNECTION& connection);
// PostgreSQL: true when a failed statement has aborted the open
// transaction (nothing but a rollback can follow).  Other servers: false.
bool transactionAborted(SR_CONNECTION& connection);

// Called by RuntimeErr right after it rolled the connection back.
void transactionRolledBackByError(SR_CONNECTION& connection);
// Called when a connection ends: an open driver transaction is rolled
// back, never committed by the session's close.
void endOpenTransaction(SR_CONNECTION& connection);

// How an open SQL work area is refreshed after a rollback (its cache and
// buffers no longer match the database).  The work-area unit installs it;
// nothing happens while none is installed.
void setWorkAreaRefresher(std::function<void(RegisteredWorkArea&)> refresher);

}  // namespace rvz
