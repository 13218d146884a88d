#include "services/windows.h"

#include <cstdio>

#include "runtime/error.h"
#include "runtime/process.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "services/commands.h"

namespace rvz {
namespace {

using A = std::span<rt::Value>;

// The interactive test screens of the desktop build are not part of this program.
rt::Value unavailable(const char* name) {
    rt::Error e;
    e.genCode = rt::gencode::NoFunc;
    e.subSystem = "RVZ";
    e.operation = name;
    e.description = std::string(name) + ": tela de teste nao disponivel neste programa";
    rt::raise(std::move(e));
    return {};
}

}  // namespace

bool MY_CREATE_PROCESS_AND_WAIT(const std::string& commandLine) {
    RT_ROUTINE("MY_CREATE_PROCESS_AND_WAIT");
    rt::ProcessSpec spec;
    spec.argv = splitParameters(commandLine);
    spec.discardOutput = true;
    spec.discardErrors = true;
    const int err = spec.argv.empty() ? 2 : 0;
    const rt::ProcessResult r = err ? rt::ProcessResult{} : rt::runProcess(spec);
    if (!r.started) {
        std::printf("Cria\347ao de Processo falhou (%d).\n", err ? err : r.startError);
        std::fflush(stdout);
        return false;
    }
    return true;
}

void registerWindowRoutines() {
    auto zero = [](A) { return rt::Value(0); };
    auto no = [](A) { return rt::Value(false); };
    auto nothing = [](A) { return rt::Value(); };
    auto bell = [](A) {
        rt::screen().bell();
        return rt::Value(false);
    };
    // Finders: there is no window to find.
    for (const char* n :
         {"C_WINDOW_FIND", "SY_FINDWINDOW", "C_WINDOW_CONSOLE_FIND", "SY_FINDCONSOLEHANDLE", "SY_GETFOREGROUNDWINDOW"})
        rt::registerRoutine(n, zero, true);
    // Logical window operations: nothing done, so false.
    for (const char* n : {"C_WINDOW_CLOSE", "SY_CLOSEWINDOW", "C_WINDOW_PASSAR_PARA_FRENTE", "SY_SWITCHTOTHISWINDOW",
                          "SY__SWITCHTOTHISWINDOW", "SY_SETFOREGROUNDWINDOW", "SY_SHOWWINDOW", "ISICONIC",
                          "ATIVAR_O_EXECUTAVE_CHAMADO_PELO_MYRUN2"})
        rt::registerRoutine(n, no, true);
    // Attention: the terminal bell stands for the flashing caption.
    for (const char* n : {"C_WINDOW_FLASH", "C_WINDOW_PISCAL_NA_BARRA_DE_TAREFAS"}) rt::registerRoutine(n, bell, true);
    // Showing, mouse, taskbar, close button and bringing the program to the
    // front: the terminal already is the program's only window.
    for (const char* n :
         {"C_WINDOW_SHOW", "C_WINDOW_HIDE", "C_MOUSE_CLICAR_POSICAO", "C_MOUSE_CLICAR_LEFT_DOWN",
          "C_MOUSE_CLICAR_LEFT_UP", "C_MOUSE_CLICAR_RIGHT_DOWN", "C_MOUSE_CLICAR_RIGHT_UP", "C_MOUSE_MOVER",
          "C_X_DA_JANELA_DESABILITAR", "C_X_DA_JANELA_HABILITAR", "C_BOTAO_INICIAR_DESABILITAR",
          "C_BOTAO_INICIAR_HABILITAR", "MYRUN__ATIVAR_O_PROGRAMA_PRINCIPAL", "KORVO__ATIVAR_O_PROGRAMA_PRINCIPAL",
          "FUN_C__ATIVAR_NA_FRENTE_DE_TODOS", "KORVO__ATIVAR_NA_FRENTE_DE_TODOS", "FOCALIZA_APP"})
        rt::registerRoutine(n, nothing, true);
    rt::registerRoutine("MY_CREATE_PROCESS_AND_WAIT", [](A a) -> rt::Value {
        MY_CREATE_PROCESS_AND_WAIT(a.size() > 1 && a[1].isString() ? a[1].str() : std::string());
        return {};
    });
    for (const char* n : {"TESTAR_FUNCOES_C", "TESTAR_PROCESSOS_LISTAR_E_MATAR"})
        rt::registerRoutine(n, [n](A) { return unavailable(n); });
}

}  // namespace rvz
