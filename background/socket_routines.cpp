// Routines of the request channel that other code calls by name.
#include <span>

#include "background/socket_channel.h"
#include "background/socket_inactive.h"
#include "background/socket_samples.h"
#include "runtime/registry.h"

namespace rvz {

namespace {

using rt::Value;

// Reads a string argument. A missing index or a non-string value gives "", so a caller can pass
// fewer arguments than the C++ routine takes.
std::string text(std::span<Value> a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : ""; }
// Reads a numeric argument. A missing or non-numeric value gives 0, and the cast truncates toward
// zero, so 2.9 becomes 2.
int number(std::span<Value> a, std::size_t i) {
    return i < a.size() && a[i].isNumber() ? static_cast<int>(a[i].num()) : 0;
}
// Passes the argument through as it is; a missing index gives a default-constructed Value.
Value arg(std::span<Value> a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

}  // namespace

// Registers the inactive, test-screen and sample routines first, then the channel's own routines
// under their C++ names.
void registerSocketRoutines() {
    registerSocketInactiveRoutines();
    registerSocketTestScreenRoutines();
    registerSocketSampleRoutines();
    rt::registerRoutine("SOCKET_INICIAR_VARIAVEIS", [](std::span<Value>) {
        SOCKET_INICIAR_VARIAVEIS();
        return Value();
    });
    rt::registerRoutine("SOCKET_ESPERAR_INICIO",
                        [](std::span<Value> a) { return Value(SOCKET_ESPERAR_INICIO(text(a, 0))); });
    // The starter of V_BKGR row 1: task and idle handles by reference.
    rt::registerRoutine("SOCKET_ESPERAR_ATIVAR", [](std::span<Value> a) {
        // Stands in for by-reference arguments. The two handles are written back into slots 0 and
        // 1 only when the caller supplied them, and the routine's value is the success flag.
        Value task(0), idle(0);
        const bool ok = SOCKET_ESPERAR_ATIVAR(task, idle);
        if (a.size() > 0) a[0] = task;
        if (a.size() > 1) a[1] = idle;
        return Value(ok);
    });
    rt::registerRoutine("SOCKET_ESPERAR_OBTER_PORTA", [](std::span<Value> a) {
        // Slot 0 is both input and output: the port read from it (0 when absent) goes in, and
        // whatever SOCKET_ESPERAR_OBTER_PORTA leaves there is written back.
        int port = number(a, 0);
        const bool ok = SOCKET_ESPERAR_OBTER_PORTA(port, text(a, 1));
        if (a.size() > 0) a[0] = port;
        return Value(ok);
    });
    rt::registerRoutine("SOCKET_ESPERAR_ESPERANDO", [](std::span<Value>) {
        SOCKET_ESPERAR_ESPERANDO();
        return Value();
    });
    rt::registerRoutine("SOCKET_ESPERAR_DESLIGAR", [](std::span<Value>) {
        SOCKET_ESPERAR_DESLIGAR();
        return Value();
    });
    rt::registerRoutine("SOCKET_NA_PORTA_IP",
                        [](std::span<Value> a) { return Value(SOCKET_NA_PORTA_IP(number(a, 0), text(a, 1))); });
    rt::registerRoutine("SOCKET_ENVIAR_INICIAR", [](std::span<Value> a) {
        // Eight arguments. The error text goes back into slot 7 only when the caller passed that
        // slot.
        std::string error;
        const bool ok = SOCKET_ENVIAR_INICIAR(text(a, 0), text(a, 1), text(a, 2), number(a, 3), number(a, 4),
                                              text(a, 5), number(a, 6), error);
        if (a.size() > 7) a[7] = error;
        return Value(ok);
    });
    rt::registerRoutine("SOCKET_ESPERAR_PROCESSA_RECEBIDO", [](std::span<Value> a) {
        // The command-table Value is returned unwrapped, so arrays reach the caller as they are.
        return SOCKET_ESPERAR_PROCESSA_RECEBIDO(arg(a, 0), text(a, 1), number(a, 2), text(a, 3));
    });
    rt::registerRoutine("SOCKET_OPCOES_ENVIAR_RECEBER", [](std::span<Value> a) {
        return SOCKET_OPCOES_ENVIAR_RECEBER(arg(a, 0), text(a, 1), number(a, 2), text(a, 3));
    });
}

}  // namespace rvz
