#pragma once
// Starting and stopping the console.
//
// startConsole() picks the back-end once, at program start:
//   - the terminal (ncursesw) when stdin and stdout are both terminals and
//     the run takes the screen;
//   - the in-memory screen otherwise, so scheduled BKP/EXP runs work with
//     no terminal at all, and a run that shows no screen (an unattended
//     one started at a terminal) leaves the terminal's lines, its own
//     messages on stderr among them, where they are.
// Environment hooks for tests and unattended runs (they leave the program's
// positional command line alone):
//   RVZ_CONSOLE=memory      force the in-memory screen even on a terminal
//   RVZ_KEYS="..."          scripted keys (notation in keyboard.h); the
//                           script replaces the keyboard
//   RVZ_SCREEN_DUMP=<file>  write the screen text (UTF-8) to the file at
//                           every key wait
// The terminal is given back on every way out: rt::quit (quit hook),
// a normal return from main (atexit), and SIGINT, SIGTERM, SIGHUP and
// SIGSEGV (restore, then exit with 128 + signal number).
#include <optional>
#include <string>

namespace rt {

enum class ConsoleKind { Memory, Terminal };

// Idempotent: a second call keeps the first choice.  `takeScreen` false
// keeps the in-memory screen even on a terminal.
ConsoleKind startConsole(bool takeScreen = true);
// Gives the terminal back (idempotent, safe from any exit path).
void stopConsole();
bool consoleStarted();

// Rows and columns of the real terminal; nullopt on the in-memory screen.
struct TerminalSize {
    int rows = 0;
    int cols = 0;
};
std::optional<TerminalSize> terminalSize();

// Latin-1 text to UTF-8 (what the terminal shows).
std::string latin1ToUtf8(const std::string& text);

}  // namespace rt
