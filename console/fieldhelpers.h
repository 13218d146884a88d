#pragma once
// Small helpers used by entry fields and index keys.
#include <string>

#include "runtime/value.h"

namespace rvz {

// Entry condition of fields that must not offer the F2 table lookup:
// clears AUTPLI and answers true.
bool G_F2NAO();

// Characters 4-5 then 1-2 of the date's text in the current date format
// (month then day with the system's dd/mm/yyyy).
std::string M2921DD(const rt::Value& WAA);

}  // namespace rvz
