// The task monitor screen: lists the rows of V__BKG and lets the operator
// switch them on and off.  Nothing in the program opens it; it is reachable
// by name for diagnosis.
#include <cctype>
#include <span>

#include "background/gate.h"
#include "background/monitor.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"

namespace rvz {

namespace {

using rt::Value;

constexpr std::string_view kBkg = "V__BKG";
constexpr std::string_view kNoMenu = "Nao tem menu para esta opcao";
constexpr std::string_view kNotFound = "Nao Achou Esta Opcao Selecionada...";
// Five prompts are drawn on rows 10 to 14 of the action box. Their first letters I, E, S, O and F
// are the keys rowActions accepts.
constexpr const char* kPrompts[] = {" I. Ligar a Rotina     ", " E. Desligar a Rotina  ", " S. Situacao Rotina    ",
                                    " O. Set BackGround ON  ", " F. Set BackGround OFF "};

std::string text(const Value& v) { return v.isString() ? v.str() : std::string(); }
int asInt(const Value& v) { return v.isNumber() ? static_cast<int>(v.num()) : 0; }
std::string number(const Value& v) { return v.isNumber() ? std::to_string(static_cast<long long>(v.num())) : "0"; }

// Messages go through the ALERTA routine only when it is registered; otherwise they are dropped.
void answer(std::string_view message) {
    if (!rt::routineExists("ALERTA")) return;
    Value args[] = {Value(std::string(message))};
    rt::callRoutine("ALERTA", args);
}

// A row counts as active only if it has a positive task handle and the runtime reports that task
// active.
bool rowActive(int row) {
    const int task = asInt(tableItem(kBkg, row, bkg::Task));
    return task > 0 && rt::backgroundTaskActive(task);
}

void drawDetails(int row) {
    rt::Screen& s = rt::screen();
    // Rows 12 to 23 are cleared on every redraw before the summary and details are drawn.
    s.clearRect(12, 0, 23, s.maxCol());
    for (int r = 1; r <= tableRows(kBkg); ++r) {
        const Value pos = tableItem(kBkg, r, bkg::Status);
        const std::string label =
            pos.isArray() && pos.size() > 2 ? text(pos.at(2)) : text(tableItem(kBkg, r, bkg::Label));
        const int line = 13 + (r - 1) / 2;
        if (line < 18)
            s.say(line, (r % 2) ? 1 : 40,
                  label + " " + rt::timeText() + " " + number(tableItem(kBkg, r, bkg::MaxSecs)));
    }
    // Details are drawn only for a row that exists in the table; the cursor may stand on a menu
    // entry beyond it.
    if (row < 1 || row > tableRows(kBkg)) return;
    s.say(18, 1,
          std::string("Tipo.: ") + (text(tableItem(kBkg, row, bkg::Kind)) == "I" ? "Idle       " : "BackGround"));
    s.say(19, 1, std::string("Situacao.: ") + (rowActive(row) ? "Ativada" : "Desligada"));
    s.say(20, 1, "Intervalo.: " + number(tableItem(kBkg, row, bkg::Interval)));
    // The description holds its lines separated by "-//-".
    std::string desc = text(tableItem(kBkg, row, bkg::Description));
    int line = 21;
    // Shows at most three description lines, on rows 21 to 23. For example, "a-//-b" puts a on 21
    // and b on 22, and any text after a third separator is not shown.
    while (line <= 23) {
        const auto cut = desc.find("-//-");
        s.say(line++, 1, desc.substr(0, cut));
        if (cut == std::string::npos) break;
        desc.erase(0, cut + 4);
    }
}

void rowActions(int row, const std::string& menuText) {
    rt::Screen& s = rt::screen();
    // The box area is saved before drawing and restored when the loop ends.
    const auto saved = s.save(8, 20, 16, 60);
    s.clearRect(8, 20, 16, 60);
    s.box(8, 20, 16, 60, rt::BoxStyle::Single);
    s.say(9, 21, " -->> " + menuText + " >");
    for (int i = 0; i < 5; ++i) s.say(10 + i, 22, kPrompts[i]);
    for (;;) {
        const int k = rt::inkey(0);
        // Only the low byte is upper-cased, so the letter keys work in either case.
        const char c = static_cast<char>(std::toupper(k & 0xFF));
        std::string state;
        // inkey(0) returning 0 leaves the box just as Esc does.
        if (k == rt::key::Esc || k == 0) break;
        if (c == 'I') SUPINT_ROTINA_LIGAR(row, "S", state);
        else if (c == 'E') SUPINT_ROTINA_DESLIGAR(row, "S");
        else if (c == 'S') {
            SUPINT_ROTINA_ESTA_ATIVADA(row, state);
            s.say(15, 22,
                  "Rotina - Task.: " + number(tableItem(kBkg, row, bkg::Task)) + " Situacao.: " + state + "-" +
                      (rowActive(row) ? "Ativada" : "Desligada"));
            // S shows the state and keeps the box open. I, E, O and F act once and close the box,
            // and any other key is ignored.
            continue;
        } else if (c == 'O') SUPINT_ROTINA_SET_BACKGROUND(true);
        else if (c == 'F') SUPINT_ROTINA_SET_BACKGROUND(false);
        else continue;
        break;
    }
    s.restore(saved);
}

}  // namespace

bool MONITOR__BACKGROUND__INICIAR() {
    // Refused in any process where the background gate forbids running.
    if (BACKGROUND_NAO_RODAR()) return false;
    const Value menu = SUPINT_MENU_DAS_ROTINAS();
    const int entries = static_cast<int>(menu.size());
    // An empty menu returns false before the screen is touched.
    if (entries == 0) return false;
    rt::Screen& s = rt::screen();
    const auto saved = s.saveAll();
    // V_MONITOR_BKG_SITUACAO holds A while the screen is open and N after it closes.
    rt::setName("V_MONITOR_BKG_SITUACAO", "A");
    const std::string oldColour = s.colorText();
    s.clear();
    int pos = 1;
    // The box width comes from the first entry's length, so the entries are assumed to share one
    // width.
    const int width = static_cast<int>(text(menu.at(0)).size());
    for (;;) {
        s.setColor(rt::nameText("VCOR_STATUS"));
        s.box(0, 0, entries + 1, width + 1, rt::BoxStyle::Single);
        // Each entry's first character is replaced by a marker: > on the selected entry and a
        // space on the others.
        for (int i = 1; i <= entries; ++i) s.say(i, 1, (i == pos ? ">" : " ") + text(menu.at(i - 1)).substr(1));
        s.setColor(oldColour);
        drawDetails(pos);
        const int k = rt::inkey(0);
        if (k == rt::key::Esc || k == 0) break;
        // Up and Down wrap: Up from 1 goes to the last entry, and Down from the last goes to 1.
        if (k == rt::key::Up) pos = pos > 1 ? pos - 1 : entries;
        else if (k == rt::key::Down) pos = pos < entries ? pos + 1 : 1;
        else if (k == rt::key::Enter) {
            // The last entry opens no row. Entries beyond the table's rows report not found, and
            // any other entry opens the action box with pos used as the table row.
            if (pos == entries) answer(kNoMenu);
            else if (pos > tableRows(kBkg)) answer(kNotFound);
            else rowActions(pos, text(menu.at(pos - 1)));
        }
    }
    s.setColor(oldColour);
    s.restore(saved);
    rt::setName("V_MONITOR_BKG_SITUACAO", "N");
    return true;
}

void registerMonitorScreenRoutines() {
    rt::registerRoutine("MONITOR__BACKGROUND__INICIAR",
                        [](std::span<Value>) { return Value(MONITOR__BACKGROUND__INICIAR()); });
}

}  // namespace rvz
