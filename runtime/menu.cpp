/*
 * Keeps the prompts added by prompt() in a process-wide pending list and runs them as a light-bar
 * menu, and separately drives a scrolling list chooser. prompt() draws each entry at once and
 * queues it, and menuTo() without a list takes that queue, leaving it empty, and hands it to the
 * list form, which redraws entries lit or plain as keys move the bar. Both choosers hide the
 * cursor while they run and restore its earlier visibility before returning the 1-based choice or
 * 0.
 */
#include "runtime/menu.h"

#include <algorithm>
#include <cctype>

#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "runtime/settings.h"

namespace rt {

namespace {
// A function-local static, so the list exists and starts empty on its first use.
std::vector<MenuPrompt>& pending() {
    static std::vector<MenuPrompt> list;
    return list;
}

// Masking to the low byte keeps the argument of toupper in the unsigned char range it requires.
int upper(int c) { return std::toupper(c & 0xFF); }

// The first non-blank character, upper-cased, is a prompt's hot key; a text of only blanks has
// none and gives '\0'.
char hotKey(const std::string& text) {
    auto p = text.find_first_not_of(' ');
    return p == std::string::npos ? '\0' : static_cast<char>(upper(static_cast<unsigned char>(text[p])));
}
}  // namespace

void prompt(int row, int col, std::string text, std::string message) {
    pending().push_back({row, col, std::move(text), std::move(message)});
    screen().say(row, col, pending().back().text);
}

void clearPrompts() { pending().clear(); }

int menuTo(int initial) {
    std::vector<MenuPrompt> prompts = std::move(pending());
    // Cleared after the move because a moved-from vector is left valid but in an unspecified
    // state.
    pending().clear();
    return menuTo(prompts, initial);
}

int menuTo(const std::vector<MenuPrompt>& prompts, int initial) {
    if (prompts.empty()) return 0;
    Screen& s = screen();
    const int n = static_cast<int>(prompts.size());
    // With three prompts, initial 0 starts on prompt 1 and initial 9 on prompt 3.
    int cur = std::clamp(initial, 1, n);
    bool cursor = s.cursorVisible();
    s.setCursorVisible(false);
    auto draw = [&](int i, bool lit) {
        const MenuPrompt& p = prompts[static_cast<std::size_t>(i - 1)];
        s.say(p.row, p.col, p.text, lit ? s.color().enhanced() : s.color().standard());
        // Only a lit prompt with a message clears the last row and centres that message on it; a
        // prompt without one leaves the previous message in place.
        if (lit && !p.message.empty()) {
            s.clearRect(s.maxRow(), 0, s.maxRow(), s.maxCol());
            s.say(s.maxRow(), std::max(0, (s.cols() - static_cast<int>(p.message.size())) / 2), p.message);
        }
    };
    for (int i = 1; i <= n; ++i) draw(i, i == cur);
    int result = 0;
    for (;;) {
        int k = inkey(0);
        int next = cur;
        if (k == key::Esc) break;
        if (k == key::Enter) {
            result = cur;
            break;
        }
        // At the ends SET WRAP decides: with three prompts, Up on 1 goes to 3 when wrap is on and
        // stays on 1 when it is off.
        if (k == key::Up || k == key::Left) next = cur > 1 ? cur - 1 : (settings().wrap ? n : cur);
        else if (k == key::Down || k == key::Right) next = cur < n ? cur + 1 : (settings().wrap ? 1 : cur);
        else if (k == key::Home) next = 1;
        else if (k == key::End) next = n;
        else if (k > 0 && k < 256) {
            // The first prompt in list order with that hot key wins and is picked at once, without
            // Enter; the bar is moved to it so it shows lit on return.
            for (int i = 1; i <= n; ++i)
                if (hotKey(prompts[static_cast<std::size_t>(i - 1)].text) == upper(k)) {
                    result = i;
                    break;
                }
            if (result) {
                draw(cur, false);
                draw(result, true);
                break;
            }
        }
        if (next != cur) {
            draw(cur, false);
            draw(next, true);
            cur = next;
        }
    }
    s.setCursorVisible(cursor);
    return result;
}

int achoice(int top, int left, int bottom, int right, const std::vector<std::string>& items,
            const std::vector<bool>& selectable, int initial) {
    Screen& s = screen();
    const int n = static_cast<int>(items.size());
    const int rows = std::max(1, bottom - top + 1);
    const int width = std::max(1, right - left + 1);
    // An empty selectable list allows every item; a shorter one leaves the items past its end
    // unselectable.
    auto ok = [&](int i) {
        return selectable.empty() ||
               (i - 1 < static_cast<int>(selectable.size()) && selectable[static_cast<std::size_t>(i - 1)]);
    };
    bool any = false;
    for (int i = 1; i <= n; ++i) any = any || ok(i);
    // Returning here also guarantees n is at least 1, so the clamp below always gets a valid
    // range.
    if (!any) return 0;
    // The start is clamped, then moved forward and, failing that, back to the nearest selectable
    // item.
    int cur = std::clamp(initial, 1, n);
    while (!ok(cur) && cur < n) ++cur;
    while (!ok(cur) && cur > 1) --cur;
    // The window starts so the current item shows, on its last row when it lies far down: rows 5
    // and cur 8 give first 4.
    int first = std::max(1, cur - rows + 1);
    bool cursor = s.cursorVisible();
    s.setCursorVisible(false);
    auto draw = [&] {
        s.dispBegin();
        for (int r = 0; r < rows; ++r) {
            int i = first + r;
            std::string text = i <= n ? items[static_cast<std::size_t>(i - 1)] : std::string();
            // Each row is cut or padded to the box width, and rows past the last item are blank,
            // so a longer earlier text leaves nothing behind.
            text.resize(static_cast<std::size_t>(width), ' ');
            Attr a =
                i == cur ? s.color().enhanced() : (i <= n && !ok(i) ? s.color().unselected() : s.color().standard());
            s.say(top + r, left, text, a);
        }
        s.dispEnd();
    };
    // Clamps the target, steps in dir past unselectable items and does nothing if it runs off
    // either end; the window then scrolls just enough, e.g. rows 5, first 1 and cur 7 give first
    // 3.
    auto move = [&](int to, int dir) {
        to = std::clamp(to, 1, n);
        while (to >= 1 && to <= n && !ok(to)) to += dir;
        if (to < 1 || to > n) return;
        cur = to;
        if (cur < first) first = cur;
        if (cur >= first + rows) first = cur - rows + 1;
    };
    int result = 0;
    for (;;) {
        draw();
        int k = inkey(0);
        if (k == key::Esc) break;
        if (k == key::Enter) {
            result = cur;
            break;
        }
        if (k == key::Up) move(cur - 1, -1);
        else if (k == key::Down) move(cur + 1, +1);
        else if (k == key::PgUp) move(cur - rows, -1);
        else if (k == key::PgDn) move(cur + rows, +1);
        else if (k == key::Home) move(1, +1);
        else if (k == key::End) move(n, -1);
        else if (k > 0 && k < 256) {
            for (int step = 1; step <= n; ++step) {
                // The search starts after the current item and wraps round: with n 4 and cur 3 it
                // tries 4, 1, 2 and finally 3.
                int i = (cur - 1 + step) % n + 1;
                const std::string& t = items[static_cast<std::size_t>(i - 1)];
                auto p = t.find_first_not_of(' ');
                if (ok(i) && p != std::string::npos && upper(static_cast<unsigned char>(t[p])) == upper(k)) {
                    move(i, +1);
                    break;
                }
            }
        }
    }
    s.setCursorVisible(cursor);
    return result;
}

}  // namespace rt
