/*
 * Delivers key codes to the runtime. inkey takes the type-ahead buffer first and otherwise asks
 * the installed KeySource, cutting long waits into slices so background tasks run. Scripted keys
 * are parsed from the brace notation through one lazily built name table. The buffer, the source,
 * the last key and the wait hook live in one function-local KeyboardState.
 */
#include "runtime/keyboard.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/error.h"

namespace rt {

int key::fkey(int n) {
    if (n == 1) return F1;
    if (n >= 2 && n <= 10) return -(n - 1);
    if (n == 11) return F11;
    if (n == 12) return F12;
    return None;
}

namespace {

struct KeyboardState {
    std::deque<int> typeAhead;
    std::shared_ptr<KeySource> source = std::make_shared<ScriptedKeys>();
    int last = 0;
    void (*beforeWait)() = nullptr;
};

KeyboardState& state() {
    static KeyboardState s;
    return s;
}

const std::map<std::string, int>& namedKeys() {
    static const std::map<std::string, int> names = [] {
        std::map<std::string, int> m{
            {"ENTER", key::Enter},
            {"ESC", key::Esc},
            {"UP", key::Up},
            {"DOWN", key::Down},
            {"LEFT", key::Left},
            {"RIGHT", key::Right},
            {"PGUP", key::PgUp},
            {"PGDN", key::PgDn},
            {"HOME", key::Home},
            {"END", key::End},
            {"DEL", key::Del},
            {"INS", key::Ins},
            {"BS", key::Backspace},
            {"TAB", key::Tab},
            {"STAB", key::ShiftTab},
            {"LBRACE", '{'},
            {"RBRACE", '}'},
            {"WAIT", ScriptedKeys::WaitMark},
            {"CTRL-END", key::CtrlEnd},
            {"CTRL-HOME", key::CtrlHome},
            {"CTRL-PGUP", key::CtrlPgUp},
            {"CTRL-PGDN", key::CtrlPgDn},
        };
        for (int n = 1; n <= 12; ++n) m["F" + std::to_string(n)] = key::fkey(n);
        // Names CTRL-A..CTRL-Z go through key::ctrl, so "CTRL-C" maps to 3, the same code as PgDn.
        for (char c = 'A'; c <= 'Z'; ++c) m[std::string("CTRL-") + c] = key::ctrl(c);
        return m;
    }();
    return names;
}

// A wait for a key while background work is pending: the wait is cut into
// slices that end when the next task is due, and the idle point runs between
// slices, so tasks keep their intervals while the operator thinks.
std::optional<int> waitRunningBackground(KeySource& source, std::int64_t timeoutMs) {
    const std::int64_t start = clock().monotonicMs();
    // A script that ran dry answers an endless wait at once (nobody types).
    auto* script = dynamic_cast<ScriptedKeys*>(&source);
    for (;;) {
        idlePoint();
        std::int64_t slice = msUntilNextBackgroundTask();
        // A negative slice means no task is due. A due time under 10 ms is raised to 10 so the
        // loop does not spin on tiny waits.
        if (slice >= 0) slice = std::max<std::int64_t>(slice, 10);
        if (timeoutMs >= 0) {
            const std::int64_t left = timeoutMs - (clock().monotonicMs() - start);
            if (left <= 0) return std::nullopt;
            // The slice never passes the time left: a 500 ms wait with a task due in 200 ms waits
            // 200, runs the task, then waits the rest.
            slice = slice < 0 ? left : std::min(slice, left);
        }
        // Without this, a dry script would answer each timed slice by moving the clock and
        // returning nothing, and the loop would never end. An endless slice makes it answer Esc
        // instead.
        if (timeoutMs < 0 && script && script->remaining() == 0) slice = -1;
        if (auto k = source.next(slice)) return k;
        if (slice < 0) return std::nullopt;
    }
}

}  // namespace

ScriptedKeys::ScriptedKeys(std::vector<int> keys) : keys_(keys.begin(), keys.end()) {}

void ScriptedKeys::add(const std::vector<int>& keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }

std::optional<int> ScriptedKeys::next(std::int64_t timeoutMs) {
    // A {WAIT} lets one timed wait run out; an endless wait steps over it.
    while (!keys_.empty() && keys_.front() == WaitMark) {
        keys_.pop_front();
        if (timeoutMs >= 0) {
            clock().sleepMs(timeoutMs);
            return std::nullopt;
        }
    }
    if (!keys_.empty()) {
        int k = keys_.front();
        keys_.pop_front();
        return k;
    }
    if (timeoutMs < 0) return key::Esc;  // nobody will ever type: leave
    clock().sleepMs(timeoutMs);
    return std::nullopt;
}

std::vector<int> parseKeyScript(std::string_view script) {
    std::vector<int> out;
    for (std::size_t i = 0; i < script.size(); ++i) {
        char c = script[i];
        if (c != '{') {
            out.push_back(static_cast<unsigned char>(c));
            continue;
        }
        auto close = script.find('}', i + 1);
        if (close == std::string_view::npos) {  // a lone brace is itself
            out.push_back('{');
            continue;
        }
        std::string name(script.substr(i + 1, close - i - 1));
        for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        i = close;
        // "{#65}" yields code 65. std::stoi reads only the leading number, so "{#12x}" yields 12,
        // while "{#}" falls through to the name lookup.
        if (name.size() > 1 && name[0] == '#') {
            try {
                out.push_back(std::stoi(name.substr(1)));
            } catch (...) {
                raiseArgError(0, "KEYS", {Value(name)});
            }
            continue;
        }
        auto it = namedKeys().find(name);
        if (it == namedKeys().end()) {
            raiseArgError(0, "KEYS", {Value(name)});
            continue;
        }
        out.push_back(it->second);
    }
    return out;
}

std::shared_ptr<KeySource> setKeySource(std::shared_ptr<KeySource> source) {
    auto old = std::move(state().source);
    // A null argument installs a fresh empty script, so the source that inkey and nextKey call is
    // never null.
    state().source = source ? std::move(source) : std::make_shared<ScriptedKeys>();
    return old;
}

KeySource* keySource() { return state().source.get(); }

void setBeforeKeyWait(void (*hook)()) { state().beforeWait = hook; }

int inkey(std::optional<double> seconds) {
    auto& s = state();
    if (!s.typeAhead.empty()) {
        s.last = s.typeAhead.front();
        s.typeAhead.pop_front();
        return s.last;
    }
    std::int64_t timeout = 0;
    // nullopt becomes 0, a single poll; zero or less becomes -1, no limit; 1.5 seconds becomes
    // 1500 ms, rounded.
    if (seconds) timeout = *seconds <= 0 ? -1 : static_cast<std::int64_t>(*seconds * 1000.0 + 0.5);
    if (s.beforeWait) s.beforeWait();
    // Only a wait that can actually block, with background work pending, is sliced; a poll goes
    // straight to the source.
    auto k =
        timeout != 0 && backgroundWorkPending() ? waitRunningBackground(*s.source, timeout) : s.source->next(timeout);
    // A wait that ran out returns 0 and leaves lastKey unchanged.
    if (!k) return 0;
    s.last = *k;
    return *k;
}

int lastKey() { return state().last; }

int nextKey() {
    auto& s = state();
    if (s.typeAhead.empty()) {
        // Peeks without waiting: a key taken from the source is parked in the buffer so the next
        // inkey returns it, and lastKey is not touched.
        if (auto k = s.source->next(0)) s.typeAhead.push_back(*k);
    }
    return s.typeAhead.empty() ? 0 : s.typeAhead.front();
}

void keyboard(std::string_view text) {
    for (char c : text) state().typeAhead.push_back(static_cast<unsigned char>(c));
}

void pushKey(int code) { state().typeAhead.push_back(code); }

void clearTypeAhead() { state().typeAhead.clear(); }

// Only the source is cleared; keys already in the type-ahead buffer stay.
void discardKeysTypedAhead() { state().source->discardPending(); }

}  // namespace rt
