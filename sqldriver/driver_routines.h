#pragma once
// The driver's switches and library functions that other code (callable
// text, programs of the family that do not link the driver) reaches by
// name: the sequence switch of a connection, the history settings of the
// current work area and the direction of its orders, the driver's alert
// box and its end-of-process step.
namespace rvz {

void registerDriverRoutines();

}  // namespace rvz
