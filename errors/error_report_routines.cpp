// The error-report routines by name.  An error object handed in by text
// (for instance from a code block) arrives as its description.
#include <span>

#include "errors/error_report.h"
#include "runtime/registry.h"

namespace rvz {

namespace {

// Answers argument i as text, or an empty string when the call passed fewer arguments or that
// argument is not a string, so a routine called with too few arguments still runs with blanks.
std::string txt(std::span<rt::Value> a, std::size_t i) {
    return i < a.size() && a[i].isString() ? a[i].str() : std::string();
}

}  // namespace

// Makes each routine callable by name through the run-time registry; routines with no result
// answer an empty value.
void registerErrorReportRoutines() {
    rt::registerRoutine("MOSTRA_E_GRAVA_ERRO", [](std::span<rt::Value> a) {
        // Only the description comes from the caller; every other field of the error keeps its
        // default-constructed value.
        rt::Error e;
        e.description = txt(a, 0);
        MOSTRA_E_GRAVA_ERRO(e, txt(a, 1), txt(a, 2), txt(a, 3), txt(a, 4), txt(a, 5));
        return rt::Value();
    });
    rt::registerRoutine("ERROS__GRAVAR_ENVIOS_P_KORVO", [](std::span<rt::Value> a) {
        // The routine's answer is passed back to the caller wrapped as a value.
        return rt::Value(ERROS__GRAVAR_ENVIOS_P_KORVO(txt(a, 0), txt(a, 1), txt(a, 2)));
    });
    rt::registerRoutine("ERROS__GRAVAR_LOGS_DE_ERROS_NO_RELAT", [](std::span<rt::Value>) {
        ERROS__GRAVAR_LOGS_DE_ERROS_NO_RELAT();
        return rt::Value();
    });
    rt::registerRoutine("ERROS__ENVIAR_DADOS_PARA_KORVO", [](std::span<rt::Value> a) {
        ERROS__ENVIAR_DADOS_PARA_KORVO(txt(a, 0));
        return rt::Value();
    });
    rt::registerRoutine("GRAVAR_ERRO_PARA_KORVO_K_VERSAO", [](std::span<rt::Value> a) {
        return rt::Value(GRAVAR_ERRO_PARA_KORVO_K_VERSAO(txt(a, 0), txt(a, 1), txt(a, 2), txt(a, 3), txt(a, 4)));
    });
}

}  // namespace rvz
