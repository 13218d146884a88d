#pragma once
// Keyboard-driven list picker over the caller's array WARRAY.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Shows WARRAY (a screen value or global of the caller) inside the frame
// (WY1, WX1)-(WY2, WX2), one element per line from row WY1+5, column
// WX1+2; WFIM = WY2-(WY1+5) lines are visible.  WROLA produces the line of
// element W_FI_: a code block (called with the index, W_FI_ set too) or an
// expression text evaluated with W_FI_ set.  Returns "27" for Esc, or the
// upper-cased key when it is one of WTECLASSSS (in an empty list only keys
// that are also in WOPAB, when WOPAB is given).  WPRIREG and WPOSREG (first
// visible and current element, 1-based) are read and handed back.
std::string G_DARRAY(int WY1, int WX1, int WY2, int WX2, std::string_view WTECLASSSS, std::string_view WBARRA,
                     const rt::Value& WROLA, int& WPRIREG, int& WPOSREG,
                     std::optional<std::string_view> WOPAB = std::nullopt, const rt::Value& ignored = {});

}  // namespace rvz
