#pragma once
// A clean in-memory console for tests: a 25x80 screen in the default
// colour with no back-end, scripted keys, a virtual clock, no globals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/clock.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"

namespace rvz::testing {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the scripted keys (notation of runtime/keyboard.h).
    void keys(std::string_view script);
    // Restarts the virtual clock at a local date and time.
    void startClockAt(int year, int month, int day, int hour, int minute = 0, int second = 0);
    // Milliseconds the virtual clock moved since it (re)started.
    std::int64_t elapsedMs() const;
    rt::Screen& screen() { return rt::screen(); }
    std::string row(int r) { return rt::screen().rowText(r); }

    std::shared_ptr<rt::VirtualClock> clock_;
    std::shared_ptr<rt::ScriptedKeys> keys_;
};

// Captures the screen text at each key wait (the moment an operator would
// see it).
class ScreenAtKeyWait {
public:
    ScreenAtKeyWait();
    ~ScreenAtKeyWait();
    const std::vector<std::string>& dumps() const;
    // Whether the cursor was on at each of those waits.
    const std::vector<bool>& cursors() const;
    // Whether any of the captured screens held `text`.
    bool showed(std::string_view text) const;
};

// What a terminal would be sent while it lives: the screen's text at each
// update that changes its text (a back-end that records instead of
// drawing), with the screen brought up to date at every key wait, as the
// terminal's is.  Takes the place of ScreenAtKeyWait.
class ScreenUpdates {
public:
    ScreenUpdates();
    ~ScreenUpdates();
    const std::vector<std::string>& frames() const;
};

// The text of an alert box about as wide as the screen (a message wrapped
// to fit) in a screen dump: each row's text between its first and last
// double vertical line, trimmed, the rows joined by one blank (rows of other
// double-framed boxes come along, around the alert's); "" when there are
// none.
std::string wideAlertText(const std::string& dump);
// Whether any of the dumps shows `text` whole in such a box.
bool shownWholeInAlert(const std::vector<std::string>& dumps, std::string_view text);

}  // namespace rvz::testing
