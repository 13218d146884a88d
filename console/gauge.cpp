#include "console/gauge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "console/colors.h"
#include "runtime/error.h"
#include "runtime/screen.h"

namespace rvz {

int gaugePercent(double done, double total) {
    if (!(total > 0)) return 0;
    // Round the ratio to hundredths once, as an integer count of hundredths;
    // the small margin keeps 0.575 (binary 0.57499..) rounding up as decimal
    // arithmetic would.
    double hundredths = std::floor(done * 100.0 / total + 0.5 + 1e-9);
    return static_cast<int>(std::clamp(hundredths, 0.0, 100.0));
}

int gaugeCells(int percent) { return std::clamp(percent * 40 / 100, 0, 40); }

namespace {
// The code page's shade and block characters become real glyphs.
std::uint16_t cellChar(std::string_view s) {
    if (s.empty()) return ' ';
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == 0xDB) return rt::GBlock;
    if (c >= 0xB0 && c <= 0xB2) return rt::GShade;
    return c;
}
}  // namespace

void G_GAUGE(int WLINBARR, int WCOLBARR, std::string_view WCARBARR, std::string_view WCORBARR, std::string_view WCORPRE,
             double WPOSATL, double WPOSTOT) {
    RT_ROUTINE("G_GAUGE");
    if (!(WPOSTOT > 0)) return;  // no total, no bar (and no division by zero)
    rt::Screen& s = rt::screen();
    s.setCursorVisible(false);
    s.dispBegin();
    rt::Attr bar = cores::standardOf(std::string(WCORBARR));
    rt::Attr fill = cores::standardOf(std::string(WCORPRE));
    std::uint16_t ch = cellChar(WCARBARR);
    s.fill(WLINBARR, WCOLBARR, 40, ch, bar);
    int percent = gaugePercent(WPOSATL, WPOSTOT);
    s.fill(WLINBARR, WCOLBARR, gaugeCells(percent), ch, fill);
    char text[16];
    std::snprintf(text, sizeof text, "%3d %%", percent);
    s.say(WLINBARR + 1, WCOLBARR + 17, text, bar);
    s.dispEnd();
    s.setCursorVisible(true);
}

}  // namespace rvz
