// Built-in functions about values and blocks: IIF, EVAL, TYPE, arrays.
#include "runtime/builtins_support.h"
#include "runtime/expr.h"

namespace rt::builtins {

void registerMiscBuiltins() {
    using Args = std::span<Value>;
    // Called by name (not from expression text, where IIF evaluates only the
    // branch it takes) both branches have already been evaluated.
    auto iif = [](Args a) -> Value {
        if (!arg(a, 0).isLogical()) return argError("IIF", 1066, a);
        return arg(a, 0).logical() ? arg(a, 1) : arg(a, 2);
    };
    safe("IIF", iif);
    safe("IF", iif);
    // EVAL(block, args...): the block carries the trust of the text it came
    // from, so evaluating it from stored text gives it no more rights.
    safe("EVAL", [](Args a) -> Value {
        if (!arg(a, 0).isBlock()) return argError("EVAL", 1004, a);
        return arg(a, 0).block()->eval(a.subspan(1));
    });
    safe("TYPE", [](Args a) -> Value {
        if (!arg(a, 0).isString()) return argError("TYPE", 1121, a);
        return Value(expressionType(arg(a, 0).str()));
    });
    safe("ARRAY", [](Args a) -> Value {
        const std::int64_t n = intArg(a, 0, 0);
        if (n < 0 || n > 4096 * 1024) return argError("ARRAY", 1131, a);
        return Value::array(Array(static_cast<std::size_t>(n)));
    });
    // AADD changes an array the program may own: program text only.
    unsafe("AADD", [](Args a) -> Value {
        if (!arg(a, 0).isArray()) return argError("AADD", 1123, a);
        a[0].arr()->push_back(arg(a, 1));
        return arg(a, 1);
    });
    safe("ATAIL", [](Args a) -> Value {
        if (!arg(a, 0).isArray()) return argError("ATAIL", 1123, a);
        const auto& items = *arg(a, 0).arr();
        return items.empty() ? Value() : items.back();
    });
}

}  // namespace rt::builtins
