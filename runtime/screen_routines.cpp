/*
 * Registers the console routines by name in the routine registry, each as a lambda over a span of
 * argument values. Arguments are read through small helpers that default missing or mistyped
 * values, so a short or nil argument list never reads past the span. Most routines act on the
 * shared screen(), and the rest forward to the keyboard and alert functions. Each returns a Value,
 * which is nil when the routine has no result.
 */
#include "runtime/screen_routines.h"

#include <optional>
#include <string>

#include "runtime/keyboard.h"
#include "runtime/menu_alert.h"
#include "runtime/registry.h"
#include "runtime/screen.h"

namespace rt {

namespace {
// Missing and non-string arguments read as empty text.
std::string text(std::span<Value> a, std::size_t i) {
    return i < a.size() && a[i].isString() ? a[i].str() : std::string();
}
// A missing argument reads as 0; a present one goes through toInt whatever its type.
int num(std::span<Value> a, std::size_t i) { return i < a.size() ? static_cast<int>(a[i].toInt()) : 0; }
// Nil counts as not given, so a nil placeholder lets a caller skip an argument.
bool given(std::span<Value> a, std::size_t i) { return i < a.size() && !a[i].isNil(); }
}  // namespace

void registerConsoleBuiltins() {
    registerRoutine("SETCOLOR", [](std::span<Value> a) {
        std::string old = screen().colorText();
        // With no argument the colours are only reported, not changed.
        if (given(a, 0)) screen().setColor(text(a, 0));
        return Value(old);
    });
    registerRoutine("CLS", [](std::span<Value>) {
        screen().clear();
        return Value();
    });
    registerRoutine("SETPOS", [](std::span<Value> a) {
        screen().setPos(num(a, 0), num(a, 1));
        return Value();
    });
    registerRoutine("DEVPOS", [](std::span<Value> a) {
        screen().setPos(num(a, 0), num(a, 1));
        return Value();
    });
    registerRoutine("DEVOUT", [](std::span<Value> a) {
        Screen& s = screen();
        std::string t = text(a, 0);
        // A colour argument is parsed over the current colours and only its standard pair is used;
        // the screen's own colours stay as they were. The text still starts at the cursor and
        // moves it.
        if (given(a, 1)) s.say(s.row(), s.col(), t, parseColorSet(text(a, 1), s.color()).standard());
        else s.out(t);
        return Value();
    });
    // @ row, col SAY text [COLOR colour] in one call.
    registerRoutine("DEVPOSSAY", [](std::span<Value> a) {
        Screen& s = screen();
        if (given(a, 3)) s.say(num(a, 0), num(a, 1), text(a, 2), parseColorSet(text(a, 3), s.color()).standard());
        else s.say(num(a, 0), num(a, 1), text(a, 2));
        return Value();
    });
    registerRoutine("ROW", [](std::span<Value>) { return Value(screen().row()); });
    registerRoutine("COL", [](std::span<Value>) { return Value(screen().col()); });
    registerRoutine("MAXROW", [](std::span<Value>) { return Value(screen().maxRow()); });
    registerRoutine("MAXCOL", [](std::span<Value>) { return Value(screen().maxCol()); });
    registerRoutine("SETCURSOR", [](std::span<Value> a) {
        bool old = screen().cursorVisible();
        // Takes a logical or a number, nonzero meaning on; the old state comes back as 1 or 0
        // rather than as a logical.
        if (given(a, 0)) screen().setCursorVisible(a[0].isLogical() ? a[0].logical() : a[0].toInt() != 0);
        return Value(old ? 1 : 0);
    });
    registerRoutine("TONE", [](std::span<Value> a) {
        // The defaults, 0 Hz for one tick, match bell().
        screen().tone(given(a, 0) ? a[0].num() : 0, given(a, 1) ? a[1].num() : 1);
        return Value();
    });
    registerRoutine("INKEY", [](std::span<Value> a) {
        std::optional<double> wait;
        // Without an argument inkey receives no wait value at all, which differs from an explicit
        // 0.
        if (given(a, 0)) wait = a[0].num();
        return Value(inkey(wait));
    });
    registerRoutine("LASTKEY", [](std::span<Value>) { return Value(lastKey()); });
    registerRoutine("NEXTKEY", [](std::span<Value>) { return Value(nextKey()); });
    registerRoutine("KEYBOARD", [](std::span<Value> a) {
        keyboard(text(a, 0));
        return Value();
    });
    registerRoutine("DISPBEGIN", [](std::span<Value>) {
        screen().dispBegin();
        return Value();
    });
    registerRoutine("DISPEND", [](std::span<Value>) {
        screen().dispEnd();
        return Value();
    });
    registerRoutine("DISPBOX", [](std::span<Value> a) {
        // Only 2 selects double lines; any other or missing fifth argument gives single.
        BoxStyle style = num(a, 4) == 2 ? BoxStyle::Double : BoxStyle::Single;
        screen().box(num(a, 0), num(a, 1), num(a, 2), num(a, 3), style);
        return Value();
    });
    registerRoutine("SCROLL", [](std::span<Value> a) {
        Screen& s = screen();
        // With no arguments the whole screen is cleared; otherwise the rectangle from the given
        // top-left corner to the given or default bottom-right corner is blanked, and no lines are
        // moved.
        if (a.empty()) s.clear();
        else
            s.clearRect(num(a, 0), num(a, 1), given(a, 2) ? num(a, 2) : s.maxRow(),
                        given(a, 3) ? num(a, 3) : s.maxCol());
        return Value();
    });
    registerRoutine("ALERT", [](std::span<Value> a) {
        std::vector<std::string> choices;
        if (given(a, 1) && a[1].isArray())
            for (const auto& v : *a[1].arr()) choices.push_back(v.isString() ? v.str() : std::string());
        return Value(alert(text(a, 0), choices, text(a, 2), given(a, 3) ? a[3].num() : 0));
    });
}

}  // namespace rt
