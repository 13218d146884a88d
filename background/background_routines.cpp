// Routines of the background subsystem that other code calls by name.
#include <span>
#include <vector>

#include "background/gate.h"
#include "background/routine_request.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/registry.h"

namespace rvz {

namespace {

using rt::Value;

// Argument i as text; a missing or non-string argument gives "", so the lambdas never read past
// the span.
std::string text(std::span<Value> a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : ""; }
// Argument i truncated to int; a missing or non-numeric argument gives 0.
int number(std::span<Value> a, std::size_t i) {
    return i < a.size() && a[i].isNumber() ? static_cast<int>(a[i].num()) : 0;
}

// A starter: two arguments by reference receive the task and idle handles.
rt::Routine starter(bool (*fn)(Value&, Value&)) {
    return [fn](std::span<Value> a) {
        // Both handles start at 0, so a starter that returns early without setting them, as the
        // clock's does when it may not run, hands back 0.
        Value task(0), idle(0);
        const bool ok = fn(task, idle);
        // Handles are copied back only into slots the caller passed; the return value is the
        // starter's own success flag.
        if (a.size() > 0) a[0] = task;
        if (a.size() > 1) a[1] = idle;
        return Value(ok);
    };
}

}  // namespace

// Each lambda unpacks the positional Values, calls the subsystem function and copies its
// out-parameters back into the argument slots that exist.
void registerBackgroundRoutines() {
    rt::registerRoutine(
        "BACKGROUND_NAO_RODAR", [](std::span<Value>) { return Value(BACKGROUND_NAO_RODAR()); }, true,
        "whether this process may not run background work");
    rt::registerRoutine("SupInt_Ativar", starter(SupInt_Ativar));
    rt::registerRoutine("SupInt_Ligar", starter(SupInt_Ligar));
    rt::registerRoutine("SupInt_Relogio_Ativar", starter(SupInt_Relogio_Ativar));
    // One name sets up three groups in a fixed order: the globals, then the routine array, then
    // the variables; it returns an empty Value.
    rt::registerRoutine("SUPINT_GLOBAIS", [](std::span<Value>) {
        SUPINT_GLOBAIS();
        SUPINT_ARRAY_ROTINAS();
        SUPINT_VAR_GLOBAIS();
        return Value();
    });
    rt::registerRoutine("SUPINT_LIGAR_ROTINA", [](std::span<Value> a) {
        std::string state;
        // Arguments are routine number, text and a third slot that receives the state.
        const bool ok = SUPINT_LIGAR_ROTINA(number(a, 0), text(a, 1), state);
        if (a.size() > 2) a[2] = state;
        return Value(ok);
    });
    rt::registerRoutine("SUPINT_ROTINA_ATIVA", [](std::span<Value> a) {
        std::string state;
        const bool ok = SUPINT_ROTINA_ATIVA(number(a, 0), state);
        if (a.size() > 1) a[1] = state;
        return Value(ok);
    });
    rt::registerRoutine("SUPINT_ROTINA_LIGAR", [](std::span<Value> a) {
        std::string state;
        const bool ok = SUPINT_ROTINA_LIGAR(number(a, 0), text(a, 1), state);
        if (a.size() > 2) a[2] = state;
        return Value(ok);
    });
    rt::registerRoutine("SUPINT_ROTINA_DESLIGAR",
                        [](std::span<Value> a) { return Value(SUPINT_ROTINA_DESLIGAR(number(a, 0), text(a, 1))); });
    rt::registerRoutine("SUPINT_ROTINA_SET_BACKGROUND", [](std::span<Value> a) {
        // Only a logical true turns background on; a missing argument or any other type counts as
        // off.
        const bool on = !a.empty() && a[0].isLogical() && a[0].logical();
        return Value(SUPINT_ROTINA_SET_BACKGROUND(on));
    });
    rt::registerRoutine("SUPINT_ROTINA_FINALIZAR_TODAS", [](std::span<Value>) {
        SUPINT_ROTINA_FINALIZAR_TODAS();
        return Value();
    });
    // The shut-down asks for this one by name.
    rt::registerRoutine("SUPERVISOR_INTERNO__DESATIVAR_TODAS", [](std::span<Value>) {
        // Same call as SUPINT_ROTINA_FINALIZAR_TODAS, reached under the second name.
        SUPINT_ROTINA_FINALIZAR_TODAS();
        return Value();
    });
    rt::registerRoutine("SUPINT_RELOGIO_INICIO", [](std::span<Value>) { return Value(SUPINT_RELOGIO_INICIO()); });
    rt::registerRoutine("SUPINT_RELOGIO_DESATIVAR", [](std::span<Value>) {
        SUPINT_RELOGIO_DESATIVAR();
        return Value();
    });
    rt::registerRoutine(
        "SUPEXT_CONSISTE_PARAMETRO_EXTERNO",
        [](std::span<Value> a) {
            std::string word, routine;
            const bool ok = SUPEXT_CONSISTE_PARAMETRO_EXTERNO(text(a, 0), text(a, 1), word, routine);
            if (a.size() > 2) a[2] = word;
            if (a.size() > 3) a[3] = routine;
            return Value(ok);
        },
        true);
    rt::registerRoutine("SUPEXT_DADOS_AUTOR__GERA_CAMPOS",
                        [](std::span<Value>) { return Value(SUPEXT_DADOS_AUTOR__GERA_CAMPOS()); });
    rt::registerRoutine("SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS", [](std::span<Value> a) {
        // pid starts at 0 so slot 1 gets 0 when the call leaves it untouched.
        int pid = 0;
        std::string newText;
        // Argument 3 is true only when it is a logical true; anything else passes false.
        const bool active = a.size() > 3 && a[3].isLogical() && a[3].logical();
        const bool ok =
            SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS(text(a, 0), pid, text(a, 2), active, text(a, 4), newText);
        // Slot 1 receives the pid and slot 5 the new text; slots 0, 2 and 4 are inputs.
        if (a.size() > 1) a[1] = pid;
        if (a.size() > 5) a[5] = newText;
        return Value(ok);
    });
}

}  // namespace rvz
