/*
 * Draws the toolkit's standard screen pieces: a title row, the cleared work area with its frame,
 * boxed windows with a shadow, and framed lists in three line styles. Each routine sets its colour
 * through cores before drawing, so a changed setting shows on the next call. G_CAIXA and
 * framedList wrap their drawing in dispBegin and dispEnd. The three list routines differ only in
 * the line style and joints they pass to framedList.
 */
#include "console/frames.h"

#include <cctype>
#include <string>

#include "console/colors.h"
#include "console/messages.h"
#include "runtime/error.h"
#include "runtime/screen.h"

namespace rvz {

void G_TELA(std::string_view WAA, std::string_view WBB) {
    RT_ROUTINE("G_TELA");
    rt::Screen& s = rt::screen();
    cores::use(cores::padrao());
    // The title row is cleared first, so a shorter earlier title leaves nothing behind.
    s.clearRect(2, 1, 2, 71);
    std::string name(WBB);
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The name is padded to eight columns, so it always covers a longer name written before it.
    if (name.size() < 8) name.resize(8, ' ');
    s.say(2, 2, name);
    s.say(2, centredColumn(39, WAA.size()), WAA);
}

void G_LIMPA() {
    RT_ROUTINE("G_LIMPA");
    rt::Screen& s = rt::screen();
    cores::use(cores::padrao());
    s.clearRect(4, 0, 23, 79);
    s.box(1, 0, 23, 79, rt::BoxStyle::Single);
    s.hline(3, 1, 78, rt::BoxStyle::Single);
    rt::Attr a = s.color().standard();
    // The frame's sides at the separator row are drawn as plain verticals in the standard colour,
    // not as joints.
    s.putCell(3, 0, rt::GVLine, a);
    s.putCell(3, 79, rt::GVLine, a);
    s.setCursorVisible(true);
}

void G_CAIXA(int W_Y1, int W_X1, int W_Y2, int W_X2) {
    RT_ROUTINE("G_CAIXA");
    rt::Screen& s = rt::screen();
    s.dispBegin();
    cores::use(cores::menu());
    s.clearRect(W_Y1, W_X1, W_Y2, W_X2);
    s.box(W_Y1, W_X1, W_Y2, W_X2, rt::BoxStyle::Double);
    cores::use(cores::fmenu());
    // The shadow is clipped at the screen's edge like any other write.
    s.clearRect(W_Y2 + 1, W_X1 + 2, W_Y2 + 1, W_X2 + 2);
    // The side shadow is two columns wide, from the box's second row to the shadow row. For the
    // box above, that is rows 7 to 13 at columns 41 and 42.
    for (int r = W_Y1 + 2; r <= W_Y2 + 1; ++r) s.say(r, W_X2 + 1, "  ");
    cores::use(cores::menu());
    s.dispEnd();
}

namespace {

// The framed list of G_MOLDUR in a line style; the separator lines meet the
// frame with joints (`joints`) or with plain verticals.
void framedList(int W_Y1, int W_X1, int W_Y2, int W_X2, std::string_view WCAM, std::string_view WTIT,
                rt::BoxStyle style, bool joints) {
    rt::Screen& s = rt::screen();
    s.dispBegin();
    cores::use(cores::padrao());
    s.clearRect(W_Y1, W_X1, W_Y2, W_X2);
    s.box(W_Y1, W_X1, W_Y2, W_X2, style);
    // The title is centred on the frame's midpoint, kept as a double so that odd widths are not
    // rounded. For example, X1 10 and X2 50 centre on 30.0.
    s.say(W_Y1 + 1, centredColumn((W_X1 + W_X2) / 2.0, WTIT.size()), WTIT);
    const rt::Attr a = s.color().standard();
    const bool dbl = style == rt::BoxStyle::Double;
    // Without joints, both ends of each separator are plain verticals. With joints, the tee pieces
    // match the frame's single or double line.
    const std::uint16_t left = !joints ? rt::GVLine : (dbl ? rt::GDLeftTee : rt::GLeftTee);
    const std::uint16_t right = !joints ? rt::GVLine : (dbl ? rt::GDRightTee : rt::GRightTee);
    // The title is on Y1+1, and the caption on Y1+3 sits between the two separators, so list rows
    // begin at Y1+5.
    for (int r : {W_Y1 + 2, W_Y1 + 4}) {
        s.hline(r, W_X1 + 1, W_X2 - 1, style);
        s.putCell(r, W_X1, left, a);
        s.putCell(r, W_X2, right, a);
    }
    s.say(W_Y1 + 3, W_X1 + 2, WCAM);
    s.dispEnd();
}

}  // namespace

void G_MOLDUR(int W_Y1, int W_X1, int W_Y2, int W_X2, std::string_view WCAM, std::string_view WTIT) {
    RT_ROUTINE("G_MOLDUR");
    framedList(W_Y1, W_X1, W_Y2, W_X2, WCAM, WTIT, rt::BoxStyle::Single, false);
}

void G_MOLDURA(int W_Y1, int W_X1, int W_Y2, int W_X2, std::string_view WCAM, std::string_view WTIT) {
    RT_ROUTINE("G_MOLDURA");
    framedList(W_Y1, W_X1, W_Y2, W_X2, WCAM, WTIT, rt::BoxStyle::Single, true);
}

void G_MOLDU2(int W_Y1, int W_X1, int W_Y2, int W_X2, std::string_view WCAM, std::string_view WTIT) {
    RT_ROUTINE("G_MOLDU2");
    framedList(W_Y1, W_X1, W_Y2, W_X2, WCAM, WTIT, rt::BoxStyle::Double, true);
}

}  // namespace rvz
