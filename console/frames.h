#pragma once
// The fixed frames of a screen: title line, cleared work area, boxed window
// with shadow, framed list with title and heading.
#include <string_view>

namespace rvz {

// Title line (row 2): system name upper-cased and padded to 8 at column 2,
// title centred.
void G_TELA(std::string_view WAA, std::string_view WBB);
// Work area rows 4-23 cleared, frame (1,0)-(23,79), separator on row 3.
void G_LIMPA();
// Window with a double frame and a shadow; leaves VCOR_MENU in force.
void G_CAIXA(int W_Y1, int W_X1, int W_Y2, int W_X2);
// Framed list: title on W_Y1+1, heading on W_Y1+3, lines from W_Y1+5.
void G_MOLDUR(int W_Y1, int W_X1, int W_Y2, int W_X2, std::string_view WCAM, std::string_view WTIT);
// The same list frame with its separator lines joined to the frame
// (single lines), and all in double lines (G_MOLDU2).
void G_MOLDURA(int W_Y1, int W_X1, int W_Y2, int W_X2, std::string_view WCAM, std::string_view WTIT);
void G_MOLDU2(int W_Y1, int W_X1, int W_Y2, int W_X2, std::string_view WCAM, std::string_view WTIT);

}  // namespace rvz
