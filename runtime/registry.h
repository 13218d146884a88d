#pragma once
// Routines callable by name.
//
// Text held in tables and settings names routines or holds expressions
// ("callable text"): a text with "(" is compiled and evaluated as an
// expression; any other text is a routine name called without arguments.
// Names are case-insensitive.  Arguments arrive as a mutable span, so a
// routine can hand values back through them (by-reference arguments).
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rt {

using Routine = std::function<Value(std::span<Value> args)>;

struct RoutineInfo {
    std::string name;  // upper-case
    Routine fn;
    // Safe routines have no file, process or database side effects; text
    // that comes from files or shared tables may call only these.
    bool safe = false;
    std::string description;  // one line, for error texts and listings
};

// Registers (or replaces) a routine.
void registerRoutine(std::string_view name, Routine fn, bool safe = false, std::string_view description = {});
// nullptr when unknown.
const RoutineInfo* findRoutine(std::string_view name);
bool routineExists(std::string_view name);

// Calls a routine by name; an unknown name raises gencode::NoFunc naming it
// and answers nil.
Value callRoutine(std::string_view name, std::span<Value> args = {});

// Where a text comes from decides what it may call.
enum class Trust {
    Program,  // written in the program itself: may call any routine
    Stored,   // from a file or a shared table: only safe routines
};

// Evaluates callable text: an expression when it holds "(", otherwise the
// routine of that name called without arguments.
Value callText(std::string_view text, Trust trust = Trust::Program);

}  // namespace rt
