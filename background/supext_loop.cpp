// The supervisor's life: the role a process takes at start, the main loop
// of the supervisor process, the in-process variant on a background task,
// and the cycle both run.
#include <unistd.h>

#include <cctype>
#include <vector>

#include "background/gate.h"
#include "background/routine_request.h"
#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/workarea.h"

namespace rvz {

namespace {

using namespace supext;

// Pause between two cycles of the supervisor process's main loop, passed to sleepMs.
constexpr std::int64_t kPausaDoCiclo = 1000;
// Interval given to the background task that runs the cycle inside an ordinary program.
constexpr std::int64_t kIntervaloEmProcesso = 5000;
// Screen row where the supervisor loop shows its trace line with the current time.
constexpr int kLinhaDoRastro = 20;
// Request queued for the supervisor when a standard-routine runner takes over; the executable's
// name is appended to it before sending.
constexpr std::string_view kPedidoDoExecutor = "EXECUTAR0004NSN000060G0000600001N5_____";

// Ends the program through the ordered shut-down (status for unattended
// callers: non-zero when the run failed).
[[noreturn]] void encerrar(int status) {
    // Only a non-zero status is set here, so a zero leaves any status set earlier in place.
    if (status != 0) rt::setExitStatus(status);
    // The shut-down routine runs only when it is registered; rt::quit ends the program either way.
    if (rt::routineExists("FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO"))
        rt::callRoutine("FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO");
    rt::quit(status);
}

// Origin letters used by this file: "X" supervisor, "5" standard-routine runner, "C" routine
// child, "E" any other program. Does nothing when the listening routine is not registered.
void iniciarEscuta(std::string_view origem) {
    if (!rt::routineExists("SOCKET_ESPERAR_INICIO")) return;
    std::vector<rt::Value> args{rt::Value(origem)};
    rt::callRoutine("SOCKET_ESPERAR_INICIO", args);
}

void marcarAtivacao() {
    // Must run before SUPEXT_TRAVAS_DE_INICIO: the marker's INICIO field is written from the
    // activation stamp set here.
    rt::setName("V__BACKGROUND_EXTERNO__PID", rt::Value(static_cast<long long>(::getpid())));
    rt::setName("V__BACKGROUND_EXTERNO__ATIVACAO", carimbo());
}

std::string executavel8() {
    // First eight characters, upper-cased, for comparing with names such as KORVO001; a shorter
    // name stays shorter and an empty one gives an empty result.
    std::string exe = rt::nameText("V_ARQUIVO_EXECUTAVEL").substr(0, 8);
    for (char& c : exe) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return exe;
}

void cicloDaTarefa() {
    // A cycle that reports supervision as ended ends the whole process with status 0, not only
    // this task.
    if (!SUPEXT_CICLO()) encerrar(0);
}

}  // namespace

bool SUPEXT_CICLO() {
    RT_ROUTINE("SUPEXT_CICLO");
    // When background work must not run the cycle is skipped but reported as going on, so callers
    // keep looping.
    if (BACKGROUND_NAO_RODAR()) return true;
    // Any value but "S" ends supervision: the marker is deleted and false makes every caller in
    // this file end the process.
    if (rt::nameText("V__BACKGROUND_EXTERNO__ATIVO") != "S") {
        SUPEXT_MARCADOR_APAGAR();
        return false;
    }
    // The active mark is written both before and after the checks, which may take a while.
    SUPEXT_AU90_GRAVAR_ESTA_ATIVO();
    SUPEXT_ATIVAS_CHECAR();
    SUPEXT_DEOUTROS_CHECAR();
    SUPEXT_DEOUTROS_EXECUTAR();
    SUPEXT_AU90_GRAVAR_ESTA_ATIVO();
    return true;
}

bool SUPEXT_TRAVAS_DE_INICIO() {
    RT_ROUTINE("SUPEXT_TRAVAS_DE_INICIO");
    // The marker comes first; when the AU90 start row cannot be written the marker is deleted so
    // no process reads a live supervisor from it.
    if (!SUPEXT_MARCADOR_CRIAR()) return false;
    if (!SUPEXT_AU90_GRAVAR_INICIO_ATIVO()) {
        SUPEXT_MARCADOR_APAGAR();
        return false;
    }
    return true;
}

void BACKGROUND__SUPERVISOR__EXTERNO() {
    RT_ROUTINE("BACKGROUND__SUPERVISOR__EXTERNO");
    if (BACKGROUND_NAO_RODAR()) return;
    // The process's own pid (not a placeholder): the run rows and the
    // supervisor's row name the process that really holds them.
    marcarAtivacao();
    // A process that cannot take the start locks ends with status 1.
    if (!SUPEXT_TRAVAS_DE_INICIO()) encerrar(1);
    rt::setName("V__BACKGROUND_EXTERNO__ATIVO", "S");
    SUPEXT_CARREGAR_LISTAS();
    // Never returns: the loop is left only through encerrar.
    for (;;) {
        rt::screen().say(kLinhaDoRastro, 0, "supext " + agora());
        if (!SUPEXT_CICLO()) encerrar(0);
        rt::clock().sleepMs(kPausaDoCiclo);
    }
}

bool SUPEXT_ATIVAR_EXECUCAO(rt::Value& task, rt::Value& idle) {
    RT_ROUTINE("SUPEXT_ATIVAR_EXECUCAO");
    // Both outputs are reset first, so every early false return leaves them 0.
    task = rt::Value(0);
    idle = rt::Value(0);
    if (BACKGROUND_NAO_RODAR()) return false;
    std::string check;
    std::string mode = rt::nameText("V__BACKGROUND_EXTERNO__TIPOPODEUSAR");
    // An empty usage mode counts as "S".
    if (mode.empty()) mode = "S";
    if (!SUPEXT_PODE_ATIVAR(mode, check)) return false;
    marcarAtivacao();
    rt::setName("V__BACKGROUND_EXTERNO__ATIVO", "S");
    // This path creates no marker file, and the AU90 start write's result does not stop the
    // activation.
    SUPEXT_AU90_GRAVAR_INICIO_ATIVO();
    SUPEXT_CARREGAR_LISTAS();
    // The handle is kept in a name so SUPEXT_FINALIZAR_EXECUCAO can remove the task; activation
    // counts as done only for a handle above zero.
    const int handle = rt::addBackgroundTask(cicloDaTarefa, kIntervaloEmProcesso);
    rt::setName("V__BACKGROUND_EXTERNO__TASK", rt::Value(handle));
    task = rt::Value(handle);
    return handle > 0;
}

void SUPEXT_FINALIZAR_EXECUCAO() {
    const int handle = static_cast<int>(rt::nameNumber("V__BACKGROUND_EXTERNO__TASK"));
    if (handle > 0) rt::deleteBackgroundTask(handle);
    // Resetting the handle to 0 keeps a second call from deleting the task again; ATIVO "N" makes
    // any later cycle return false.
    rt::setName("V__BACKGROUND_EXTERNO__TASK", rt::Value(0));
    rt::setName("V__BACKGROUND_EXTERNO__ATIVO", "N");
    SUPEXT_MARCADOR_APAGAR();
}

bool SUPEXT_CHAMADO_DA_ROTINA_EXTERNA(std::string_view startParameter) {
    RT_ROUTINE("SUPEXT_CHAMADO_DA_ROTINA_EXTERNA");
    const std::string param(startParameter);
    bool doExecutor = false;
    // A standard-routine runner takes over when no supervisor is alive.
    if (rt::nameIsYes("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005") && !SUPEXT_ESTA_ATIVADO()) {
        std::string check;
        // The runner becomes the supervisor only when allowed under mode "5"; its flags switch so
        // the supervisor branch below is taken.
        if (SUPEXT_PODE_ATIVAR("5", check)) {
            rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "S");
            rt::setName("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "N");
            rt::setName("V__BACKGROUND_EXTERNO__TIPOPODEUSAR", "5");
            doExecutor = true;
        }
    }
    // The supervisor.
    if (rt::nameIsYes("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO")) {
        rt::setName("V__SUPEXT_PODE_ATIVAR_E_USAR", "S");
        iniciarEscuta("X");
        // The request is queued before entering the supervisor loop, because
        // BACKGROUND__SUPERVISOR__EXTERNO never returns.
        if (doExecutor)
            SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(std::string(kPedidoDoExecutor) +
                                                      rt::nameText("V_ARQUIVO_EXECUTAVEL"));
        BACKGROUND__SUPERVISOR__EXTERNO();
        return true;
    }
    // The standard-routine runner.
    if (rt::nameIsYes("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005")) {
        iniciarEscuta("5");
        bool ok = true;
        if (rt::routineExists("Korvo005__Execucao_korvo005_exe")) {
            std::vector<rt::Value> args{rt::Value("X"), rt::Value("5")};
            const rt::Value r = rt::callRoutine("Korvo005__Execucao_korvo005_exe", args);
            // A routine returning anything but a logical counts as success; only a logical false
            // gives status 1.
            ok = !r.isLogical() || r.logical();
        }
        encerrar(ok ? 0 : 1);
    }
    // A process started to run one routine.
    if (rt::nameIsYes("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001")) {
        const bool zazarav = rt::nameIsYes("V_EXECUTANDO_ROTINA_EXTERNA_DO_ZAZARAV");
        const bool kConfig = rt::nameIsYes("V_EXECUTANDO_ROTINA_EXTERNA_DO_K_CONFIG");
        if (!zazarav && !kConfig) encerrar(0);
        // The kind is the parameter's eighth character; a parameter shorter than eight gives an
        // empty kind, which only the K_CONFIG flag can get past.
        const std::string kind = param.size() >= 8 ? param.substr(7, 1) : std::string();
        if (kind == "N" || kConfig) {
            const std::string exe8 = executavel8();
            // Only these three executables may run a routine's module; any other ends with status
            // 0.
            if (exe8 != "KORVO001" && exe8 != "KORVO002" && exe8 != "KORVO003") encerrar(0);
            if (!param.starts_with(kPalavraExecuta)) encerrar(0);
            iniciarEscuta("C");
            encerrar(SUPEXT_EXECUTA_MODULO_DA_ROTINA(param) ? 0 : 1);
        }
        // A ZAZARAV run whose kind is not "N" returns false and the program carries on.
        return false;
    }
    // Any other program of the suite listens for requests.
    const std::string exe8 = executavel8();
    // These three programs do not listen for requests.
    if (exe8 == "KORVOATU" || exe8 == "BOSCADEL" || exe8 == "ROVIVEZA") return false;
    iniciarEscuta("E");
    return true;
}

}  // namespace rvz
