// The external supervisor's routines by name.
#include <span>

#include "background/supext_supervisor.h"
#include "runtime/registry.h"

namespace rvz {

namespace {

using A = std::span<rt::Value>;

// Returns argument `i` as text. A missing argument or a non-string value gives an empty string, so
// a caller that passes fewer arguments still reaches the supervisor function with blanks.
std::string textArg(const A& a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); }

// Wraps a boolean result as the runtime's logical value, the result type of every routine below
// that answers true or false.
rt::Value logical(bool b) { return rt::Value(b); }

}  // namespace

// Each routine receives the caller's argument span. Routines that answer yes or no return a
// logical value, and those with no result return an empty `rt::Value`.
void registerSupextRoutines() {
    rt::registerRoutine("SUPEXT_CHAMADO_DA_ROTINA_EXTERNA",
                        [](A a) { return logical(SUPEXT_CHAMADO_DA_ROTINA_EXTERNA(textArg(a, 0))); });
    rt::registerRoutine("SUPEXT_ESTA_ATIVADO", [](A) { return logical(SUPEXT_ESTA_ATIVADO()); });
    // The check number is returned by reference. It is written into the span's second element in
    // place, and only when the caller passed a second argument; otherwise it is dropped.
    rt::registerRoutine("SUPEXT_PODE_ATIVAR", [](A a) {
        std::string check;
        const bool ok = SUPEXT_PODE_ATIVAR(textArg(a, 0), check);
        if (a.size() > 1) a[1] = rt::Value(check);
        return logical(ok);
    });
    rt::registerRoutine("SUPEXT_LIGA_SE_DESLIGADO", [](A) { return logical(SUPEXT_LIGA_SE_DESLIGADO()); });
    // Starters of the task tables: task and idle handle by reference.
    auto starter = [](bool (*fn)(rt::Value&, rt::Value&)) {
        return [fn](A a) {
            rt::Value task, idle;
            const bool ok = fn(task, idle);
            if (a.size() > 0) a[0] = task;
            if (a.size() > 1) a[1] = idle;
            return logical(ok);
        };
    };
    rt::registerRoutine("SUPEXT_LIGANDO", starter(&SUPEXT_LIGANDO));
    rt::registerRoutine("SUPEXT_ATIVAR_EXECUCAO", starter(&SUPEXT_ATIVAR_EXECUCAO));
    rt::registerRoutine("SUPEXT_FINALIZAR_EXECUCAO", [](A) {
        SUPEXT_FINALIZAR_EXECUCAO();
        return rt::Value();
    });
    // The same start function is registered here and under SUPEXT_ATIVAR_SUPERVISOR below, so both
    // names behave identically.
    rt::registerRoutine("SUPEXT_INICIAR_EXECUTAVEL_EXTERNO",
                        [](A) { return logical(SUPEXT_INICIAR_EXECUTAVEL_EXTERNO()); });
    // The name the routine request unit asks for to start the supervisor.
    rt::registerRoutine("SUPEXT_ATIVAR_SUPERVISOR", [](A) { return logical(SUPEXT_INICIAR_EXECUTAVEL_EXTERNO()); });
    // One adapter serves three names. The second argument defaults to "N" only when it is absent.
    // A second argument that is present but not a string becomes empty text, not "N".
    auto queue = [](A a) {
        return logical(SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(textArg(a, 0), a.size() > 1 ? textArg(a, 1) : "N",
                                                                 textArg(a, 2)));
    };
    rt::registerRoutine("SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR", queue);
    rt::registerRoutine("SUPEXT_DEOUTROS_ENVIAR_SOCKET_PRO_SUPERVISOR", queue);
    // The name the routine request unit asks for to queue a string.
    rt::registerRoutine("SUPEXT_GRAVAR_PEDIDO", queue);
    rt::registerRoutine("SUPEXT_AU90_GRAVAR_ESTA_ATIVO", [](A) { return logical(SUPEXT_AU90_GRAVAR_ESTA_ATIVO()); });
    rt::registerRoutine("SUPEXT_AU90_GRAVAR_INICIO_ATIVO",
                        [](A) { return logical(SUPEXT_AU90_GRAVAR_INICIO_ATIVO()); });
    rt::registerRoutine("SUPEXT_CICLO", [](A) { return logical(SUPEXT_CICLO()); });
    // The main loop is called directly, so this routine returns to its caller only when that loop
    // returns.
    rt::registerRoutine("BACKGROUND__SUPERVISOR__EXTERNO", [](A) {
        BACKGROUND__SUPERVISOR__EXTERNO();
        return rt::Value();
    });
    rt::registerRoutine("SUPEXT_EXECUTA_MODULO_DA_ROTINA",
                        [](A a) { return logical(SUPEXT_EXECUTA_MODULO_DA_ROTINA(textArg(a, 0), textArg(a, 1))); });
    rt::registerRoutine("SUPEXT_GRAVAR_AS4_INICIO", [](A) { return logical(SUPEXT_GRAVAR_AS4_INICIO()); });
    rt::registerRoutine("SUPEXT_GRAVAR_AS4_FINAL", [](A a) { return logical(SUPEXT_GRAVAR_AS4_FINAL(textArg(a, 0))); });
    rt::registerRoutine("SUPEXT_GRAVAR_AS5_DETALHES_AS4",
                        [](A a) { return logical(SUPEXT_GRAVAR_AS5_DETALHES_AS4(textArg(a, 0), textArg(a, 1))); });
    // The help routines with no result return nil to the caller.
    rt::registerRoutine("BACKGROUND__AJUDA__PEDIR", [](A) {
        BACKGROUND__AJUDA__PEDIR();
        return rt::Value();
    });
    rt::registerRoutine("BACKGROUND__AJUDA__FINALIZAR", [](A) {
        BACKGROUND__AJUDA__FINALIZAR();
        return rt::Value();
    });
    rt::registerRoutine("BACKGROUND__AJUDA__RESOLVER", [](A) {
        BACKGROUND__AJUDA__RESOLVER();
        return rt::Value();
    });
    rt::registerRoutine("BACKGROUND__AJUDA__CHECAR", [](A) { return logical(BACKGROUND__AJUDA__CHECAR()); });
    rt::registerRoutine("BACKGROUND__AJUDA__TABELA", [](A) { return logical(BACKGROUND__AJUDA__TABELA()); });
    rt::registerRoutine("BACKGROUND__AJUDA__PODE_EXECUTAR_A_ACAO",
                        [](A) { return logical(BACKGROUND__AJUDA__PODE_EXECUTAR_A_ACAO()); });
}

}  // namespace rvz
