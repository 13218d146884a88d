#include "runtime/stop_signal.h"

#include <unistd.h>

#include <atomic>

namespace rt {

namespace {

// Lock-free, so the signal handler may touch them.
std::atomic<int> gScopes{0};
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

StopAtSafePoints::StopAtSafePoints() { gScopes.fetch_add(1); }
StopAtSafePoints::~StopAtSafePoints() { gScopes.fetch_sub(1); }

int stopSignal() { return gSignal.load(); }

bool takeStopRequest(int sig) {
    if (gScopes.load() <= 0) return false;
    int none = 0;
    if (!gSignal.compare_exchange_strong(none, sig)) return false;  // asked twice: now
    // The work that reaches no safe point meanwhile is ended as before
    // (SIGALRM, whose handler ends the program for the signal noted).
    ::alarm(kStopGraceSeconds);
    return true;
}

}  // namespace rt
