#pragma once
// Window, mouse and taskbar control.
//
// The suite's desktop build steers its own console window (find it, bring
// it to the front, flash it, minimise it) and the desktop (mouse, taskbar).
// This program runs in a text terminal, which has no window handles, no
// mouse pointer to move and no taskbar, so here:
//   - finders answer the handle 0 ("no window"), which every caller already
//     treats as "not found";
//   - operations whose result is a logical answer false (nothing was done),
//     never a pretended success;
//   - flashing for attention rings the terminal bell instead;
//   - mouse, taskbar and close-button routines do nothing;
//   - MY_CREATE_PROCESS_AND_WAIT runs the command line (split into an
//     argument vector, no shell) and waits for its end.
// All are registered by name so code shared with the desktop build runs.
#include <string>

namespace rvz {

// Runs the program of the command line (blanks separate arguments, double
// quotes group) without a window and waits for its end.  On failure prints
// "Cria\347ao de Processo falhou (<errno>).\n" and answers false.
bool MY_CREATE_PROCESS_AND_WAIT(const std::string& commandLine);

void registerWindowRoutines();

}  // namespace rvz
