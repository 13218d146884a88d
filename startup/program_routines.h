#pragma once
// Everything the program can call by name (menu options, callable text in
// tables, the catalogue's opener ...) is registered here, once, at the start
// of MAIN right after the error handler.  A subsystem that adds routines
// callable by name adds its registration call to this one list.
namespace rvz {

void registerProgramRoutines();

}  // namespace rvz
