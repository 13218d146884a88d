#pragma once
// The four colour settings of the toolkit, read at the moment of each call
// so that changing a setting changes every later message.
#include <string>

#include "runtime/screen_color.h"

namespace rvz::cores {

std::string padrao();  // VCOR_PADRAO: work area, frames, title, list lines
std::string menu();    // VCOR_MENU: boxed windows
std::string fmenu();   // VCOR_FMENU: shadows
std::string status();  // VCOR_STATUS: status row, highlighted list line

// Sets the screen colour to one of the above (returns the previous colour).
std::string use(const std::string& colour);
// Standard pair of a colour string.
rt::Attr standardOf(const std::string& colour);

}  // namespace rvz::cores
