#pragma once
// The console's alert box (ALERT): a framed message centred on the screen
// with a row of choices.  ";" in the message separates lines; a line wider
// than the screen is wrapped at its blanks (a word wider than the screen is
// cut into pieces), so the message is read whole.  Left/Right
// (and Tab) move between choices, Enter picks the highlighted one, the first
// letter of a choice picks it directly, Esc gives 0, and so does the
// time-out.  The box draws over the screen and leaves it drawn: callers that
// want the screen back save and restore it around the call.
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Returns the 1-based choice, or 0 for Esc / time-out.  `colours` is a
// colour string (standard pair for the box, enhanced pair for the
// highlighted choice); empty uses "W+/R,W+/B".  `timeoutSeconds` <= 0 waits
// without limit.
int alert(std::string_view message, const std::vector<std::string>& choices = {"Ok"}, std::string_view colours = {},
          double timeoutSeconds = 0);

// The message split on ";" (the lines the box shows, before wrapping).
std::vector<std::string> alertLines(std::string_view message);
// Lines no wider than `width`: each longer one broken at its last blank
// that fits (the blank dropped), or cut at `width` when it has none.
std::vector<std::string> wrapLines(const std::vector<std::string>& lines, std::size_t width);

}  // namespace rt
