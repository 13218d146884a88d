#pragma once
// Keyboard: the classic key codes, the type-ahead buffer, the timed key
// wait and the key sources (terminal, scripted).
//
// Codes are the console's traditional ones, so code written against them
// reads like every other screen of the suite: Enter 13, Esc 27, Up 5,
// Down 24, PgUp 18, PgDn 3 and so on.  Several Ctrl keys share a code with a
// navigation key (Ctrl-C is PgDn, Ctrl-E is Up); that is the convention, not
// a bug.
//
// Scripted keys (tests and RVZ_KEYS): plain characters stand for
// themselves; special keys are written in braces, case-insensitive:
//   {ENTER} {ESC} {UP} {DOWN} {LEFT} {RIGHT} {PGUP} {PGDN} {HOME} {END}
//   {DEL} {INS} {BS} {TAB} {STAB} {F1}..{F12} {CTRL-A}..{CTRL-Z}
//   {CTRL-PGUP} {CTRL-PGDN} {CTRL-HOME} {CTRL-END}
//   {LBRACE} {RBRACE} (literal braces)  {#nnn} (any key code)
//   {WAIT} (no key: a timed wait runs out, an endless wait takes the next key)
// When a script runs dry, a wait that has a time limit runs out (the clock
// moves on) and a wait without a limit receives Esc, so nothing ever hangs
// without a terminal.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

namespace key {
constexpr int None = 0;
constexpr int Home = 1;
constexpr int CtrlRight = 2;
constexpr int PgDn = 3;
constexpr int Right = 4;
constexpr int Up = 5;
constexpr int End = 6;
constexpr int Del = 7;
constexpr int Backspace = 8;
constexpr int Tab = 9;
constexpr int CtrlEnter = 10;
constexpr int CtrlEnd = 23;  // Ctrl-W: leave a read saving
constexpr int Enter = 13;
constexpr int Left = 19;
constexpr int Ins = 22;
constexpr int Down = 24;
constexpr int CtrlLeft = 26;
constexpr int PgUp = 18;
constexpr int Esc = 27;
constexpr int F1 = 28;
constexpr int F2 = -1;
constexpr int F3 = -2;
constexpr int F4 = -3;
constexpr int F5 = -4;
constexpr int F6 = -5;
constexpr int F7 = -6;
constexpr int F8 = -7;
constexpr int F9 = -8;
constexpr int F10 = -9;
constexpr int F11 = -40;
constexpr int F12 = -41;
constexpr int ShiftTab = 271;
constexpr int CtrlPgUp = 31;
constexpr int CtrlPgDn = 30;
constexpr int CtrlHome = 29;
// Ctrl-A .. Ctrl-Z are 1 .. 26.
constexpr int ctrl(char letter) { return (letter | 0x20) - 'a' + 1; }
// Function key n (1..12) as a code.
int fkey(int n);
}  // namespace key

// Where keys come from when the type-ahead buffer is empty.
class KeySource {
public:
    virtual ~KeySource() = default;
    // Waits up to timeoutMs (negative = no limit) for a key; nullopt when
    // the time ran out.
    virtual std::optional<int> next(std::int64_t timeoutMs) = 0;
    // Throws away the keys typed and not yet read.  A source of keys given
    // in advance keeps them: they stand for what the operator types next.
    virtual void discardPending() {}
};

// Keys given in advance (tests, RVZ_KEYS).  Waits move the run-time clock
// instead of sleeping.
class ScriptedKeys final : public KeySource {
public:
    explicit ScriptedKeys(std::vector<int> keys = {});
    std::optional<int> next(std::int64_t timeoutMs) override;
    void add(const std::vector<int>& keys);
    std::size_t remaining() const { return keys_.size(); }
    // Marker for {WAIT} in the script.
    static constexpr int WaitMark = 0x7fff0001;

private:
    std::deque<int> keys_;
};

// Parses the scripted-key notation above; unknown brace names raise an
// argument error and are skipped.
std::vector<int> parseKeyScript(std::string_view script);

// The key source used when the buffer is empty (the console start-up
// installs the terminal's, tests install ScriptedKeys).  Returns the old one.
std::shared_ptr<KeySource> setKeySource(std::shared_ptr<KeySource> source);
KeySource* keySource();

// INKEY: with no argument (nullopt) only polls; 0 waits without limit;
// seconds > 0 waits at most that long.  Returns the key code or 0.
int inkey(std::optional<double> seconds = std::nullopt);
// LASTKEY / NEXTKEY.
int lastKey();
int nextKey();
// Stuffs text into the type-ahead buffer (KEYBOARD): characters as keys.
void keyboard(std::string_view text);
// Puts one key code at the end of the buffer.
void pushKey(int code);
void clearTypeAhead();
// Throws away the keys the operator typed at the terminal and the program
// has not read (pressed while it was busy): a screen that must start from a
// known place, after a message that a stray key would have closed at once.
void discardKeysTypedAhead();

// Called before every wait for a key (the console redraws the terminal and
// writes the screen dump there).  One hook; setting replaces.
void setBeforeKeyWait(void (*hook)());

}  // namespace rt
