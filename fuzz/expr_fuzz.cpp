// Fuzzes the expression compiler and evaluator with arbitrary text, as it
// would arrive from a table or a settings file (stored text).  Every run-time
// error is caught by a protected block; only crashes, hangs and sanitizer
// reports count as findings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        rt::declareGlobal("V_TEXTO", rt::Value("abc"));
        rt::declareGlobal("V_NUMERO", rt::Value::number(12.5, 10, 2));
        rt::declareGlobal("V_LISTA", rt::arr({1, "dois", true}));
        return true;
    }();
    (void)ready;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    rt::protect([&] {
        auto compiled = rt::compileExpression(text, rt::Trust::Stored);
        if (!compiled.ok()) return;
        rt::Value v = compiled.block->eval({});
        // A block the text built is run too, with a couple of arguments.
        if (v.isBlock()) {
            const rt::Value args[] = {rt::Value(1), rt::Value("x")};
            v.eval(args);
        }
    });
    return 0;
}
