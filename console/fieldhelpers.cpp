/*
 * Entry-field helpers: one clears AUTPLI, and one reorders a date text's characters.
 */
#include "console/fieldhelpers.h"

#include "runtime/datefuncs.h"
#include "runtime/names.h"

namespace rvz {

bool G_F2NAO() {
    rt::setName("AUTPLI", false);
    return true;
}

std::string M2921DD(const rt::Value& WAA) {
    std::string text = WAA.isDate() ? rt::DTOC(WAA.date()) : (WAA.isString() ? WAA.str() : std::string());
    // Padding to five characters keeps substr(3, 2) in range. A value that is neither a date nor a
    // string gives four blanks.
    text.resize(std::max<std::size_t>(text.size(), 5), ' ');
    return text.substr(3, 2) + text.substr(0, 2);
}

}  // namespace rvz
