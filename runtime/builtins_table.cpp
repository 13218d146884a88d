// Built-in functions that read the state of the work areas, through the
// field binder the table run-time installs (field_binding.h).
#include "runtime/builtins_support.h"
#include "runtime/field_binding.h"
#include "runtime/strfuncs.h"

namespace rt::builtins {

void registerTableBuiltins() {
    using Args = std::span<Value>;
    safe("DELETED", [](Args) { return Value(fieldBinder().deleted()); });
    safe("RECNO", [](Args) { return Value::integer(fieldBinder().recNo()); });
    safe("LASTREC", [](Args) { return Value::integer(fieldBinder().lastRec()); });
    safe("RECCOUNT", [](Args) { return Value::integer(fieldBinder().lastRec()); });
    safe("EOF", [](Args) { return Value(fieldBinder().eof()); });
    safe("BOF", [](Args) { return Value(fieldBinder().bof()); });
    safe("FOUND", [](Args) { return Value(fieldBinder().found()); });
    // ALIAS([area]): the current area's alias, or that of area n.
    safe("ALIAS", [](Args a) { return Value(fieldBinder().aliasOf(static_cast<int>(intArg(a, 0, 0)))); });
    // SELECT([alias]): the current area's number, or that of the alias.
    safe("SELECT", [](Args a) -> Value {
        const Value& v = arg(a, 0);
        if (v.isString()) return Value(fieldBinder().areaOf(UPPER(ALLTRIM(v.str()))));
        return Value(fieldBinder().currentArea());
    });
}

}  // namespace rt::builtins
