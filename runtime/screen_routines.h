#pragma once
// The console's built-in functions by name (SETCOLOR, CLS, INKEY, ...), for
// callable text and for subsystems that reach the console through the
// routine registry.  None of them is "safe": stored text may not draw or
// wait.
namespace rt {
void registerConsoleBuiltins();
}
