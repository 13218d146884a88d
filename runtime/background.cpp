#include "runtime/background.h"

#include <algorithm>
#include <map>

#include "runtime/clock.h"

namespace rt {

namespace {

struct Task {
    BackgroundFn fn;
    std::int64_t intervalMs = 0;
    std::int64_t lastRunMs = 0;
    bool active = true;
};

struct State {
    std::map<int, Task> tasks;  // by handle, in the order added
    std::map<int, BackgroundFn> idle;
    int nextHandle = 1;
    bool on = false;
    bool running = false;  // inside an idle point / task run
};

State& state() {
    static State s;
    return s;
}

// Runs fn with the re-entry guard; a callback that waits for a key must not
// start the same callbacks again from inside.
template <class F>
void guarded(F&& fn) {
    auto& s = state();
    if (s.running) return;
    s.running = true;
    struct Reset {
        ~Reset() { state().running = false; }
    } reset;
    fn();
}

}  // namespace

int addBackgroundTask(BackgroundFn fn, std::int64_t intervalMs) {
    if (!fn) return 0;
    auto& s = state();
    const int handle = s.nextHandle++;
    s.tasks[handle] = Task{std::move(fn), std::max<std::int64_t>(intervalMs, 0), clock().monotonicMs(), true};
    return handle;
}

bool deleteBackgroundTask(int handle) { return state().tasks.erase(handle) > 0; }

bool backgroundTaskActive(int handle) {
    auto it = state().tasks.find(handle);
    return it != state().tasks.end() && it->second.active;
}

bool setBackgroundTaskActive(int handle, bool active) {
    auto it = state().tasks.find(handle);
    if (it == state().tasks.end()) return false;
    it->second.active = active;
    return true;
}

void runBackgroundTasks(bool force) {
    if (!state().on) return;
    guarded([force] {
        auto& s = state();
        // Handles first: a task may add or delete tasks while it runs.
        std::vector<int> handles;
        for (const auto& [h, t] : s.tasks) handles.push_back(h);
        for (int h : handles) {
            if (!s.on) break;  // a task switched background work off
            auto it = s.tasks.find(h);
            if (it == s.tasks.end() || !it->second.active) continue;
            const std::int64_t now = clock().monotonicMs();
            if (!force && now - it->second.lastRunMs < it->second.intervalMs) continue;
            it->second.lastRunMs = now;
            BackgroundFn fn = it->second.fn;  // the task may delete itself
            fn();
        }
    });
}

int addIdleCallback(BackgroundFn fn) {
    if (!fn) return 0;
    auto& s = state();
    const int handle = s.nextHandle++;
    s.idle[handle] = std::move(fn);
    return handle;
}

bool deleteIdleCallback(int handle) { return state().idle.erase(handle) > 0; }

void resetIdleState() {
    // Tasks count their interval from now, as after a fresh start.
    const std::int64_t now = clock().monotonicMs();
    for (auto& [h, t] : state().tasks) t.lastRunMs = now;
}

void setBackgroundTasksOn(bool on) { state().on = on; }
bool backgroundTasksOn() { return state().on; }

void idlePoint() {
    if (state().running) return;
    guarded([] {
        std::vector<BackgroundFn> fns;
        for (const auto& [h, fn] : state().idle) fns.push_back(fn);
        for (auto& fn : fns) fn();
    });
    runBackgroundTasks();
}

std::int64_t msUntilNextBackgroundTask() {
    const auto& s = state();
    if (!s.on) return -1;
    const std::int64_t now = clock().monotonicMs();
    std::int64_t best = -1;
    for (const auto& [h, t] : s.tasks) {
        if (!t.active) continue;
        const std::int64_t due = std::max<std::int64_t>(0, t.lastRunMs + t.intervalMs - now);
        if (best < 0 || due < best) best = due;
    }
    return best;
}

bool backgroundWorkPending() { return !state().idle.empty() || msUntilNextBackgroundTask() >= 0; }

void clearBackground() {
    auto& s = state();
    s.tasks.clear();
    s.idle.clear();
    s.on = false;
}

}  // namespace rt
