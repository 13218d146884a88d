#pragma once
// Helpers shared by the built-in function tables (builtins_*.cpp).
// Internal to the expression layer.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/registry.h"
#include "runtime/value.h"

namespace rt::builtins {

// Argument i, nil when not given.
const Value& arg(std::span<Value> args, std::size_t i);

// Raises the argument error naming the function, with the arguments it got;
// answers nil.
Value argError(std::string_view function, int subCode, std::span<Value> args);

// Optional numeric argument: `fallback` when absent or nil.
std::int64_t intArg(std::span<Value> args, std::size_t i, std::int64_t fallback);

// Texts longer than this are refused (the string-overflow error) instead of
// exhausting memory: nothing the program keeps in a field or a key comes
// near it.
constexpr std::int64_t kMaxText = 64LL * 1024 * 1024;
// True when a result of `length` bytes may be built; raises otherwise.
bool textFits(std::string_view function, std::int64_t length, std::span<Value> args);

// Registers a function without side effects (callable from stored text).
void safe(std::string_view name, Routine fn, std::string_view description = {});
// Registers a function that changes state (program text only).
void unsafe(std::string_view name, Routine fn, std::string_view description = {});

void registerTextBuiltins();
void registerNumberBuiltins();
void registerDateBuiltins();
void registerTableBuiltins();
void registerMiscBuiltins();

}  // namespace rt::builtins
