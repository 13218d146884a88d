#pragma once
// Stopping at a safe point on SIGINT, SIGTERM or SIGHUP.  Those signals end
// the program at once (the terminal given back first, exit status 128 + the
// signal); work that runs helper threads and server sessions of its own (an
// export: copy sessions, the load's sender, the session making tables
// ahead) instead stops at its next safe point while a StopAtSafePoints
// lives: the signal is noted, the work sees stopSignal() and winds down
// (what it sent unfinished taken back, its threads joined, what it made
// ahead of use dropped, its locks let go), and the program then quits with
// the same status.  A second signal, or work that reaches no safe point
// within kStopGraceSeconds, ends the program at once as before.
namespace rt {

inline constexpr unsigned kStopGraceSeconds = 10;

class StopAtSafePoints {
public:
    StopAtSafePoints();
    ~StopAtSafePoints();
    StopAtSafePoints(const StopAtSafePoints&) = delete;
    StopAtSafePoints& operator=(const StopAtSafePoints&) = delete;
};

// The signal that asked the stop; 0 while none did.
int stopSignal();

// For the signal handler (async-signal-safe): true when `sig` is taken as a
// request to stop at a safe point (the handler then returns), false when
// the program is to end at once.
bool takeStopRequest(int sig);

}  // namespace rt
