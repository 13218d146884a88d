#pragma once
// The sessions a connection's work goes over, watched without a round trip.
// An export works on several at once: the connection's own, its second
// session (control tables, and on PostgreSQL the row of the run's lock),
// the one that makes the next tables (TablesAhead) and the copy sessions.
// While one works, the others wait, and a session the server ended while it
// waited (from outside, by one of its time-outs, or a restart) would be
// learnt of only when next used: a run lock gone unnoticed lets a second
// run in, a second session gone makes the next table fail to open without
// a reason.  The run asks before each file and after each batch, and stops
// at once, told as a lost connection, when one is gone: the MariaDB load
// session among them, never opened again behind the run.  (The PostgreSQL
// copy lanes tell their own loss as their batch fails; between two files
// they wait in the connection's pool of helpers, holding nothing, and one
// the server closed there is replaced, sqlpgs_lanes.cpp.)
#include <string>

#include "sqldriver/sqlconnection.h"

namespace rvz {

// Which session of the connection's work the server closed, and why; ""
// while every one stands.
std::string endedSession(SR_CONNECTION& connection);

}  // namespace rvz
