#pragma once
// Light-bar menus: prompts chosen with MENU TO, and the scrolling list
// chooser (ACHOICE).
//
// MENU TO: Up/Left and Down/Right move (wrapping when SET WRAP is on),
// Home/End jump, Enter picks, Esc gives 0, and a letter picks the first
// prompt whose first non-blank character it is.  The chosen prompt shows in
// the enhanced colour, the others in the standard colour.
#include <string>
#include <vector>

namespace rt {

struct MenuPrompt {
    int row = 0;
    int col = 0;
    std::string text;
    std::string message;  // shown on the last row while the prompt is lit
};

// @ row, col PROMPT text: adds to the pending prompts.
void prompt(int row, int col, std::string text, std::string message = {});
// MENU TO: runs the pending prompts and clears them; 1-based choice or 0.
int menuTo(int initial = 1);
int menuTo(const std::vector<MenuPrompt>& prompts, int initial = 1);
void clearPrompts();

// ACHOICE: items listed in (top, left)-(bottom, right), one per row,
// scrolling.  `selectable` (same length, or empty = all) greys out items.
// Up/Down, PgUp/PgDn, Home/End move, a letter jumps to the next item that
// starts with it, Enter picks.  Returns the 1-based item or 0 (Esc, or no
// selectable item).
int achoice(int top, int left, int bottom, int right, const std::vector<std::string>& items,
            const std::vector<bool>& selectable = {}, int initial = 1);

}  // namespace rt
