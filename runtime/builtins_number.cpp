// Built-in numeric functions over the number library (numfuncs.h).
#include "runtime/builtins_support.h"
#include "runtime/numfuncs.h"

namespace rt::builtins {
namespace {

using Args = std::span<Value>;

// A nil or missing argument is allowed here, because `intArg` then supplies the fallback.
bool optionalNumber(Args a, std::size_t i) { return arg(a, i).isNil() || arg(a, i).isNumber(); }

// STR/STRZERO(n, [width], [decimals]): a width below 1 or above the longest
// text the run-time builds is refused rather than allocated.
template <typename F>
Routine strLike(std::string_view name, F fn) {
    return [name, fn](Args a) -> Value {
        if (!arg(a, 0).isNumber() || !optionalNumber(a, 1) || !optionalNumber(a, 2)) return argError(name, 1099, a);
        // -1 marks a width or decimal count that was not given and is what reaches STR or STRZERO.
        const std::int64_t width = intArg(a, 1, -1);
        const std::int64_t dec = intArg(a, 2, -1);
        // Only the upper bound is checked here; STR(1, 300) raises error 1099 instead of building
        // the text.
        if (width > 255 || dec > 255) return argError(name, 1099, a);
        return Value(fn(arg(a, 0), static_cast<int>(width), static_cast<int>(dec)));
    };
}

}  // namespace

void registerNumberBuiltins() {
    safe("STR", strLike("STR", [](const Value& n, int w, int d) { return STR(n, w, d); }));
    safe("STRZERO", strLike("STRZERO", [](const Value& n, int w, int d) { return STRZERO(n, w, d); }));
    safe("VAL", [](Args a) -> Value {
        if (!arg(a, 0).isString()) return argError("VAL", 1098, a);
        return VAL(arg(a, 0).str());
    });
    // INT, ABS, MAX, MIN and MOD pass their arguments unchecked, leaving type checks to the number
    // library.
    safe("INT", [](Args a) { return INT(arg(a, 0)); });
    safe("ROUND", [](Args a) -> Value {
        if (!arg(a, 0).isNumber() || !arg(a, 1).isNumber()) return argError("ROUND", 1094, a);
        const std::int64_t dec = arg(a, 1).toInt();
        // Decimal counts outside -30..30 are refused, so ROUND(x, 31) raises error 1094.
        if (dec < -30 || dec > 30) return argError("ROUND", 1094, a);
        return ROUND(arg(a, 0), static_cast<int>(dec));
    });
    safe("ABS", [](Args a) { return ABS(arg(a, 0)); });
    safe("MAX", [](Args a) { return MAX(arg(a, 0), arg(a, 1)); });
    safe("MIN", [](Args a) { return MIN(arg(a, 0), arg(a, 1)); });
    safe("MOD", [](Args a) { return MOD(arg(a, 0), arg(a, 1)); });
}

}  // namespace rt::builtins
