#pragma once
// Registers the toolkit's routines by name, so that callable text, the
// start-up code and other subsystems can reach them through the registry.
namespace rvz {
void registerConsoleRoutines();
}
