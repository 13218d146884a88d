// Routines of the daily and monthly area that other code calls by name: the
// catalogue's run expressions of routines 1001-1003, the starter of task
// row 9 and the next-run stamps of the periodic checks.
#include <span>

#include "background/daily_due.h"
#include "background/daily_inactive.h"
#include "background/daily_run.h"
#include "background/daily_stamps.h"
#include "background/daily_trigger.h"
#include "runtime/registry.h"

namespace rvz {

namespace {

using rt::Value;

// Argument i as text; missing or non-string arguments give "".
std::string text(std::span<Value> a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : ""; }

}  // namespace

void registerDailyRoutines() {
    // The inactive routines are registered as part of this same call.
    registerDailyInactiveRoutines();
    rt::registerRoutine("VERIFICA_SE_EXECUTA_ROTINAS_DIARIA_E_MENSAL", [](std::span<Value> a) {
        std::string diaria, mensal;
        VERIFICA_SE_EXECUTA_ROTINAS_DIARIA_E_MENSAL(diaria, mensal);
        // Daily and monthly "S"/"N" answers go to the first two slots when passed; the routine
        // returns an empty Value.
        if (a.size() > 0) a[0] = diaria;
        if (a.size() > 1) a[1] = mensal;
        return Value();
    });
    rt::registerRoutine("SupInt_Rotina_Do_K_Config_Inicia", [](std::span<Value> a) {
        // Handles start at 0 and are copied back only into slots the caller passed.
        Value task(0), idle(0);
        const bool ok = SUPINT_ROTINA_DO_K_CONFIG_INICIA(task, idle);
        if (a.size() > 0) a[0] = task;
        if (a.size() > 1) a[1] = idle;
        return Value(ok);
    });
    rt::registerRoutine("SUPINT_ROTINA_DO_K_CONFIG_CONFERE", [](std::span<Value>) {
        SUPINT_ROTINA_DO_K_CONFIG_CONFERE();
        return Value();
    });
    rt::registerRoutine("SUPINT_ROTINA_DO_K_CONFIG_EXECUTA",
                        [](std::span<Value> a) { return Value(SUPINT_ROTINA_DO_K_CONFIG_EXECUTA(text(a, 0))); });
    rt::registerRoutine("EXECUTA_ROTINA_DIARIA", [](std::span<Value> a) {
        // Origin, a second argument the run ignores, and the parameter carrying user and
        // establishment.
        return Value(EXECUTA_ROTINA_DIARIA(text(a, 0), text(a, 1), text(a, 2)));
    });
    rt::registerRoutine("EXECUTA_ROTINA_MENSAL", [](std::span<Value> a) {
        return Value(EXECUTA_ROTINA_MENSAL(text(a, 0), text(a, 1), text(a, 2)));
    });
    rt::registerRoutine("EXECUTA_ROT_DIARIA_E_MENSAL",
                        [](std::span<Value> a) { return Value(EXECUTA_ROT_DIARIA_E_MENSAL(text(a, 0))); });
    rt::registerRoutine("ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__GRAVAR", [](std::span<Value> a) {
        // A second argument that is not a date passes the empty date.
        const rt::Date data = a.size() > 1 && a[1].isDate() ? a[1].date() : rt::Date{};
        return Value(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__GRAVAR(text(a, 0), data, text(a, 2)));
    });
    rt::registerRoutine("ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR", [](std::span<Value> a) {
        return Value(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR(text(a, 0)));
    });
}

}  // namespace rvz
