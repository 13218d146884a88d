#include "services/alerta.h"

#include <algorithm>
#include <string>

#include "console/unattended.h"
#include "runtime/error.h"
#include "runtime/menu_alert.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"

namespace rvz {

namespace {
constexpr std::string_view kCoresPadrao = "I/G+,W+/B";
constexpr double kTempoPadrao = 180;
}  // namespace

int ALERTA(std::string_view message, std::optional<std::string_view> colours, std::optional<double> seconds) {
    RT_ROUTINE("ALERTA");
    if (alertsAreSilent()) return 0;
    if (runIsUnattended()) {
        // A scheduled export or backup has nobody to press Ok: the message
        // goes to the run's log and the run goes on, on one line (its ";"
        // line breaks become "; ").
        std::string lines(message);
        std::replace(lines.begin(), lines.end(), ';', '\n');
        logUnattended(lines);
        return 0;
    }
    std::string cores = colours ? std::string(*colours) : rt::nameText("V_CORES_PADRAO_ALERTA");
    if (cores.empty()) cores = kCoresPadrao;
    double tempo = seconds ? *seconds : rt::nameNumber("V_TEMPO_PADRAO_ALERTA");
    if (!seconds && !rt::globalExists("V_TEMPO_PADRAO_ALERTA")) tempo = kTempoPadrao;
    rt::Screen& s = rt::screen();
    rt::ScreenRegion tela = s.saveAll();
    s.tone(900, 10);
    int r = rt::alert(message, {"Ok"}, cores, tempo);
    s.restore(tela);
    return r;
}

void registerAlertaRoutines() {
    rt::registerRoutine("ALERTA", [](std::span<rt::Value> a) {
        std::string msg = !a.empty() && a[0].isString() ? a[0].str() : std::string();
        // Some callers hand a list of choices as the second argument: the
        // alert has one "Ok" all the same, so only text counts as colours.
        std::optional<std::string_view> cores;
        if (a.size() > 1 && a[1].isString()) cores = a[1].str();
        std::optional<double> tempo;
        if (a.size() > 2 && a[2].isNumber()) tempo = a[2].num();
        return rt::Value(ALERTA(msg, cores, tempo));
    });
}

}  // namespace rvz
