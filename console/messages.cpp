/*
 * Writes messages to the status row (24) and the message line (23), each routine setting its
 * colour through cores and, where noted, restoring the row or colour afterwards. G_ERRO sends a
 * text that does not fit the row to showWhole, which logs it and opens an alert box, and it logs
 * instead of waiting when the run is unattended. G_CONF shows its question through G_CENTRA and
 * reads S or N; G_BARHLP picks a fixed help text by number.
 */
#include "console/messages.h"

#include <cctype>
#include <cmath>

#include "console/colors.h"
#include "console/texts.h"
#include "console/unattended.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/menu_alert.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "sqldriver/sqllog.h"

namespace rvz {

namespace {
constexpr int kStatusRow = 24;
constexpr int kMessageRow = 23;
constexpr std::size_t kRowWidth = 80;
const std::string kBlankRow(kRowWidth, ' ');
// How long the alert box waits for Ok while the program's alert is not
// registered (its own default).
constexpr double kAlertSeconds = 180;

bool fitsTheRow(std::string_view text) {
    // Trailing blanks don't count: a text whose last non-blank character is at index 79 fits even
    // when it is longer.
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos || end < kRowWidth;
}

// A message the status row cannot hold: written whole to the log, then
// shown whole in the alert box, its own line breaks kept.
void showWhole(std::string_view text) {
    SR_MSGLOGFILE({rt::Value(messageOnOneLine(text))});
    std::string boxText;
    // For the box, LF becomes ";", a tab a blank, and CR a marker removed on the next line, so
    // "a\r\nb" shows as "a;b".
    for (char c : text) boxText += c == '\n' ? ';' : c == '\r' ? '\0' : c == '\t' ? ' ' : c;
    std::erase(boxText, '\0');
    // A registered ALERTA routine takes the text; otherwise the console's own box is shown over a
    // saved screen.
    if (rt::routineExists("ALERTA")) {
        rt::Value args[] = {rt::Value(boxText)};
        rt::callRoutine("ALERTA", args);
        return;
    }
    // Before the alert is registered (or without it): the console's own box.
    rt::Screen& s = rt::screen();
    const rt::ScreenRegion saved = s.saveAll();
    s.tone(900, 10);
    rt::alert(boxText, {"Ok"}, {}, kAlertSeconds);
    s.restore(saved);
}

}  // namespace

std::string messageOnOneLine(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    // Using <= runs one last pass for the segment after the final break. Example: "a\r\n b \n"
    // gives "a", an empty piece between CR and LF, "b" and an empty tail, joined as "a; b".
    while (pos <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        for (char& c : line)
            if (c == '\t') c = ' ';
        line = rt::trimBlanks(line);
        if (!line.empty()) out += (out.empty() ? "" : "; ") + line;
        pos = end + 1;
    }
    return out;
}

int centredColumn(double centre, std::size_t len) {
    // Example: centre 39 and length 10 give column 34; length 81 gives -2, raised to 0.
    double col = std::floor(centre - static_cast<double>(len) / 2.0);
    return col < 0 ? 0 : static_cast<int>(col);
}

void G_ERRO(std::string_view W_ERRO1) {
    RT_ROUTINE("G_ERRO");
    // Unattended runs never open the box; a long text is written to the row as it is.
    if (!fitsTheRow(W_ERRO1) && !runIsUnattended()) {
        showWhole(W_ERRO1);
        return;
    }
    rt::Screen& s = rt::screen();
    rt::ScreenRegion W_ERRO2 = s.save(kStatusRow, 0, kStatusRow, 79);
    std::string W_ERRO3 = cores::use(cores::status());
    s.say(kStatusRow, 0, kBlankRow);
    s.say(kStatusRow, centredColumn(39, W_ERRO1.size()), W_ERRO1);
    if (runIsUnattended()) {
        // Nobody can read it: keep it in the log and go on at once.
        logUnattended(W_ERRO1);
    } else {
        s.tone(900, 10);
        // Waits up to 4 seconds or until a key is pressed.
        rt::inkey(4);
    }
    s.restore(W_ERRO2);
    cores::use(W_ERRO3);
}

void G_CENTRA(std::string_view W_CENT1) {
    RT_ROUTINE("G_CENTRA");
    rt::Screen& s = rt::screen();
    int W_CENT2 = centredColumn(39, W_CENT1.size());
    cores::use(cores::status());
    s.say(kStatusRow, 0, kBlankRow);
    s.say(kStatusRow, W_CENT2, W_CENT1);
    cores::use(cores::padrao());
}

bool G_CONF(std::string_view W_CONF1) {
    RT_ROUTINE("G_CONF");
    rt::Screen& s = rt::screen();
    rt::ScreenRegion W_CONF2 = s.save(kStatusRow, 0, kStatusRow, 79);
    std::string question = std::string(W_CONF1) + std::string(texts::kConfSuffix);
    G_CENTRA(question);
    bool unattended = runIsUnattended();
    // Unattended, the question is logged with N and false is returned without reading a key.
    if (unattended) logUnattended(question + " N");
    else s.tone(900, 5);
    bool W_CONF4 = false;
    while (!unattended) {
        int k = rt::inkey(0);
        if (k == rt::key::Esc) break;
        // Keys without a character code are ignored.
        if (k <= 0 || k > 255) continue;
        int W_CONF3 = std::toupper(k);
        if (W_CONF3 == 'S') {
            W_CONF4 = true;
            break;
        }
        if (W_CONF3 == 'N') break;
    }
    s.restore(W_CONF2);
    return W_CONF4;
}

void G_MENS(std::string_view W_MENS1, bool WBEEP) {
    RT_ROUTINE("G_MENS");
    rt::Screen& s = rt::screen();
    if (WBEEP) s.bell();
    std::string W_MENS2 = cores::use(cores::status());
    s.say(kStatusRow, 0, kBlankRow);
    // Centred on the trimmed length but written untrimmed, so leading blanks shift the text right
    // of centre.
    s.say(kStatusRow, centredColumn(40, rt::trimBlanks(W_MENS1).size()), W_MENS1);
    cores::use(W_MENS2);
}

std::string G_MESS(std::string_view W_MESS1) {
    RT_ROUTINE("G_MESS");
    rt::Screen& s = rt::screen();
    cores::use(cores::padrao());
    s.say(kMessageRow, 0, kBlankRow);
    s.say(kMessageRow, 0, W_MESS1);
    cores::use(cores::menu());
    return std::string(W_MESS1);
}

void G_BARHLP(int WBARRA, const rt::Value&) {
    RT_ROUTINE("G_BARHLP");
    switch (WBARRA) {
        case 1: G_MENS(texts::kBar1); break;
        case 11: G_MENS(texts::kBar11); break;
        case 2: G_MENS(texts::kBar2); break;
        case 3: G_MENS(texts::kBar3); break;
        case 4: G_MENS(texts::kBar4); break;
        case 5: G_MENS(texts::kBar5); break;
        case 6:
            G_MENS(texts::kBar6);
            // Help bar 6 stays until a key is pressed.
            rt::inkey(0);
            break;
        default: break;
    }
}

}  // namespace rvz
