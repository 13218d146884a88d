/*
 * Shows the program's alert box in the cases where it is wanted. Developer notices show only when
 * their yes/no name is set and the run is attended. The error window is skipped for processes
 * running routines for the supervisor or the standard routines. The switched-off module notice
 * either lets the developer choose to run the module or raises a named error and calls the
 * shut-down routine. Registration wraps each routine by name, and any argument that is not text
 * reaches them as an empty string.
 */
#include "services/alerts_silent.h"

#include <array>
#include <string>

#include "console/messages.h"
#include "console/unattended.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "services/alerta.h"

namespace rvz {

namespace {

// Lines of the switched-off module notice.
constexpr std::string_view kDesativado[] = {
    "alerta()",
    "Este Modulo Ja Foi Desativado",
    "-----------------------------",
    "Entre em Contato com a Korvo",
};
constexpr std::string_view kDesativadoErro = "Erro.: ";
constexpr std::string_view kDesejaExecutar = "Deseja Executar este Modulo";
constexpr std::string_view kShutdown = "FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO";

// The common test of the developer notices: the switch, and nobody is
// running unattended.
void desenv(std::string_view chave, std::string_view message, bool testaRotinaPadrao) {
    // The checks run in this order: switch not yes, then unattended run, then the standard-routine
    // runner (tested only when testaRotinaPadrao is set). Each of the four callers passes true.
    if (!rt::nameIsYes(chave)) return;
    if (runIsUnattended()) return;
    if (testaRotinaPadrao && runsStandardRoutines()) return;
    ALERTA(message);
}

}  // namespace

// Builds a NoVar error with subcode 1003 that allows a default, using the caller's name as its
// operation, and answers the handler's choice. The callers in this unit ignore that answer.
rt::ErrorAction erroVariavelConstruida(const std::string& name) {
    rt::Error e;
    e.genCode = rt::gencode::NoVar;
    e.subCode = 1003;
    e.subSystem = "BASE";
    e.description = "Variable does not exist";
    e.operation = name;
    e.canDefault = true;
    return rt::raise(e);
}

void G_ERRO_WIN(std::string_view message) {
    RT_ROUTINE("G_ERRO_WIN");
    // Routine runners are tested before the unattended case, so for them the message is neither
    // shown nor logged.
    if (runsRoutinesForSupervisor() || runsStandardRoutines()) return;
    if (runIsUnattended()) {
        logUnattended(message);
        return;
    }
    rt::Screen& s = rt::screen();
    rt::ScreenRegion tela = s.saveAll();
    s.tone(900, 10);
    ALERTA(message);
    s.restore(tela);
}

void DESENV_ALERTA(std::string_view message) { desenv("W_SO_PARA_O_DESENV", message, true); }
void DESENV_AVISO(std::string_view message) { desenv("V_SOMENTE_PARA_O_DESENV", message, true); }
void DESENV_01_AVISO(std::string_view message) { desenv("V_01_SOMENTE_PARA_O_DESENV", message, true); }
void DESENV_02_AVISO(std::string_view message) { desenv("V_02_SOMENTE_PARA_O_DESENV", message, true); }

// Unlike the other developer notices, this one tests runsForLauncher rather than the
// standard-routine runner.
void DESENV_03_AVISO(std::string_view message) {
    if (!rt::nameIsYes("V_03_SOMENTE_PARA_O_DESENV")) return;
    if (runsForLauncher() || runIsUnattended()) return;
    ALERTA(message);
}

bool KORVO_DESABILITADO_AVISO_K_VERSAO(std::string_view erro, std::string_view sair, std::string_view soDesenv) {
    RT_ROUTINE("KORVO_DESABILITADO_AVISO_K_VERSAO");
    std::string aviso;
    // Each fixed line ends in ";", which ALERTA shows as a line break, and the error text comes
    // last. With erro "x" the notice has four lines and then "Erro.: x".
    for (std::string_view line : kDesativado) aviso += std::string(line) + ";";
    aviso += std::string(kDesativadoErro) + std::string(erro);
    // Only exactly "N" takes the developer path. Any other value, "n" included, shows the notice
    // and goes on to the error and shut-down.
    if (sair == "N") {
        if (soDesenv == "S" && rt::nameIsYes("V_SOMENTE_PARA_O_DESENV")) {
            ALERTA(aviso);
            return G_CONF(kDesejaExecutar);
        }
        return false;
    }
    ALERTA(aviso);
    erroVariavelConstruida(std::string(erro));
    // The shut-down routine is called only when it is registered. The result is false either way.
    if (rt::routineExists(kShutdown)) rt::callRoutine(kShutdown);
    return false;
}

// Each of these returns an empty Value.
rt::Value CONTADOR_PARA_SAIR_DA_MENSAGEM() { return {}; }
rt::Value MENS_BOTAO(std::string_view) { return {}; }
rt::Value UPDCAPTION() { return {}; }

void registerAlertsSilentRoutines() {
    // A missing argument or one that is not text becomes "".
    auto text = [](std::span<rt::Value> a, std::size_t i) {
        return i < a.size() && a[i].isString() ? a[i].str() : std::string();
    };
    auto notice = [text](void (*fn)(std::string_view)) {
        return [fn, text](std::span<rt::Value> a) {
            fn(text(a, 0));
            return rt::Value{};
        };
    };
    rt::registerRoutine("G_ERRO_WIN", notice(&G_ERRO_WIN));
    rt::registerRoutine("DESENV_ALERTA", notice(&DESENV_ALERTA));
    rt::registerRoutine("DESENV_AVISO", notice(&DESENV_AVISO));
    rt::registerRoutine("DESENV_01_AVISO", notice(&DESENV_01_AVISO));
    rt::registerRoutine("DESENV_02_AVISO", notice(&DESENV_02_AVISO));
    rt::registerRoutine("DESENV_03_AVISO", notice(&DESENV_03_AVISO));
    // An empty sair becomes "S" and an empty developer flag becomes "N". A call with only erro
    // therefore takes the shut-down path.
    rt::registerRoutine("KORVO_DESABILITADO_AVISO_K_VERSAO", [text](std::span<rt::Value> a) {
        std::string sair = text(a, 1);
        std::string so = text(a, 2);
        return rt::Value(
            KORVO_DESABILITADO_AVISO_K_VERSAO(text(a, 0), sair.empty() ? "S" : sair, so.empty() ? "N" : so));
    });
    rt::registerRoutine("CONTADOR_PARA_SAIR_DA_MENSAGEM", [](std::span<rt::Value>) { return rt::Value{}; });
    rt::registerRoutine("MENS_BOTAO", [](std::span<rt::Value>) { return rt::Value{}; });
    rt::registerRoutine("UPDCAPTION", [](std::span<rt::Value>) { return rt::Value{}; });
}

}  // namespace rvz
