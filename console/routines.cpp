/*
 * Binds each console routine of the toolkit to its name in the runtime registry, turning the
 * interpreter's argument span into typed C++ arguments. The helpers text, num and real read an
 * argument by position and fall back to "", 0 or 0.0 when it is absent, so a call may pass fewer
 * arguments than the routine takes. Where the caller expects results back through its arguments
 * (G_DARRAY's first and current positions, G_MEMOEDIT's memo), the lambda writes them into the
 * span after the call. The runtime's console builtins are registered first, then these routines,
 * then the leftover routines.
 */
#include "console/routines.h"

#include "console/fieldhelpers.h"
#include "console/frames.h"
#include "console/gauge.h"
#include "console/memo_edit.h"
#include "console/messages.h"
#include "console/picker.h"
#include "console/toolkit_leftovers.h"
#include "runtime/registry.h"
#include "runtime/screen_routines.h"

namespace rvz {

namespace {
// A present argument that is not a string reads as empty rather than being converted.
std::string text(std::span<rt::Value> a, std::size_t i) {
    return i < a.size() && a[i].isString() ? a[i].str() : std::string();
}
// Any present argument is converted with toInt and narrowed to int, so a non-number still gives
// whatever toInt makes of it.
int num(std::span<rt::Value> a, std::size_t i) { return i < a.size() ? static_cast<int>(a[i].toInt()) : 0; }
double real(std::span<rt::Value> a, std::size_t i) { return i < a.size() ? a[i].num() : 0.0; }
}  // namespace

void registerConsoleRoutines() {
    rt::registerConsoleBuiltins();
    rt::registerRoutine("G_ERRO", [](std::span<rt::Value> a) {
        G_ERRO(text(a, 0));
        return rt::Value();
    });
    rt::registerRoutine("G_CONF", [](std::span<rt::Value> a) { return rt::Value(G_CONF(text(a, 0))); });
    rt::registerRoutine("G_CENTRA", [](std::span<rt::Value> a) {
        G_CENTRA(text(a, 0));
        return rt::Value();
    });
    rt::registerRoutine("G_MENS", [](std::span<rt::Value> a) {
        // The flag is false when the second argument is absent; otherwise its logical() decides.
        G_MENS(text(a, 0), a.size() > 1 && a[1].logical());
        return rt::Value();
    });
    rt::registerRoutine("G_MESS", [](std::span<rt::Value> a) { return rt::Value(G_MESS(text(a, 0))); });
    rt::registerRoutine("G_BARHLP", [](std::span<rt::Value> a) {
        G_BARHLP(num(a, 0));
        return rt::Value();
    });
    rt::registerRoutine("G_TELA", [](std::span<rt::Value> a) {
        G_TELA(text(a, 0), text(a, 1));
        return rt::Value();
    });
    rt::registerRoutine("G_LIMPA", [](std::span<rt::Value>) {
        G_LIMPA();
        return rt::Value();
    });
    rt::registerRoutine("G_CAIXA", [](std::span<rt::Value> a) {
        G_CAIXA(num(a, 0), num(a, 1), num(a, 2), num(a, 3));
        return rt::Value();
    });
    rt::registerRoutine("G_MOLDUR", [](std::span<rt::Value> a) {
        G_MOLDUR(num(a, 0), num(a, 1), num(a, 2), num(a, 3), text(a, 4), text(a, 5));
        return rt::Value();
    });
    rt::registerRoutine("G_GAUGE", [](std::span<rt::Value> a) {
        G_GAUGE(num(a, 0), num(a, 1), text(a, 2), text(a, 3), text(a, 4), real(a, 5), real(a, 6));
        return rt::Value();
    });
    rt::registerRoutine("G_DARRAY", [](std::span<rt::Value> a) {
        // Indices 7 and 8 are the first visible and current element: they go in by reference and
        // are written back below, so the caller's variables see where the picker stopped.
        int first = num(a, 7), pos = num(a, 8);
        std::optional<std::string_view> opab;
        // opabText outlives the G_DARRAY call, so the string_view held in opab stays valid. opab
        // is set only for a string tenth argument; a missing or non-string one means no WOPAB
        // restriction.
        std::string opabText = text(a, 9);
        if (a.size() > 9 && a[9].isString()) opab = opabText;
        rt::Value rola = a.size() > 6 ? a[6] : rt::Value();
        std::string r =
            G_DARRAY(num(a, 0), num(a, 1), num(a, 2), num(a, 3), text(a, 4), text(a, 5), rola, first, pos, opab);
        if (a.size() > 7) a[7] = first;  // by reference
        if (a.size() > 8) a[8] = pos;
        return rt::Value(r);
    });
    rt::registerRoutine(
        "G_F2NAO", [](std::span<rt::Value>) { return rt::Value(G_F2NAO()); }, true);
    rt::registerRoutine("G_MEMOEDIT", [](std::span<rt::Value> a) {
        auto at = [&](std::size_t i) { return i < a.size() ? a[i] : rt::Value(); };
        // Unlike num, n gives 0 for a non-number instead of converting it.
        auto n = [&](std::size_t i) { return at(i).isNumber() ? static_cast<int>(at(i).toInt()) : 0; };
        std::string memo = text(a, 0);
        // The ninth argument defaults to "N" when it is absent or not a string.
        const std::string abaixo = at(8).isString() ? at(8).str() : std::string("N");
        // The seventh argument counts as true only when it is a logical true; a non-logical value
        // gives false.
        const bool ok = G_MEMOEDIT(memo, text(a, 1), n(2), n(3), n(4), n(5), at(6).isLogical() && at(6).logical(),
                                   text(a, 7), abaixo);
        // The edited memo is written back only when G_MEMOEDIT reports success; otherwise the
        // caller's first argument keeps its old text.
        if (ok && !a.empty()) a[0] = rt::Value(memo);
        return rt::Value(ok);
    });
    rt::registerRoutine("BTN_MENU_SHOW", [](std::span<rt::Value>) {
        BTN_MENU_SHOW();
        return rt::Value();
    });
    registerToolkitLeftoverRoutines();
    rt::registerRoutine(
        "M2921DD", [](std::span<rt::Value> a) { return rt::Value(M2921DD(a.empty() ? rt::Value() : a[0])); }, true);
}

}  // namespace rvz
