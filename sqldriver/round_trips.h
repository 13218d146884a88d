#pragma once
// How many times the driver's sessions waited for the server: every
// statement sent and answered, every commit, rollback and ping, every
// sign-in, counted once each over the whole process (the copy lanes, the
// index-build sessions and the MariaDB load session included).  The
// count is what a table's work costs in waits, whatever the machine's
// speed: a change that adds statements per table shows in it.
#include <cstdint>

namespace rvz {

// One more wait for an answer.
void countRoundTrip();
// The waits counted since the process started.
std::int64_t roundTrips();

}  // namespace rvz
