// Is a supervisor alive on this PC, may this process become it, and the
// periodic task that starts the supervisor process when none is alive.
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "background/gate.h"
#include "background/routine_request.h"
#include "background/supervisor.h"
#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"

namespace rvz {

namespace {

using namespace supext;

#ifdef _WIN32
constexpr int kPortaSupervisor = 1999;
#else
constexpr int kPortaSupervisor = 1998;
#endif
constexpr std::string_view kNroChec = "NROCHEC";
constexpr std::int64_t kIntervaloInicio = 200000;

bool algoRespondeNaPorta() {
    if (!rt::routineExists("SOCKET_NA_PORTA_IP")) return false;
    std::vector<rt::Value> args{rt::Value(kPortaSupervisor), rt::Value("")};
    const rt::Value r = rt::callRoutine("SOCKET_NA_PORTA_IP", args);
    return r.isLogical() && r.logical();
}

// The check number and AU90 record number a supervisor process was started
// with: after "NROCHEC", or after the supervisor's start parameter.
bool lerNumerosDoParametro(std::int64_t& check, std::int64_t& recno) {
    const std::string param = rt::nameText("V_PARAM_RARUZIZU");
    std::size_t at = param.find(kNroChec);
    if (at != std::string::npos) {
        at += kNroChec.size();
    } else if (param.starts_with(kParametroSupervisor)) {
        at = kParametroSupervisor.size();
    } else {
        return false;
    }
    if (param.size() < at + 20) return false;
    check = std::atoll(param.substr(at, 8).c_str());
    recno = std::atoll(param.substr(at + 8, 12).c_str());
    return check > 0 && recno > 0;
}

// Seconds since the heartbeat of the current AU90 row (a row without a
// heartbeat counts as long dead).
double idadeDoHeartbeat() {
    const std::string data = dataTexto("DTULTCONFI");
    if (data.empty()) return 1e12;
    return tempoEntre("S", data, texto("HRULTCONFI"), hoje(), agora());
}

}  // namespace

bool SUPEXT_ESTA_ATIVADO() { return SUPEXT_MARCADOR_EM_USO() || algoRespondeNaPorta(); }

bool SUPEXT_PODE_ATIVAR(std::string_view mode, std::string& check) {
    RT_ROUTINE("SUPEXT_PODE_ATIVAR");
    check.clear();
    if (SUPEXT_ESTA_ATIVADO()) return false;
    if (mode == "N") {
        std::int64_t given = 0, recno = 0;
        if (!lerNumerosDoParametro(given, recno)) return false;
        rt::setName("V__BACKGROUND_EXTERNO__AU90_RECNO", rt::Value(static_cast<long long>(recno)));
    }
    bool abriu = false;
    if (!abrir("AU90", abriu)) return false;
    const std::string key = chaveDoPc();
    // Mode "N" needs the row its starter found; the others create it when
    // this PC has none (a new row has no heartbeat: its age allows).
    if (mode == "N" ? !SUPEXT_AU90_POSICIONAR_NO_REGISTRO(key) : !supextGarantirLinhaDoPc()) return false;
    if (!rt::dbRLock()) return false;  // another process is at it right now
    if (mode == "N" || mode == "5") {
        gravar("NROCHECAG", "00000000");
    } else if (idadeDoHeartbeat() <= kHeartbeatMaximo) {
        rt::dbUnlock();
        return false;  // its supervisor is alive
    }
    // A row just created holds no check number yet: the first is 00000001.
    const std::int64_t n = numero("ULTNROCHEC") + 1;
    check = digitos(n, 8);
    gravar("ULTNROCHEC", check);
    gravar("NROCHECAG", check);
    rt::dbCommit();
    rt::setName("V__BACKGROUND_EXTERNO__AU90_RECNO", rt::Value(static_cast<long long>(rt::recNo())));
    return true;
}

bool SUPEXT_INICIAR_EXECUTAVEL_EXTERNO() {
    RT_ROUTINE("SUPEXT_INICIAR_EXECUTAVEL_EXTERNO");
    if (BACKGROUND_NAO_RODAR()) return false;
    std::string check;
    if (!SUPEXT_PODE_ATIVAR("S", check)) return false;
    const std::int64_t recno = rt::recNo();
    const std::string param = SUPINT_PARAMETRO_SUPERVISOR(std::atoll(check.c_str()), recno);
    const bool started = supextLancar(SUPEXT_EXECUTAVEL_PARA_O_SUPERVISOR(), param, "S") > 0;
    if (selecionar("AU90")) {
        rt::dbUnlock();
        commitAllKeepingLocks();
    }
    return started;
}

bool SUPEXT_LIGANDO(rt::Value& task, rt::Value& idle) {
    if (BACKGROUND_NAO_RODAR()) return false;
    const int handle = rt::addBackgroundTask([] { SUPEXT_INICIAR_EXECUTAVEL_EXTERNO(); }, kIntervaloInicio);
    task = rt::Value(handle);
    idle = rt::Value(0);
    return handle > 0;
}

bool SUPEXT_LIGA_SE_DESLIGADO() {
    if (BACKGROUND_NAO_RODAR()) return false;
    std::string state;
    if (SUPINT_ROTINA_ATIVA(bkgr::SupExt, state)) return true;
    return SUPINT_LIGAR_ROTINA(bkgr::SupExt, "S", state);
}

}  // namespace rvz
