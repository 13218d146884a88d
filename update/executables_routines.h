#pragma once
// Registration by name of the executables table, the build-stamp query and
// the start actions, for callable text and for units that call them by name.
namespace rvz {
void registerExecutableRoutines();
}
