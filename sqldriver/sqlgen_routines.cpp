// The parser, generator and name-mapping routines callable by name.
#include "runtime/registry.h"
#include "sqldriver/sqlgen.h"
#include "sqldriver/sqlnames.h"
#include "sqldriver/sqlparser.h"

namespace rvz {

namespace {

// Positions past the end read as one shared nil, so a routine called with fewer arguments sees nil
// there rather than indexing out of range. The returned reference stays valid because the nil is
// static.
const rt::Value& arg(std::span<rt::Value> a, std::size_t i) {
    static const rt::Value nil;
    return i < a.size() ? a[i] : nil;
}

// Anything but a number becomes -1, which SR_SQLCODEGEN and the name routines take to mean the
// active connection's database.
int systemIdArg(std::span<rt::Value> a, std::size_t i) {
    return arg(a, i).isNumber() ? static_cast<int>(arg(a, i).toInt()) : -1;
}

// A non-string argument (nil included) becomes an empty name.
std::string textArg(std::span<rt::Value> a, std::size_t i) {
    return arg(a, i).isString() ? arg(a, i).str() : std::string();
}

}  // namespace

// The SQL start-up runs once before any routine is registered; it is also exposed by name further
// down so a program can call it again.
void registerSqlGenRoutines() {
    __SR_STARTSQL();
    rt::registerRoutine(
        "SR_SQLPARSE",
        [](std::span<rt::Value> a) {
            rt::Value error, position;
            rt::Value r = SR_SQLPARSE(arg(a, 0), &error, &position);
            // On a nil answer the caller's error and position arguments are left as they were.
            // Otherwise each one is written back only when the caller passed that slot.
            if (r.isNil()) return r;
            if (a.size() > 1) a[1] = error;
            if (a.size() > 2) a[2] = position;
            return r;
        },
        true, "SQL text -> operation list");
    rt::registerRoutine(
        "SR_SQLCODEGEN",
        [](std::span<rt::Value> a) {
            // Formatting stays on unless a logical is passed; false gives the text without the
            // per-clause line breaks.
            bool format = arg(a, 3).isLogical() ? arg(a, 3).logical() : true;
            return rt::Value(SR_SQLCODEGEN(arg(a, 0), arg(a, 1), systemIdArg(a, 2), format));
        },
        true, "operation list -> SQL text for a database");
    rt::registerRoutine(
        "SR_PARSERVERSION", [](std::span<rt::Value>) { return rt::Value(SR_PARSERVERSION()); }, true);
    rt::registerRoutine(
        "SR_PCODEDESCR", [](std::span<rt::Value> a) { return SR_PCODEDESCR(arg(a, 0)); }, true);
    rt::registerRoutine(
        "SR_TABLEATTR", [](std::span<rt::Value> a) { return SR_TABLEATTR(textArg(a, 0), systemIdArg(a, 1)); }, true);
    rt::registerRoutine(
        "SR_INDEXATTR", [](std::span<rt::Value> a) { return SR_INDEXATTR(textArg(a, 0), systemIdArg(a, 1)); }, true);
    rt::registerRoutine("SR_SETTABLEINFOBLOCK",
                        [](std::span<rt::Value> a) { return rt::Value(SR_SETTABLEINFOBLOCK(arg(a, 0))); });
    rt::registerRoutine("SR_SETINDEXINFOBLOCK",
                        [](std::span<rt::Value> a) { return rt::Value(SR_SETINDEXINFOBLOCK(arg(a, 0))); });
    rt::registerRoutine("SR_SETNEXTRECORDBLOCK",
                        [](std::span<rt::Value> a) { return rt::Value(SR_SETNEXTRECORDBLOCK(arg(a, 0))); });
    rt::registerRoutine("SR_GETTABLEINFOBLOCK", [](std::span<rt::Value>) { return SR_GETTABLEINFOBLOCK(); });
    rt::registerRoutine("SR_GETINDEXINFOBLOCK", [](std::span<rt::Value>) { return SR_GETINDEXINFOBLOCK(); });
    rt::registerRoutine("SR_GETNEXTRECORDBLOCK", [](std::span<rt::Value>) { return SR_GETNEXTRECORDBLOCK(); });
    rt::registerRoutine("__SR_STARTSQL", [](std::span<rt::Value>) {
        __SR_STARTSQL();
        return rt::Value();
    });
}

}  // namespace rvz
