/*
 * Implements the console test fixtures over the runtime's global screen, clock and key source.
 * ConsoleTest::SetUp resets the screen to 25 rows by 80 columns with no backend, installs a
 * virtual clock and an empty scripted key source, and TearDown uninstalls them; keys and
 * startClockAt swap in new ones during a test. ScreenAtKeyWait and ScreenUpdates each install the
 * single before-key-wait hook and store into file-level vectors, so a second instance of the same
 * class clears what the first gathered. wideAlertText and shownWholeInAlert read message text out
 * of screen dumps.
 */
#include "common/console_fixture.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "runtime/names.h"

namespace rvz::testing {

namespace {
// Filled in step by capture, so entry i of gDumps and of gCursors belong to the same key wait.
std::vector<std::string> gDumps;
std::vector<bool> gCursors;
void capture() {
    gDumps.push_back(rt::screen().dumpUtf8());
    gCursors.push_back(rt::screen().cursorVisible());
}
}  // namespace

void ConsoleTest::SetUp() {
    rt::clearGlobals();
    rt::clearTypeAhead();
    rt::Screen& s = rt::screen();
    s.setBackend(nullptr);
    s.setColor("");
    s.resize(25, 80);
    s.setCursorVisible(true);
    s.clearTones();
    clock_ =
        std::make_shared<rt::VirtualClock>(std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 20000));
    rt::setClock(clock_);
    keys_ = std::make_shared<rt::ScriptedKeys>();
    rt::setKeySource(keys_);
}

void ConsoleTest::TearDown() {
    rt::setKeySource(nullptr);
    rt::setClock(nullptr);
    // Clears any hook left by a capture object, so it cannot fire into a later test.
    rt::setBeforeKeyWait(nullptr);
    rt::clearGlobals();
}

void ConsoleTest::keys(std::string_view script) {
    // The new source replaces the old one, so keys left unread from an earlier script are dropped.
    keys_ = std::make_shared<rt::ScriptedKeys>(rt::parseKeyScript(script));
    rt::setKeySource(keys_);
}

void ConsoleTest::startClockAt(int year, int month, int day, int hour, int minute, int second) {
    clock_ = std::make_shared<rt::VirtualClock>(rt::localTimePoint(year, month, day, hour, minute, second));
    rt::setClock(clock_);
}

// Reads the clock installed last, so after startClockAt it is that new clock's count.
std::int64_t ConsoleTest::elapsedMs() const { return clock_->monotonicMs(); }

ScreenAtKeyWait::ScreenAtKeyWait() {
    gDumps.clear();
    gCursors.clear();
    rt::setBeforeKeyWait(&capture);
}
ScreenAtKeyWait::~ScreenAtKeyWait() { rt::setBeforeKeyWait(nullptr); }
const std::vector<std::string>& ScreenAtKeyWait::dumps() const { return gDumps; }
const std::vector<bool>& ScreenAtKeyWait::cursors() const { return gCursors; }
bool ScreenAtKeyWait::showed(std::string_view text) const {
    for (const std::string& d : gDumps)
        if (d.find(text) != std::string::npos) return true;
    return false;
}

namespace {
std::vector<std::string> gFrames;
struct RecordingBackend final : rt::ScreenBackend {
    void present(const rt::Screen& s, const std::vector<bool>& dirty) override {
        // Nothing is recorded when no row is dirty.
        if (std::find(dirty.begin(), dirty.end(), true) == dirty.end()) return;
        // A terminal is sent what changed: rows written again as they were
        // cost it nothing.
        std::string now = s.dumpUtf8();
        // Consecutive identical dumps are kept once, so frames() holds only visible changes.
        if (gFrames.empty() || gFrames.back() != now) gFrames.push_back(std::move(now));
    }
    void tone(const rt::Tone&) override {}
    void restore() override {}
};
}  // namespace

ScreenUpdates::ScreenUpdates() {
    gFrames.clear();
    rt::screen().flush();  // what was drawn before is not counted
    rt::screen().setBackend(std::make_unique<RecordingBackend>());
    // Flushing before each key wait makes present run, so each wait that follows a change records
    // a frame.
    rt::setBeforeKeyWait([] { rt::screen().flush(); });
}
ScreenUpdates::~ScreenUpdates() {
    rt::setBeforeKeyWait(nullptr);
    rt::screen().setBackend(nullptr);
}
const std::vector<std::string>& ScreenUpdates::frames() const { return gFrames; }

// From each dump line with at least two ║ characters, takes the text between the first and last,
// trims blanks, skips blank rows and the lone Ok row, and joins the rest with single spaces: rows
// "║ Disk full ║" and "║   Ok   ║" give "Disk full".
std::string wideAlertText(const std::string& dump) {
    const std::string frame = "\u2551";  // the double vertical line
    std::string text;
    std::size_t pos = 0;
    while (pos < dump.size()) {
        std::size_t end = dump.find('\n', pos);
        if (end == std::string::npos) end = dump.size();
        const std::string line = dump.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t left = line.find(frame);
        const std::size_t last = line.rfind(frame);
        // A line with no ║ or only one is not a row between the box's two sides.
        if (left == std::string::npos || last == left) continue;
        std::string inside = line.substr(left + frame.size(), last - left - frame.size());
        const std::size_t first = inside.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        inside = inside.substr(first, inside.find_last_not_of(' ') - first + 1);
        // The row of choices is no part of the message.
        if (inside == "Ok") continue;
        text += (text.empty() ? "" : " ") + inside;
    }
    return text;
}

// Searches every dump and is true on the first alert whose text, with runs of blanks collapsed
// like the wanted text, contains it; so text wrapped over two box rows still matches.
bool shownWholeInAlert(const std::vector<std::string>& dumps, std::string_view text) {
    // A line is broken at a blank, which the box does not show: runs of
    // blanks count as one.
    auto squeezed = [](std::string_view t) {
        std::string out;
        for (char c : t)
            if (c != ' ' || out.empty() || out.back() != ' ') out += c;
        return out;
    };
    const std::string wanted = squeezed(text);
    for (const std::string& d : dumps)
        if (squeezed(wideAlertText(d)).find(wanted) != std::string::npos) return true;
    return false;
}

}  // namespace rvz::testing
