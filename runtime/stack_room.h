#pragma once
// How much stack the calling thread has left.  Recursive readers of text
// that comes from outside (expressions, SQL statements) stop with an error
// while room is left, instead of overflowing the stack on hostile nesting;
// how deep that is depends on the build (sanitizers use far bigger frames).
#include <cstddef>

namespace rt {

// Bytes left below the current frame on this thread's stack; SIZE_MAX when
// the thread's stack cannot be found.
std::size_t stackRoom();

}  // namespace rt
