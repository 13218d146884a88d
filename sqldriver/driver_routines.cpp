/*
 * Registers runtime routines by name. Each one unpacks a span of runtime values into typed
 * arguments, calls the driver function of the same name and wraps the result back into a value.
 * The helpers in the anonymous namespace read an argument by position. When it is absent or of the
 * wrong type they fall back on nil, an empty optional or connection 0, so a caller may leave out
 * trailing arguments. Routines whose driver function returns nothing answer nil.
 */
#include "sqldriver/driver_routines.h"

#include <optional>
#include <span>

#include "runtime/registry.h"
#include "sqldriver/switches.h"
#include "sqldriver/utils.h"
#include "sqldriver/workarea_history.h"

namespace rvz {

namespace {

using Args = std::span<rt::Value>;

// A position past the end reads as a static nil, so a short argument list behaves like one padded
// with nils. The returned reference stays valid because that nil is static.
const rt::Value& arg(Args a, std::size_t i) {
    static const rt::Value nil;
    return i < a.size() ? a[i] : nil;
}
// An argument of any other type, nil included, gives nullopt, so the callee sees "not given"
// rather than false.
std::optional<bool> optLogical(Args a, std::size_t i) {
    return arg(a, i).isLogical() ? std::optional<bool>(arg(a, i).logical()) : std::nullopt;
}
std::optional<rt::Date> optDate(Args a, std::size_t i) {
    return arg(a, i).isDate() ? std::optional<rt::Date>(arg(a, i).date()) : std::nullopt;
}
// A connection given by number; 0 (the active one) otherwise.
int connectionArg(Args a, std::size_t i) { return arg(a, i).isNumber() ? static_cast<int>(arg(a, i).toInt()) : 0; }

}  // namespace

void registerDriverRoutines() {
    using rt::Value;
    // A first argument that is not a number means connection 0: SR_USESEQUENCES() and
    // SR_USESEQUENCES("x") both ask about the active connection.
    rt::registerRoutine("SR_USESEQUENCES", [](Args a) { return Value(SR_USESEQUENCES(connectionArg(a, 0))); });
    rt::registerRoutine("SR_SETUSESEQUENCES",
                        [](Args a) { return Value(SR_SETUSESEQUENCES(optLogical(a, 0), connectionArg(a, 1))); });

    rt::registerRoutine("SR_SETCURRDATE", [](Args a) { return Value(SR_SETCURRDATE(optDate(a, 0))); });
    rt::registerRoutine("SR_ISWAHIST", [](Args) { return Value(SR_ISWAHIST()); });
    rt::registerRoutine("SR_SETNEXTDT", [](Args a) {
        // A non-date argument skips the call; the routine answers nil either way.
        if (const auto d = optDate(a, 0)) SR_SETNEXTDT(*d);
        return Value();
    });
    rt::registerRoutine("SR_DISABLEHISTORIC", [](Args) {
        SR_DISABLEHISTORIC();
        return Value();
    });
    rt::registerRoutine("SR_ENABLEHISTORIC", [](Args) {
        SR_ENABLEHISTORIC();
        return Value();
    });
    rt::registerRoutine("SR_SETNEXTSVVERS", [](Args a) { return Value(SR_SETNEXTSVVERS(optLogical(a, 0))); });
    rt::registerRoutine("SR_SETREVERSEINDEX", [](Args a) {
        // A missing or non-numeric order reads as 0.
        const int order = arg(a, 0).isNumber() ? static_cast<int>(arg(a, 0).toInt()) : 0;
        return Value(SR_SETREVERSEINDEX(order, optLogical(a, 1)));
    });

    rt::registerRoutine("SQLBINDBYVAL", [](Args a) {
        // No chosen value comes back as nil rather than a number.
        const std::optional<int> chosen = SQLBINDBYVAL(arg(a, 0));
        return chosen ? Value(*chosen) : Value();
    });
    rt::registerRoutine("SQLDRV_SHUTDOWN", [](Args) {
        SQLDRV_SHUTDOWN();
        return Value();
    });
}

}  // namespace rvz
