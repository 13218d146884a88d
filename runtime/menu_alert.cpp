/*
 * Shows a centred, framed message box with a row of choice buttons and waits for one of them,
 * optionally within a time limit. The message is split into lines at semicolons, each wrapped to
 * fit inside the frame, and the box is sized from those lines and the buttons. The loop redraws
 * the buttons on each pass and ends on Enter, a choice's first letter, Esc or the deadline,
 * returning the 1-based choice or 0.
 */
#include "runtime/menu_alert.h"

#include <algorithm>
#include <cctype>

#include "runtime/clock.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"

namespace rt {

// Every semicolon ends a line, so "a;;b" gives three lines with an empty middle one, and an empty
// message gives one empty line.
std::vector<std::string> alertLines(std::string_view message) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        auto semi = message.find(';', start);
        lines.emplace_back(message.substr(start, semi == std::string_view::npos ? message.npos : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return lines;
}

std::vector<std::string> wrapLines(const std::vector<std::string>& lines, std::size_t width) {
    std::vector<std::string> out;
    // A width of 0 leaves the lines as they are.
    if (width == 0) return lines;
    for (const std::string& line : lines) {
        std::string_view rest = line;
        while (rest.size() > width) {
            // The break goes at the last space within the first width+1 characters, so a space
            // right after a full line still counts; with width 10, "hello world again" gives
            // "hello", "world", "again".
            std::size_t cut = rest.substr(0, width + 1).find_last_of(' ');
            std::size_t next = cut + 1;
            // With no space to break at, or only a leading one, the line is cut hard at width.
            if (cut == std::string_view::npos || cut == 0) {
                cut = width;
                next = width;
            }
            std::string_view piece = rest.substr(0, cut);
            while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
            out.emplace_back(piece);
            rest.remove_prefix(next);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        }
        // A line that was wrapped leaves no empty tail behind.
        if (!rest.empty() || line.size() <= width) out.emplace_back(rest);
    }
    return out;
}

int alert(std::string_view message, const std::vector<std::string>& givenChoices, std::string_view colours,
          double timeoutSeconds) {
    Screen& s = screen();
    std::vector<std::string> choices = givenChoices.empty() ? std::vector<std::string>{"Ok"} : givenChoices;
    // A frame and a blank on each side leave the screen's width less four
    // for the text.
    std::vector<std::string> lines = wrapLines(alertLines(message), static_cast<std::size_t>(std::max(1, s.cols() - 4)));
    ColorSet box = parseColorSet(colours.empty() ? "W+/R,W+/B" : colours, parseColorSet("W+/R,W+/B"));

    // Geometry: as wide as the longest line or the row of choices, at most
    // the screen; more lines than the screen holds are cut by its clipping.
    int buttons = 0;
    // Each button counts its text, the blank on each side of its label and the two columns of gap
    // after it, the same step drawChoices advances by.
    for (const auto& c : choices) buttons += static_cast<int>(c.size()) + 4;
    int inner = buttons;
    for (const auto& l : lines) inner = std::max(inner, static_cast<int>(l.size()));
    int width = std::min(inner + 4, s.cols());
    // The height holds the two frame rows, the lines, one blank row and the button row at
    // bottom-1: two lines give height 6.
    int height = std::min(static_cast<int>(lines.size()) + 4, s.rows());
    int top = (s.rows() - height) / 2;
    int left = (s.cols() - width) / 2;
    int bottom = top + height - 1;
    int right = left + width - 1;

    bool cursor = s.cursorVisible();
    s.setCursorVisible(false);
    s.dispBegin();
    s.clearRect(top, left, bottom, right, box.standard());
    ColorSet saved = s.color();
    // The frame is drawn with the alert's colour set made current, and the screen's own set is put
    // back right after.
    s.setColorSet(box);
    s.box(top, left, bottom, right, BoxStyle::Double);
    s.setColorSet(saved);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int len = static_cast<int>(lines[i].size());
        // Lines are centred, but never closer than two columns to the left frame.
        s.say(top + 1 + static_cast<int>(i), left + std::max(2, (width - len) / 2), lines[i], box.standard());
    }
    s.dispEnd();

    int selected = 0;
    auto drawChoices = [&] {
        int col = left + std::max(1, (width - buttons) / 2);
        for (std::size_t i = 0; i < choices.size(); ++i) {
            std::string label = " " + choices[i] + " ";
            s.say(bottom - 1, col, label, static_cast<int>(i) == selected ? box.enhanced() : box.standard());
            col += static_cast<int>(label.size()) + 2;
        }
    };

    // A timeout of 0 or less means no deadline (-1); 2.5 seconds gives a deadline 2500 ms after
    // now.
    std::int64_t deadline =
        timeoutSeconds > 0 ? clock().monotonicMs() + static_cast<std::int64_t>(timeoutSeconds * 1000) : -1;
    int result = 0;
    for (;;) {
        drawChoices();
        std::optional<double> wait = 0.0;  // no limit
        if (deadline >= 0) {
            // Each wait is only what remains of the deadline, so redraws and unused keys never
            // stretch the limit.
            std::int64_t left_ms = deadline - clock().monotonicMs();
            if (left_ms <= 0) break;
            wait = static_cast<double>(left_ms) / 1000.0;
        }
        int k = inkey(wait);
        // A 0 from inkey means no key came; the deadline check decides whether that was the
        // timeout.
        if (k == 0) {
            if (deadline >= 0 && clock().monotonicMs() >= deadline) break;
            continue;
        }
        if (k == key::Esc) break;
        if (k == key::Enter) {
            result = selected + 1;
            break;
        }
        int n = static_cast<int>(choices.size());
        // Adding n-1 instead of subtracting 1 keeps the index non-negative: with three choices,
        // Left on the first goes to the third.
        if (k == key::Right || k == key::Tab) selected = (selected + 1) % n;
        else if (k == key::Left || k == key::ShiftTab) selected = (selected + n - 1) % n;
        else if (k > 0 && k < 256) {
            int up = std::toupper(k);
            // The first choice whose first character matches the letter is picked at once, without
            // Enter; a choice with empty text never matches.
            for (int i = 0; i < n; ++i) {
                if (!choices[static_cast<std::size_t>(i)].empty() &&
                    std::toupper(static_cast<unsigned char>(choices[static_cast<std::size_t>(i)][0])) == up) {
                    result = i + 1;
                    break;
                }
            }
            if (result) break;
        }
    }
    // Esc or the deadline leaves result at 0.
    s.setCursorVisible(cursor);
    return result;
}

}  // namespace rt
