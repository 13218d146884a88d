/*
 * Each colour getter reads its named setting at call time. It falls back to a built-in text when
 * the name is missing or does not hold a string. use applies a colour to the screen, and
 * standardOf takes a colour string's standard pair.
 */
#include "console/colors.h"

#include "console/texts.h"
#include "runtime/names.h"
#include "runtime/screen.h"

namespace rvz::cores {

namespace {
std::string setting(std::string_view name, std::string_view fallback) {
    auto v = rt::lookupName(name);
    if (v && v->isString()) return v->str();
    return std::string(fallback);
}
}  // namespace

std::string padrao() { return setting("VCOR_PADRAO", texts::kPadrao); }
std::string menu() { return setting("VCOR_MENU", texts::kMenu); }
std::string fmenu() { return setting("VCOR_FMENU", texts::kFmenu); }
std::string status() { return setting("VCOR_STATUS", texts::kStatus); }

std::string use(const std::string& colour) { return rt::screen().setColor(colour); }

rt::Attr standardOf(const std::string& colour) { return rt::parseColorSet(colour).standard(); }

}  // namespace rvz::cores
