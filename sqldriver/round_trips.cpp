#include "sqldriver/round_trips.h"

#include <atomic>

namespace rvz {

namespace {

// Several sessions may work at once (copy lanes, a load sent in the
// background, tables made ahead).
std::atomic<std::int64_t>& counter() {
    static std::atomic<std::int64_t> n{0};
    return n;
}

std::atomic<std::int64_t>& aheadCounter() {
    static std::atomic<std::int64_t> n{0};
    return n;
}

// The tally the calling thread counts into, if any.
thread_local std::int64_t* tCounting = nullptr;

}  // namespace

void countRoundTrip() {
    if (tCounting) ++*tCounting;
    else counter().fetch_add(1, std::memory_order_relaxed);
}

void countRoundTrips(std::int64_t n) {
    counter().fetch_add(n, std::memory_order_relaxed);
    aheadCounter().fetch_add(n, std::memory_order_relaxed);
}

std::int64_t roundTrips() { return counter().load(std::memory_order_relaxed); }

std::int64_t roundTripsAhead() { return aheadCounter().load(std::memory_order_relaxed); }

RoundTripTally::RoundTripTally() : outer_(tCounting) { tCounting = &count_; }

RoundTripTally::~RoundTripTally() { tCounting = outer_; }

}  // namespace rvz
