#pragma once
// Messages on the status row (row 24) and the message line (row 23): error,
// yes/no question, centred text, plain message, help bars.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Column where a text of `len` characters starts when centred on `centre`
// (fraction dropped, never below 0).
int centredColumn(double centre, std::size_t len);

// Error on the status row: tone, up to 4 seconds or a key, then the row
// and the colour come back.  Unattended runs log the text instead of
// waiting.  A text too long for the row would be cut there and gone before
// it is read: it shows whole in the program's alert box instead (wrapped,
// until Ok or the alert's time-out) and is written whole, with the date and
// time, to "sqlerror.log".
void G_ERRO(std::string_view W_ERRO1);

// The text as one line of a log or of standard error: each of its lines
// without the blanks around it, the empty ones left out, joined by "; ".
std::string messageOnOneLine(std::string_view text);

// Yes/no question: true for S, false for N or Esc; other keys are ignored.
// Only the text counts: the default answers, modes and option lists that
// callers pass are ignored (there is no default answer).
bool G_CONF(std::string_view W_CONF1);
template <class... Ignored>
bool G_CONF(std::string_view W_CONF1, Ignored&&...) {
    return G_CONF(W_CONF1);
}

// Text centred on the status row; leaves the colour at VCOR_PADRAO.
void G_CENTRA(std::string_view W_CENT1);

// Message that stays on the status row; the bell first when WBEEP.
void G_MENS(std::string_view W_MENS1, bool WBEEP = false);

// Text on the message line (row 23); returns the text.
std::string G_MESS(std::string_view W_MESS1);

// Help bar by number (6 waits for a key); other numbers show nothing.
void G_BARHLP(int WBARRA, const rt::Value& WAA = {});

}  // namespace rvz
