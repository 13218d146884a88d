#include "sqldriver/round_trips.h"

#include <atomic>

namespace rvz {

namespace {

// Several sessions may work at once (copy lanes, a load sent in the
// background).
std::atomic<std::int64_t>& counter() {
    static std::atomic<std::int64_t> n{0};
    return n;
}

}  // namespace

void countRoundTrip() { counter().fetch_add(1, std::memory_order_relaxed); }

std::int64_t roundTrips() { return counter().load(std::memory_order_relaxed); }

}  // namespace rvz
