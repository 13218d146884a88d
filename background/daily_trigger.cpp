/*
 * Builds and sends the request for the daily and monthly routines, and runs such a request in the
 * process that receives it. SUPINT_ROTINA_DO_K_CONFIG_INICIA registers CONFERE as a background
 * task with the interval of its V__BKG row. Each activation of CONFERE pauses its own task, asks
 * VERIFICA_SE_EXECUTA_ROTINAS_DIARIA_E_MENSAL what is due, sends the request through
 * pedirRotinasDoDia and switches the row off. The receiving process enters through
 * SUPINT_ROTINA_DO_K_CONFIG_EXECUTA, which hands the request to the module runner and ends the
 * program.
 */
#include "background/daily_trigger.h"

#include <vector>

#include "background/daily_due.h"
#include "background/gate.h"
#include "background/routine_request.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace {

// Row used when VBKG_K_CONFIG is not a positive number.
constexpr int kLinhaKConfig = 9;  // VBKG_K_CONFIG
// Five minutes, used when the row's interval is missing or not positive.
constexpr int kIntervaloPadraoMs = 300000;
constexpr std::string_view kPedirRotina = "SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS";
constexpr std::string_view kExecutarModulo = "SUPEXT_EXECUTA_MODULO_DA_ROTINA";

int linhaKConfig() {
    const double n = rt::nameNumber("VBKG_K_CONFIG");
    return n > 0 ? static_cast<int>(n) : kLinhaKConfig;
}

}  // namespace

std::string pedidoDasRotinasDoDia(std::string_view diaria, std::string_view mensal) {
    // Only an exact "S" counts; "s" or " S" is treated as not due.
    const bool d = diaria == "S", m = mensal == "S";
    if (!d && !m) return {};
    const std::string codigo = d && m ? "1003" : d ? "1001" : "1002";
    // Example: daily only gives the prefix followed by "N1001NSN000000G0000001001".
    return std::string(kPalavraRotinas) + "N" + codigo + "NSN" + "000000" + "G" + "000000" + codigo;
}

bool pedirRotinasDoDia(std::string_view diaria, std::string_view mensal) {
    std::string pedido = pedidoDasRotinasDoDia(diaria, mensal);
    if (pedido.empty() || !rt::routineExists(kPedirRotina)) return false;
    // User code padded to 3 characters and establishment to 2, at fixed positions right after the
    // routine code.
    pedido += rt::PADR(rt::nameText("VUSU"), 3) + rt::PADR(rt::nameText("VCODIGUNIDA"), 2);
    pedido += SUPEXT_DADOS_AUTOR__GERA_CAMPOS();
    std::vector<rt::Value> args{rt::Value(pedido), rt::Value(0),   rt::Value("S"),
                                rt::Value(false),  rt::Value("N"), rt::Value(std::string())};
    const rt::Value r = rt::callRoutine(kPedirRotina, args);
    // Anything but a logical true from the routine counts as refused.
    return r.isLogical() && r.logical();
}

bool SUPINT_ROTINA_DO_K_CONFIG_INICIA(rt::Value& task, rt::Value& idle) {
    // Zeroed first, so a start refused by the gate reports no task.
    task = 0;
    idle = 0;
    if (BACKGROUND_NAO_RODAR()) {
        SUPINT_ROTINA_SET_BACKGROUND(false);
        return false;
    }
    const rt::Value intervalo = tableItem("V__BKG", linhaKConfig(), bkg::Interval);
    const std::int64_t ms = intervalo.isNumber() && intervalo.num() > 0 ? intervalo.toInt() : kIntervaloPadraoMs;
    const int handle = rt::addBackgroundTask(SUPINT_ROTINA_DO_K_CONFIG_CONFERE, ms);
    task = handle;
    return handle > 0;
}

void SUPINT_ROTINA_DO_K_CONFIG_CONFERE() {
    RT_ROUTINE("SUPINT_ROTINA_DO_K_CONFIG_CONFERE");
    const int linha = linhaKConfig();
    // One check per activation: the task stops itself before the check, so
    // a check that takes long is never started a second time meanwhile.
    const rt::Value handle = tableItem("V__BKG", linha, bkg::Task);
    // Only a positive handle names a task that can be paused.
    if (handle.isNumber() && handle.toInt() > 0) rt::setBackgroundTaskActive(static_cast<int>(handle.toInt()), false);
    std::string diaria, mensal;
    VERIFICA_SE_EXECUTA_ROTINAS_DIARIA_E_MENSAL(diaria, mensal);
    pedirRotinasDoDia(diaria, mensal);
    SUPINT_ROTINA_DESLIGAR(linha, "S");
}

bool SUPINT_ROTINA_DO_K_CONFIG_EXECUTA(std::string_view pedido) {
    RT_ROUTINE("SUPINT_ROTINA_DO_K_CONFIG_EXECUTA");
    // A gate refusal returns without running the request or quitting.
    if (BACKGROUND_NAO_RODAR()) return true;
    bool ok = false;
    if (rt::routineExists(kExecutarModulo)) {
        // Drops the first 7 characters, the request's prefix, and puts kPalavraExecuta in their
        // place; a request of 7 characters or fewer leaves only that word.
        const std::string resto = pedido.size() > 7 ? std::string(pedido.substr(7)) : std::string();
        std::vector<rt::Value> args{rt::Value(std::string(kPalavraExecuta) + resto), rt::Value(std::string())};
        const rt::Value r = rt::callRoutine(kExecutarModulo, args);
        ok = r.isLogical() && r.logical();
    }
    // The process existed only for this request; a failed run leaves a
    // non-zero exit for whoever watches it.
    rt::quit(ok ? 0 : 1);
}

}  // namespace rvz
