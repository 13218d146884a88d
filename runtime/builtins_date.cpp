// Built-in date and time functions over the date library (datefuncs.h).
#include "runtime/builtins_support.h"
#include "runtime/datefuncs.h"

namespace rt::builtins {
namespace {

using Args = std::span<Value>;

// FN(date): a function of one date argument.
template <typename F>
Routine ofDate(std::string_view name, int subCode, F fn) {
    // The lambda keeps the name and sub-code so that a non-date first argument raises that
    // function's own argument error, for example DAY("x") with 1114.
    return [name, subCode, fn](Args a) -> Value {
        if (!arg(a, 0).isDate()) return argError(name, subCode, a);
        return Value(fn(arg(a, 0).date()));
    };
}

}  // namespace

void registerDateBuiltins() {
    safe("DTOS", ofDate("DTOS", 1120, [](Date d) { return DTOS(d); }));
    safe("DTOC", ofDate("DTOC", 1118, [](Date d) { return DTOC(d); }));
    safe("DAY", ofDate("DAY", 1114, [](Date d) { return DAY(d); }));
    safe("MONTH", ofDate("MONTH", 1113, [](Date d) { return MONTH(d); }));
    safe("YEAR", ofDate("YEAR", 1112, [](Date d) { return YEAR(d); }));
    safe("DOW", ofDate("DOW", 1115, [](Date d) { return DOW(d); }));
    safe("CDOW", ofDate("CDOW", 1117, [](Date d) { return CDOW(d); }));
    safe("CMONTH", ofDate("CMONTH", 1116, [](Date d) { return CMONTH(d); }));
    safe("STOD", [](Args a) -> Value {
        // A nil argument gives the empty date rather than an error, unlike CTOD, where nil is not
        // a string and is refused.
        if (arg(a, 0).isNil()) return Value(Date{});
        if (!arg(a, 0).isString()) return argError("STOD", 1119, a);
        return Value(STOD(arg(a, 0).str()));
    });
    safe("CTOD", [](Args a) -> Value {
        if (!arg(a, 0).isString()) return argError("CTOD", 1119, a);
        return Value(CTOD(arg(a, 0).str()));
    });
    // These three ignore any arguments they are given.
    safe("DATE", [](Args) { return Value(DATE()); });
    safe("TIME", [](Args) { return Value(TIME()); });
    safe("SECONDS", [](Args) { return Value(SECONDS()); });
}

}  // namespace rt::builtins
