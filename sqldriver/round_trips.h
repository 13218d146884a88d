#pragma once
// How many times the driver's sessions waited for the server: every
// statement sent and answered, every commit, rollback and ping, every
// sign-in, counted once each over the whole process (the copy lanes, the
// index-build sessions, the MariaDB load session and the session that
// makes tables ahead included).  The count is what a table's work costs in
// waits, whatever the machine's speed: a change that adds statements per
// table shows in it.
#include <cstdint>

namespace rvz {

// One more wait for an answer.
void countRoundTrip();
// `n` more waits, counted elsewhere first (a RoundTripTally's).
void countRoundTrips(std::int64_t n);
// The waits counted since the process started.
std::int64_t roundTrips();
// Of those, the waits of work done ahead on a thread of its own (counted
// through countRoundTrips): what the caller did not wait for.
std::int64_t roundTripsAhead();

// While it stands, the waits of the thread that made it are counted here
// and not in the process's count: work done ahead on a thread of its own
// is counted once its result is taken, with the table it was done for,
// whenever the thread did it.
class RoundTripTally {
public:
    RoundTripTally();
    ~RoundTripTally();
    RoundTripTally(const RoundTripTally&) = delete;
    RoundTripTally& operator=(const RoundTripTally&) = delete;

    std::int64_t count() const { return count_; }

private:
    std::int64_t count_ = 0;
    std::int64_t* outer_ = nullptr;
};

}  // namespace rvz
