#pragma once
// Background tasks and idle callbacks.
//
// The program has one thread.  Periodic work (supervisors, the on-screen
// clock, socket polling) is registered here as callbacks with an interval in
// milliseconds; they run cooperatively at idle points: while the keyboard
// waits for a key, and when code asks to run the due tasks now.  Tasks run
// only while background tasks are switched on (the "background tasks"
// setting); idle callbacks run at every idle point.
//
// Intervals are measured on the run-time clock (runtime/clock.h), so a
// virtual clock drives them in tests.
#include <cstdint>
#include <functional>

namespace rt {

using BackgroundFn = std::function<void()>;

// Adds a task run every intervalMs (0 = at every idle point).  Returns its
// handle, 0 when no callback is given.
int addBackgroundTask(BackgroundFn fn, std::int64_t intervalMs);
// Removes a task; false when the handle is unknown.
bool deleteBackgroundTask(int handle);
// A known task that has not been set inactive.
bool backgroundTaskActive(int handle);
// Keeps the task but stops running it; false when the handle is unknown.
bool setBackgroundTaskActive(int handle, bool active);
// Runs the tasks whose interval has passed (every active task when force).
// Does nothing while background tasks are off, and never re-enters itself
// (a task that waits for a key does not run the tasks again).
void runBackgroundTasks(bool force = false);

// Idle callbacks: run at every idle point, background setting or not.
int addIdleCallback(BackgroundFn fn);
bool deleteIdleCallback(int handle);
// Forgets the idle bookkeeping (the next idle point counts as the first).
void resetIdleState();

// The "background tasks" setting ("ON"/"OFF").
void setBackgroundTasksOn(bool on);
bool backgroundTasksOn();

// One idle point: idle callbacks, then the due tasks.
void idlePoint();
// Milliseconds until the next task is due (-1 when nothing would run: no
// active task or background tasks off).  The key wait slices its wait by it.
std::int64_t msUntilNextBackgroundTask();
// True when anything would run at an idle point.
bool backgroundWorkPending();

// Removes every task and idle callback and switches background tasks off
// (shut-down, tests).
void clearBackground();

}  // namespace rt
