// Demonstration rows of the second task table: each shows elapsed seconds
// on screen once a second and switches its own row off after 20 seconds.
#include <cstdint>
#include <span>
#include <string>

#include "background/monitor.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/registry.h"
#include "runtime/screen.h"

namespace rvz {

namespace {

using rt::Value;

// A demo tick runs once a second. Once more than 20 whole seconds have passed, the row switches
// itself off.
constexpr std::int64_t kDemoIntervalMs = 1000;
constexpr std::int64_t kDemoLimitSecs = 20;
constexpr int kElapsedRow = 1, kCountdownRow = 2;

std::string text(const Value& v) {
    if (v.isString()) return v.str();
    if (v.isNumber()) return std::to_string(static_cast<long long>(v.num()));
    return "";
}

// First-run time of each demo between runs, in monotonic ms (0 = not yet).
std::int64_t& firstRun(int row) {
    // Slot 1 belongs to the countdown row and slot 0 to any other row, so only rows 1 and 2 keep
    // separate clocks.
    static std::int64_t first[2] = {0, 0};
    return first[row == kCountdownRow ? 1 : 0];
}

void demoRun(int tableRow, int screenRow) {
    std::int64_t& first = firstRun(tableRow);
    const std::int64_t now = rt::clock().monotonicMs();
    // The first tick after a reset stamps the start, so elapsed time counts from the first run,
    // not from addDemo.
    if (first == 0) first = now;
    // Uses integer division of milliseconds. At 20999 ms, secs is 20 and is still shown; at 21000
    // ms, secs is 21 and the row is switched off.
    const std::int64_t secs = (now - first) / 1000;
    rt::Screen& s = rt::screen();
    if (secs > kDemoLimitSecs) {
        // Reset before switching off, so a later restart counts from zero again.
        first = 0;
        s.clearRect(screenRow, 0, screenRow, s.maxCol());
        SUPINT_ROTINA_DESLIGAR(tableRow, "S");
        return;
    }
    std::string line = "Segundos Decorridos: " + std::to_string(secs);
    if (tableRow == kCountdownRow)
        line += " " + text(tableItem("V__BKG", tableRow, bkg::StartDate)) + " " +
                text(tableItem("V__BKG", tableRow, bkg::StartTime)) + " " + rt::timeText();
    s.say(screenRow, 30, line);
}

bool addDemo(int tableRow, int screenRow, Value& task, Value& idle) {
    // Clears the previous run's start, so a restarted demo begins at 0 seconds.
    firstRun(tableRow) = 0;
    idle = 0;
    const int handle = rt::addBackgroundTask([tableRow, screenRow] { demoRun(tableRow, screenRow); }, kDemoIntervalMs);
    task = handle;
    return handle > 0;
}

}  // namespace

bool RotSegundosDecorridos(Value& task, Value& idle) { return addDemo(kElapsedRow, 12, task, idle); }
bool ContagemRegressiva(Value& task, Value& idle) { return addDemo(kCountdownRow, 13, task, idle); }

void registerMonitorDemoRoutines() {
    auto starter = [](bool (*fn)(Value&, Value&)) {
        return [fn](std::span<Value> a) {
            Value task(0), idle(0);
            const bool ok = fn(task, idle);
            // The task and idle handles are written back into the caller's first two arguments
            // when those are given; missing arguments are skipped.
            if (a.size() > 0) a[0] = task;
            if (a.size() > 1) a[1] = idle;
            return Value(ok);
        };
    };
    rt::registerRoutine("RotSegundosDecorridos", starter(RotSegundosDecorridos));
    rt::registerRoutine("ContagemRegressiva", starter(ContagemRegressiva));
}

}  // namespace rvz
