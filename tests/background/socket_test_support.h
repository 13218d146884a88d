#pragma once
// What the request-channel tests share: a loopback port held open (for
// "something answers there"), and the channel as a fresh process of the
// external supervisor has it.
#include "background/socket_channel.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/names.h"
#include "runtime/socket.h"

namespace rvz::testing {

// A loopback port listening while the object lives; port 0 takes a free one.
struct Occupied {
    int handle = 0;
    explicit Occupied(int port = 0) : handle(rt::socketListen(port, "127.0.0.1")) {}
    ~Occupied() { close(); }
    Occupied(const Occupied&) = delete;
    Occupied& operator=(const Occupied&) = delete;
    bool ok() const { return handle > 0; }
    int port() const { return rt::socketLocalPort(handle); }
    void close() {
        if (handle > 0) rt::socketClose(handle);
        handle = 0;
    }
};

// No background task left from before, the background and channel routines
// registered, the supervisor's tables and the channel's settings at their
// start values, and this process in the role of the external supervisor.
inline void startFreshChannel() {
    rt::clearBackground();
    registerBackgroundRoutines();
    registerSocketRoutines();
    SUPINT_GLOBAIS();
    SUPINT_ARRAY_ROTINAS();
    SUPINT_VAR_GLOBAIS();
    SOCKET_INICIAR_VARIAVEIS();
    rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "S");
    rt::setName("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "N");
}

}  // namespace rvz::testing
