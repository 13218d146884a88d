/*
 * Sets up the console, either on a real terminal through curses or in memory with scripted keys,
 * choosing by environment variables and by whether stdin and stdout are terminals. On a terminal
 * one TerminalBackend object both draws the Screen's dirty rows and reads keys, mapping curses
 * codes to the run-time's key numbers. gCursesActive is the shared switch: drawing, beeping and
 * flushing input happen only while it is set. Quit hooks, atexit and signal handlers all lead to
 * stopConsole, and a screen dump is written before each key wait when one is asked for.
 */
#include "runtime/terminal.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "runtime/stop_signal.h"

// curses defines macros with common names (clear, box, hline, move): it
// comes after every header of ours.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <ncursesw/curses.h>
#include <unistd.h>

namespace rt {

namespace {

// Atomic because stopConsole also runs from the signal handler; the exchange there makes endwin
// run once however many paths call it.
std::atomic<bool> gCursesActive{false};
bool gStarted = false;
ConsoleKind gKind = ConsoleKind::Memory;
std::string gDumpFile;

// Palette order of the console (0 black, 1 blue, 2 green, 3 cyan, 4 red,
// 5 magenta, 6 brown, 7 white) to curses colour numbers.
constexpr short kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Keys with Ctrl held on the navigation block.  curses names no code for
// them: the terminal's description may hold their sequences under extended
// names (kPRV5 ...), and the sequences xterm-like terminals and tmux send
// are bound as well, for descriptions that lack them.
struct ControlKey {
    const char* capability;
    int runtimeKey;
    const char* sequences[2];  // xterm / tmux, rxvt
};
constexpr ControlKey kControlKeys[] = {
    {"kPRV5", key::CtrlPgUp, {"\033[5;5~", "\033[5^"}},
    {"kNXT5", key::CtrlPgDn, {"\033[6;5~", "\033[6^"}},
    {"kHOM5", key::CtrlHome, {"\033[1;5H", "\033[7^"}},
    {"kEND5", key::CtrlEnd, {"\033[1;5F", "\033[8^"}},
};
// Codes handed to curses for sequences it does not know yet; far above
// the ones it gives extended names itself.
constexpr int kFirstOwnCode = KEY_MAX + 512;

class TerminalBackend final : public ScreenBackend, public KeySource {
public:
    TerminalBackend() {
        colors_ = has_colors();
        if (colors_) {
            start_color();
            // With 16 or more colours, the high bit of a colour picks a distinct bright colour;
            // with fewer, it is shown as bold (see draw).
            bright_ = COLORS >= 16;
        }
        bindControlKeys();
    }

    void present(const Screen& s, const std::vector<bool>& dirty) override {
        if (!gCursesActive) return;
        for (int r = 0; r < s.rows(); ++r) {
            if (!dirty[static_cast<std::size_t>(r)]) continue;
            for (int c = 0; c < s.cols(); ++c) draw(r, c, s.cell(r, c));
        }
        if (s.cursorVisible()) {
            curs_set(1);
            move(s.row(), s.col());
        } else {
            curs_set(0);
        }
        refresh();
    }

    void tone(const Tone& t) override {
        (void)t;
        if (gCursesActive) beep();
    }

    void restore() override { stopConsole(); }

    void discardPending() override {
        if (gCursesActive) flushinp();
    }

    std::optional<int> next(std::int64_t timeoutMs) override {
        // A negative time-out waits without end. Otherwise an absolute deadline lets a resize or
        // an ignored key restart the wait with only the time that is left.
        std::int64_t deadline = timeoutMs < 0 ? -1 : clock().monotonicMs() + timeoutMs;
        for (;;) {
            int wait = -1;
            if (deadline >= 0) {
                std::int64_t left = deadline - clock().monotonicMs();
                if (left < 0) return std::nullopt;
                wait = static_cast<int>(std::min<std::int64_t>(left, 1000000));
            }
            timeout(wait);
            wint_t wc = 0;
            int rc = get_wch(&wc);
            if (rc == ERR) {
                if (deadline < 0) continue;
                return std::nullopt;
            }
            if (rc == KEY_CODE_YES) {
                if (wc == KEY_RESIZE) {
                    // After a resize, curses is told to repaint everything and the Screen to mark
                    // all rows dirty, so the next present redraws the whole terminal.
                    clearok(stdscr, TRUE);
                    screen().invalidate();
                    continue;
                }
                if (int k = mapSpecial(static_cast<int>(wc)); k != 0) return k;
                continue;
            }
            if (wc == 127) return key::Backspace;
            if (wc == '\n') return key::Enter;
            if (wc > 255) continue;  // outside the program's code page
            return static_cast<int>(wc);
        }
    }

private:
    void bindControlKeys() {
        int own = kFirstOwnCode;
        for (const ControlKey& ck : kControlKeys) {
            std::vector<std::string> sequences;
            const char* described = tigetstr(const_cast<char*>(ck.capability));
            // tigetstr gives nullptr when the terminal lacks the capability and (char*)-1 when it
            // is not a string capability; both are skipped.
            if (described != nullptr && described != reinterpret_cast<char*>(-1)) sequences.emplace_back(described);
            for (const char* seq : ck.sequences) sequences.emplace_back(seq);
            for (const std::string& seq : sequences) {
                int code = key_defined(seq.c_str());
                // key_defined returns the code already bound to a sequence, 0 when none, or -1
                // when it clashes with a bound prefix. An unbound sequence gets the next own code,
                // and only positive codes are recorded, so several sequences of one key may map to
                // the same runtime key.
                if (code == 0 && define_key(seq.c_str(), own) == OK) code = own++;
                if (code > 0) controlCodes_[code] = ck.runtimeKey;
            }
        }
    }

    int mapSpecial(int k) const {
        if (auto it = controlCodes_.find(k); it != controlCodes_.end()) return it->second;
        return mapNamed(k);
    }

    static int mapNamed(int k) {
        static const std::map<int, int> m = {
            {KEY_UP, key::Up},
            {KEY_DOWN, key::Down},
            {KEY_LEFT, key::Left},
            {KEY_RIGHT, key::Right},
            {KEY_HOME, key::Home},
            {KEY_END, key::End},
            {KEY_PPAGE, key::PgUp},
            {KEY_NPAGE, key::PgDn},
            {KEY_DC, key::Del},
            {KEY_IC, key::Ins},
            {KEY_BACKSPACE, key::Backspace},
            {KEY_BTAB, key::ShiftTab},
            {KEY_ENTER, key::Enter},
            {KEY_A1, key::Home},
            {KEY_C1, key::End},
            {KEY_A3, key::PgUp},
            {KEY_C3, key::PgDn},
        };
        if (auto it = m.find(k); it != m.end()) return it->second;
        for (int n = 1; n <= 12; ++n)
            if (k == KEY_F(n)) return key::fkey(n);
        return 0;
    }

    short pairFor(Attr a) {
        int fg = attrFg(a), bg = attrBg(a);
        // Without bright colours the high bit is dropped from both, so at most 64 pairs are
        // needed; draw shows a bright foreground as bold instead.
        if (!bright_) {
            fg &= 7;
            bg &= 7;
        }
        // Foreground sits in the low four bits and background above them: fg 14 on bg 1 is key 30,
        // and with bright colours cf becomes kCurses[6] + 8.
        int keyv = fg | (bg << 4);
        if (auto it = pairs_.find(keyv); it != pairs_.end()) return it->second;
        short n = static_cast<short>(pairs_.size() + 1);
        // Pair 0 is curses' default. When the terminal has no pair left, the default is used and
        // nothing is recorded, so later cells with those colours try again.
        if (n >= COLOR_PAIRS) return 0;
        short cf = static_cast<short>(kCurses[fg & 7] + ((fg & 8) ? 8 : 0));
        short cb = static_cast<short>(kCurses[bg & 7] + ((bg & 8) ? 8 : 0));
        init_pair(n, cf, cb);
        pairs_[keyv] = n;
        return n;
    }

    void draw(int r, int c, const Cell& cell) {
        wchar_t wc[2] = {0, 0};
        std::string u = cellUtf8(cell.ch);
        std::mbstate_t st{};
        // mbrtowc returns (size_t)-1 or -2 for bytes it cannot decode, both far above 4, and the
        // cell then shows '?'. Decoding UTF-8 relies on the locale set in startConsole.
        if (std::mbrtowc(&wc[0], u.data(), u.size(), &st) > 4) wc[0] = L'?';
        attr_t attrs = A_NORMAL;
        short pair = 0;
        if (colors_) {
            pair = pairFor(cell.attr);
            if (!bright_ && (attrFg(cell.attr) & 8)) attrs |= A_BOLD;
        } else if (cell.attr != kDefaultAttr) {
            attrs |= A_REVERSE;
        }
        cchar_t cc;
        setcchar(&cc, wc, attrs, pair, nullptr);
        mvadd_wch(r, c, &cc);
    }

    bool colors_ = false;
    bool bright_ = false;
    std::map<int, short> pairs_;
    std::map<int, int> controlCodes_;  // curses code -> Ctrl navigation key
};

void writeDump() {
    Screen& s = screen();
    // The screen is flushed before the dump so the file holds what the terminal would show at this
    // key wait.
    s.flush();
    if (gDumpFile.empty()) return;
    std::ofstream f(gDumpFile, std::ios::trunc | std::ios::binary);
    f << s.dumpUtf8();
}

extern "C" void onFatalSignal(int sig) {
    // Work that stops at its safe points takes the first SIGINT, SIGTERM
    // or SIGHUP as a request to stop (stop_signal.h).
    if (sig != SIGSEGV && sig != SIGALRM && takeStopRequest(sig)) return;
    // The grace of such a stop ran out: the program ends for the signal
    // that asked it.
    if (sig == SIGALRM) sig = stopSignal() != 0 ? stopSignal() : sig;
    stopConsole();
    // SIGSEGV is raised again with its default action so the process dies of it; the other signals
    // end by _exit, which skips the atexit hooks.
    if (sig == SIGSEGV) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    _exit(128 + sig);
}

void installRestoreHooks() {
    addQuitHook([] { stopConsole(); });
    std::atexit([] { stopConsole(); });
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGALRM}) std::signal(sig, onFatalSignal);
}

}  // namespace

ConsoleKind startConsole(bool takeScreen) {
    if (gStarted) return gKind;
    gStarted = true;
    const char* mode = std::getenv("RVZ_CONSOLE");
    const char* keys = std::getenv("RVZ_KEYS");
    const char* dump = std::getenv("RVZ_SCREEN_DUMP");
    if (dump) gDumpFile = dump;
    bool forceMemory = !takeScreen || (mode && std::string(mode) == "memory");
    bool tty = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);

    // curses is used only when the screen may be taken, RVZ_CONSOLE is not "memory", both stdin
    // and stdout are terminals and no key script is given. If initscr fails, the kind stays
    // Memory.
    if (!forceMemory && tty && !keys) {
        std::setlocale(LC_ALL, "");
        if (initscr() != nullptr) {
            gCursesActive = true;
            // raw delivers Ctrl-C and other control keys as input rather than as signals. The
            // short escape delay tells a lone Esc from the start of a key sequence after 25 ms.
            raw();
            noecho();
            nonl();
            keypad(stdscr, TRUE);
            set_escdelay(25);
            auto backend = std::make_shared<TerminalBackend>();
            // The key source and the screen share the one terminal object.
            setKeySource(backend);
            // The screen takes sole ownership of its backend while the key source holds a shared
            // pointer. Forward keeps a shared pointer to the same TerminalBackend and passes each
            // call on.
            struct Forward final : ScreenBackend {
                std::shared_ptr<TerminalBackend> t;
                void present(const Screen& s, const std::vector<bool>& d) override { t->present(s, d); }
                void tone(const Tone& x) override { t->tone(x); }
                void restore() override { t->restore(); }
            };
            auto fwd = std::make_unique<Forward>();
            fwd->t = backend;
            screen().setBackend(std::move(fwd));
            gKind = ConsoleKind::Terminal;
        }
    }
    if (gKind == ConsoleKind::Memory) {
        setKeySource(std::make_shared<ScriptedKeys>(keys ? parseKeyScript(keys) : std::vector<int>{}));
    }
    setBeforeKeyWait(&writeDump);
    installRestoreHooks();
    return gKind;
}

void stopConsole() {
    bool was = gCursesActive.exchange(false);
    if (was) {
        curs_set(1);
        endwin();
        std::fflush(stdout);
    }
}

bool consoleStarted() { return gStarted; }

std::optional<TerminalSize> terminalSize() {
    if (!gCursesActive) return std::nullopt;
    TerminalSize size;
    getmaxyx(stdscr, size.rows, size.cols);
    return size;
}

std::string latin1ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) out += cellUtf8(c);
    return out;
}

}  // namespace rt
