// The SQL helpers by name, for text that calls them (run-time argument
// order; missing arguments take the defaults).
#include <span>

#include "dbaccess/sql_helpers.h"
#include "runtime/registry.h"

namespace rvz {

namespace {

// An argument that is absent or not a string reads as "", which is how a missing argument takes
// its default.
std::string txt(std::span<rt::Value> a, std::size_t i) {
    return i < a.size() && a[i].isString() ? a[i].str() : std::string();
}
// An argument that is absent or not a number reads as 0; toInt's result is narrowed to int.
int num(std::span<rt::Value> a, std::size_t i) {
    return i < a.size() && a[i].isNumber() ? static_cast<int>(a[i].toInt()) : 0;
}
// An argument that is absent reads as a default-built Value.
rt::Value val(std::span<rt::Value> a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); }

}  // namespace

// Each lambda maps the caller's positional arguments onto the helper's parameters and wraps
// non-Value results in rt::Value.
void registerSqlHelperRoutines() {
    rt::registerRoutine("SQL_KORVO__SELECT", [](std::span<rt::Value> a) {
        return SQL_KORVO__SELECT(txt(a, 0), txt(a, 1), txt(a, 2), txt(a, 3), val(a, 4), val(a, 5), txt(a, 6), txt(a, 7),
                                 num(a, 8), txt(a, 9), txt(a, 10), txt(a, 11));
    });
    rt::registerRoutine("SQL_KORVO__COUNT", [](std::span<rt::Value> a) {
        return rt::Value(
            static_cast<long long>(SQL_KORVO__COUNT(txt(a, 0), val(a, 1), val(a, 2), txt(a, 3), num(a, 4))));
    });
    rt::registerRoutine("SQL_KORVO__DELETE", [](std::span<rt::Value> a) {
        return rt::Value(SQL_KORVO__DELETE(txt(a, 0), txt(a, 1), val(a, 2), val(a, 3), txt(a, 4), num(a, 5)));
    });
    rt::registerRoutine("SQL_KORVO__DELETAR_TODOS_OS_REGISTROS", [](std::span<rt::Value> a) {
        return rt::Value(SQL_KORVO__DELETAR_TODOS_OS_REGISTROS(txt(a, 0)));
    });
    rt::registerRoutine("SQL_KORVO__MAIOR_NUMERO", [](std::span<rt::Value> a) {
        rt::Value extra;
        // "N" is used only when fewer than three arguments came; a third argument that is present
        // but not a string still gives "".
        rt::Value r = SQL_KORVO__MAIOR_NUMERO(txt(a, 0), txt(a, 1), a.size() > 2 ? txt(a, 2) : "N", txt(a, 3), &extra);
        // The out value goes back into the caller's fifth argument slot only when the caller
        // passed one.
        if (a.size() > 4) a[4] = extra;
        return r;
    });
    rt::registerRoutine("COMANDO_SQL__KORVO", [](std::span<rt::Value> a) {
        // The fourth argument slot is never read: the helper always gets nullptr there.
        return COMANDO_SQL__KORVO(txt(a, 0), txt(a, 1), a.size() > 2 ? txt(a, 2) : "N", nullptr, num(a, 4));
    });
    rt::registerRoutine("EXEC__OLD__COMANDO_SQL", [](std::span<rt::Value> a) {
        SR_CONNECTION* c = nullptr;
        // The third argument slot is skipped; the connection handed over always starts as null.
        return rt::Value(EXEC__OLD__COMANDO_SQL(txt(a, 0), val(a, 1), c, num(a, 3)));
    });
    rt::registerRoutine("CONEXOES_ATIVAS__OBTER_TODAS",
                        [](std::span<rt::Value>) { return CONEXOES_ATIVAS__OBTER_TODAS(); });
    rt::registerRoutine("CONEXOES_ATIVAS__FECHAR_TODAS__MENOS_ATUAL",
                        [](std::span<rt::Value>) { return rt::Value(CONEXOES_ATIVAS__FECHAR_TODAS__MENOS_ATUAL()); });
    rt::registerRoutine("CONEXOES_ATIVAS__FECHAR_TODAS__INCLUSIVE_ATUAL", [](std::span<rt::Value>) {
        return rt::Value(CONEXOES_ATIVAS__FECHAR_TODAS__INCLUSIVE_ATUAL());
    });
}

}  // namespace rvz
