// The on-screen clock: "[HH:MM:SS]" at the right end of screen row 1,
// redrawn every second by a background task.
#include <optional>

#include "background/gate.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/screen_color.h"

namespace rvz {

namespace {

// Drawing and saving are skipped when the screen has fewer rows than this.
constexpr int kRow = 1;
constexpr std::int64_t kIntervalMs = 1000;
constexpr std::string_view kBracketColour = "W+/G";
constexpr std::string_view kTimeColour = "N/G";

// What was under the clock before it was first drawn.
std::optional<rt::ScreenRegion>& savedUnderClock() {
    static std::optional<rt::ScreenRegion> region;
    return region;
}

}  // namespace

void SUPINT_RELOGIO_MOSTRAR() {
    auto& s = rt::screen();
    if (kRow > s.maxRow()) return;
    // With 80 columns col is 70: "[" at 70, the time over 71 to 78, "]" at 79.
    const int col = s.cols() - 10;  // "[", eight characters of time, "]" end at the last column
    const rt::Attr bracket = rt::parseColorSet(kBracketColour).standard();
    const rt::Attr time = rt::parseColorSet(kTimeColour).standard();
    s.say(kRow, col, "[", bracket);
    s.say(kRow, col + 1, rt::timeText(), time);
    s.say(kRow, col + 9, "]", bracket);
    // Each redraw adds one to this name, so it counts the ticks drawn since it was last reset.
    rt::setName("VBKGR_RELOGIO_TEMPODECORRIDO", rt::nameNumber("VBKGR_RELOGIO_TEMPODECORRIDO") + 1);
}

bool SupInt_Relogio_Ativar(rt::Value& task, rt::Value& idle) {
    if (BACKGROUND_NAO_RODAR() || rt::nameText("V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR") == "N") return false;
    if (rt::nameText("VBKGR_RELOGIO_PODE_USAR") == "N") return false;
    auto& s = rt::screen();
    // Saves only on the first start or when nothing is saved, so a second start without a stop
    // does not save the clock over the real background. The saved strip begins 13 columns before
    // the edge, wider than the 10 drawn, and is clamped at column 0.
    if (rt::nameText("VBKGR_RELOGIO_PRIM") != "N" || !savedUnderClock()) {
        if (kRow <= s.maxRow()) savedUnderClock() = s.save(kRow, std::max(0, s.cols() - 13), kRow, s.maxCol());
        rt::setName("VBKGR_RELOGIO_PRIM", "N");
        rt::setName("VBKGR_RELOGIO_TELA", "S");
    }
    task = rt::addBackgroundTask(SUPINT_RELOGIO_MOSTRAR, kIntervalMs);
    idle = 0;
    rt::setName("VBKGR_RELOGIO_NTASK", task);
    rt::setName("VBKGR_RELOGIO_NIDLE", 0);
    // Success means the task handle is a positive number.
    return task.isNumber() && task.num() > 0;
}

void SUPINT_RELOGIO_DESATIVAR() {
    const int task = static_cast<int>(rt::nameNumber("VBKGR_RELOGIO_NTASK"));
    // The task is deleted before the restore so no redraw can paint over the restored screen.
    if (task > 0) rt::deleteBackgroundTask(task);
    SUPINT_DESLIGAR_ROTINA(bkgr::Clock);
    if (savedUnderClock()) rt::screen().restore(*savedUnderClock());
    // Forgetting the region makes the next start save the background afresh.
    savedUnderClock().reset();
    SUPINT_RELOGIO_GLOBAIS();
}

bool SUPINT_RELOGIO_INICIO() {
    std::string state;
    return SUPINT_LIGAR_ROTINA(bkgr::Clock, "S", state);
}

}  // namespace rvz
