#include "startup/shutdown.h"

#include <functional>

#include "console/memo_edit.h"
#include "console/messages.h"
#include "runtime/background.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/workarea.h"
#include "services/files.h"

namespace rvz {

namespace {

bool gEmAndamento = false;

// Runs one step; an error inside it is swallowed so the next step runs.
void passo(const std::function<void()>& corpo) { (void)rt::protect(corpo); }

// Calls a routine of another subsystem by name when it is linked in.
void chamarSeExistir(std::string_view nome, std::vector<rt::Value> args = {}) {
    if (rt::routineExists(nome)) rt::callRoutine(nome, args);
}

}  // namespace

void FINALIZAR_SISTEMA__FUNCOES_PARA_TODOS(int exitStatus) {
    RT_ROUTINE("FINALIZAR_SISTEMA__FUNCOES_PARA_TODOS");
    if (exitStatus != 0) rt::setExitStatus(exitStatus);
    if (gEmAndamento) rt::quit(rt::exitStatus());  // called again from inside: just leave
    gEmAndamento = true;

    // Each step is protected so that a failure does not stop the ones after it;
    // tables close before the connections they live on.
    passo([] { rt::setBackgroundTasksOn(false); });
    passo([] {
        if (auto alias = rt::lookupName("V__MONITOR_DE_EXECUCAO__ALIAS"); alias && alias->isString())
            if (int area = rt::workAreas().areaOfAlias(alias->str()); area > 0) rt::workAreas().close(area);
    });
    // From here on an error is not handled again by the error handler.
    passo([] {
        if (rt::globalExists("V_ERROR_LOG__QTDE_VEZES_RECURSIVO"))
            rt::setName("V_ERROR_LOG__QTDE_VEZES_RECURSIVO", rt::nameNumber("V_ERROR_LOG__QTDE_VEZES_RECURSIVO") + 1);
        if (rt::globalExists("V_ERROR_LOG__PODE_EXECUTAR_ERROR_SYS"))
            rt::setName("V_ERROR_LOG__PODE_EXECUTAR_ERROR_SYS", "N");
    });
    // End-of-run marker for a launcher start, the counterpart of the one the
    // start-up wrote.
    passo([] {
        if (rt::nameText("V_DE_ONDE_E_A_ORIGEM") == "C") ARQUIVOS__ANTIGO__ARQ_INICIO_FINAL_EXECUCAO("F");
    });
    passo([] { chamarSeExistir("TIMER_DESLIGAR__DESATIVAR"); });
    passo([] { chamarSeExistir("SUPERVISOR_INTERNO__DESATIVAR_TODAS"); });
    passo([] { rt::workAreas().closeAll(); });
    passo([] { chamarSeExistir("CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD"); });
    // Commit, unlock and close once more: a step above may have opened a table.
    passo([] {
        rt::workAreas().commitAll();
        rt::workAreas().unlockAll();
        rt::workAreas().closeAll();
    });
    passo([] { rt::clearGlobals(); });
    rt::quit(rt::exitStatus());
}

bool FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO(const rt::Value& W_PERGUNTAR, const rt::Value&) {
    RT_ROUTINE("FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO");
    if (W_PERGUNTAR.isString() && W_PERGUNTAR.str() == "S") {
        if (!G_CONF(kPerguntaFinalizar, "N")) return false;
        FINALIZAR_SISTEMA__FUNCOES_PARA_TODOS(0);
    }
    FINALIZAR_SISTEMA__FUNCOES_PARA_TODOS(1);
}

void FINALIZAR_SISTEMA_ZAZARAV_OU_001_002_003() { FINALIZAR_SISTEMA__FUNCOES_PARA_TODOS(0); }

bool ENCERRAR_O_SISTEMA_K_FILES4() {
    RT_ROUTINE("ENCERRAR_O_SISTEMA_K_FILES4");
    if (FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO("S")) return true;
    // The operator stays: the main window's buttons come back.
    BTN_MENU_SHOW();
    return false;
}

void registerShutdownRoutines() {
    rt::registerRoutine("FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO", [](std::span<rt::Value> a) {
        return rt::Value(FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO(a.empty() ? rt::Value() : a[0]));
    });
    rt::registerRoutine("FINALIZAR_SISTEMA__FUNCOES_PARA_TODOS",
                        [](std::span<rt::Value>) -> rt::Value { FINALIZAR_SISTEMA__FUNCOES_PARA_TODOS(1); });
    rt::registerRoutine("FINALIZAR_SISTEMA_ZAZARAV_OU_001_002_003",
                        [](std::span<rt::Value>) -> rt::Value { FINALIZAR_SISTEMA_ZAZARAV_OU_001_002_003(); });
    rt::registerRoutine("ENCERRAR_O_SISTEMA_K_FILES4",
                        [](std::span<rt::Value>) { return rt::Value(ENCERRAR_O_SISTEMA_K_FILES4()); });
}

}  // namespace rvz
