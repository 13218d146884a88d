// The built-in functions by name, and the helpers their tables share.
#include "runtime/builtins_support.h"

#include "runtime/error.h"
#include "runtime/expr.h"

namespace rt {
namespace builtins {

// A missing index yields a reference to one static nil, which stays valid after the call returns.
const Value& arg(std::span<Value> args, std::size_t i) {
    static const Value nil;
    return i < args.size() ? args[i] : nil;
}

// The arguments are copied into the error; the nil answer lets a routine write `return
// argError(...)`.
Value argError(std::string_view function, int subCode, std::span<Value> args) {
    raiseArgError(subCode, std::string(function), std::vector<Value>(args.begin(), args.end()));
    return {};
}

// Any non-number, not only nil or a missing argument, gives `fallback`.
std::int64_t intArg(std::span<Value> args, std::size_t i, std::int64_t fallback) {
    const Value& v = arg(args, i);
    return v.isNumber() ? v.toInt() : fallback;
}

// A length of exactly `kMaxText` still fits; anything longer raises string overflow (gen code 3)
// with the function name and its arguments.
bool textFits(std::string_view function, std::int64_t length, std::span<Value> args) {
    if (length <= kMaxText) return true;
    Error e;
    e.genCode = 3;  // string overflow
    e.subCode = 1234;
    e.description = "String overflow";
    e.operation = std::string(function);
    e.args.assign(args.begin(), args.end());
    raise(std::move(e));
    return false;
}

// Passes true to `registerRoutine`, while `unsafe` passes false; the flag is the only difference
// between the two.
void safe(std::string_view name, Routine fn, std::string_view description) {
    registerRoutine(name, std::move(fn), true, description);
}

void unsafe(std::string_view name, Routine fn, std::string_view description) {
    registerRoutine(name, std::move(fn), false, description);
}

}  // namespace builtins

// Fills the registry with each table of built-ins in turn.
void registerBuiltins() {
    builtins::registerTextBuiltins();
    builtins::registerNumberBuiltins();
    builtins::registerDateBuiltins();
    builtins::registerTableBuiltins();
    builtins::registerMiscBuiltins();
}

}  // namespace rt
