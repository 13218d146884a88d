#pragma once
// Routines of the shared library that this program does not carry: each is
// registered under its name and, when called, raises the "no function"
// error naming itself, so a caller gets a clear error instead of a silent
// wrong answer.
#include <initializer_list>

namespace rvz {

void registerUnavailableRoutines(std::initializer_list<const char*> names);

}  // namespace rvz
