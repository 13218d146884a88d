#include "errors/errorsys.h"

#include <algorithm>
#include <cstdio>

#include "console/unattended.h"
#include "errors/environment_report.h"
#include "errors/error_dialog.h"
#include "errors/error_files.h"
#include "errors/error_legacy.h"
#include "errors/error_log_table.h"
#include "errors/error_message.h"
#include "errors/error_texts.h"
#include "runtime/clock.h"
#include "runtime/menu_alert.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "services/by_name.h"

namespace rvz {

namespace {

SaidasDoTratador& saidas() {
    static SaidasDoTratador s;
    return s;
}

// The ordered shut-down of the program, reached by name: it sits in the
// start-up layer above this one.
[[noreturn]] void encerrarPadrao(int status) { by_name::finalizar(status); }

// QOUT: each line on the next row of the console, scrolling at the bottom.
void imprimirPadrao(const std::vector<std::string>& lines) {
    rt::Screen& s = rt::screen();
    for (const std::string& line : lines) {
        int row = s.row() + 1;
        if (row > s.maxRow()) {
            rt::ScreenRegion up = s.save(1, 0, s.maxRow(), s.maxCol());
            up.top = 0;
            up.bottom = s.maxRow() - 1;
            s.restore(up);
            s.clearRect(s.maxRow(), 0, s.maxRow(), s.maxCol());
            row = s.maxRow();
        }
        s.say(row, 0, line);
        s.setPos(row, static_cast<int>(std::min<std::size_t>(line.size(), static_cast<std::size_t>(s.maxCol()))));
    }
}

// Every way out leaves the process with a non-zero status.
void encerrar() {
    if (saidas().encerrar) saidas().encerrar(1);
    else encerrarPadrao(1);
}

int profundidade() { return static_cast<int>(rt::nameNumber(kDepthGlobal)); }
void definirProfundidade(int n) { rt::setName(kDepthGlobal, n); }

std::string mensagemGuardada(int level) { return rt::nameText(nomeDaMensagemDoNivel(level)); }

void guardarMensagem(int level, std::string text) {
    const std::string name = nomeDaMensagemDoNivel(level);
    if (rt::globalExists(name)) rt::setName(name, std::move(text));
    else rt::declareGlobal(name, std::move(text));
}

// The description with the alert box's line separator.
std::string linhasDoAlerta(std::string_view descricao) {
    std::string text(descricao);
    for (char& c : text)
        if (c == '\r') c = ';';
    return text;
}

void gravarLinha(const std::string& report) { ERROR_LOG__GRAVAR_ERROR_LOG_NO_SISTEMA(report); }

}  // namespace

std::string nomeDaMensagemDoNivel(int level) {
    return std::string(errtexts::kLevelGlobalPrefix) + rt::PADL(std::to_string(level), 3, '0') +
           std::string(errtexts::kLevelGlobalSuffix);
}

SaidasDoTratador definirSaidas(SaidasDoTratador novas) {
    SaidasDoTratador velhas = saidas();
    saidas() = std::move(novas);
    return velhas;
}

int escolherOpcao(std::string_view descricao, const std::vector<std::string>& opcoes, std::string_view cores,
                  double segundos) {
    rt::Screen& s = rt::screen();
    rt::ScreenRegion tela = s.saveAll();
    s.tone(900, 10);
    int escolha = rt::alert(linhasDoAlerta(descricao), opcoes, cores, segundos);
    s.restore(tela);
    return escolha;
}

void FINALIZAR_SISTEMA_NO_ERRORSYS() { encerrar(); }

namespace {

// What sets the module's handlers apart: the one installed at start and
// the two older ones kept beside it.
struct ModoDoTratador {
    explicit ModoDoTratador(const char* nome) : rotina(nome) {}
    const char* rotina;
    // A first alert naming the handler, before anything else.
    bool alertaDeTeste = false;
    // Entered again from inside itself: says so and ends the program.
    bool pararSeRecursivo = false;
    // Colours and time of the alert and of the choice prompt (the older
    // handlers: "W+/R,W+/B" and V_TEMPO_PADRAO_ALERTA); unset = defaults.
    std::optional<std::string> cores;
    bool tempoPadrao = false;
};

bool naCadeia(const CallLevels& levels, std::string_view rotina) {
    return std::any_of(levels.begin(), levels.end(), [&](const rt::Frame& f) { return f.name && rotina == f.name; });
}

std::optional<bool> tratarErro(const rt::Error& e, std::string_view naoSair, std::string_view dentroDoBd,
                               const ModoDoTratador& modo) {
    // The call levels of the failing code, before the handler's own frame.
    const CallLevels levels = rt::callStack();
    rt::FrameGuard frame(modo.rotina, __FILE__, __LINE__);
    const bool ficar = naoSair == "S";
    const bool semOperador = noOperatorAtTerminal();
    std::optional<double> tempo;
    if (modo.tempoPadrao) tempo = rt::nameNumber("V_TEMPO_PADRAO_ALERTA");
    std::optional<std::string_view> cores;
    if (modo.cores) cores = *modo.cores;

    if (modo.alertaDeTeste && !semOperador) ALERTA(modo.rotina, cores, tempo);
    if (modo.pararSeRecursivo && naCadeia(levels, modo.rotina)) {
        if (!semOperador) ALERTA(std::string(errtexts::kInsideErrorSys) + ERROR_LOG__ERRORMESSAGE(e), cores, tempo);
        gravarArquivosDeErro(mensagemGuardada(1), mensagemDoNivel(e, levels));
        definirProfundidade(0);
        encerrar();
        return std::nullopt;
    }

    // The handler's private settings.
    rt::ScreenScope privadas;
    privadas.declare("W_DATA_ARQUIVO", rt::today());
    privadas.declare("W_HORA_ARQUIVO", rt::timeText().substr(0, 5));
    privadas.declare("W__NAO_SAIR_DO_SISTEMA_ESQUEMA__BD", std::string(naoSair));
    privadas.declare("W__ERRORSYS__GRAVAR_ARQUIVO_C_LOG", semOperador ? "S" : "N");

    // The automatic shut-down timer must not end the run under the dialogue.
    if (rt::nameIsYes("V_TIMER_DESLIGAR__ATIVADO") && rt::routineExists("TIMER_DESLIGAR__DESATIVAR"))
        rt::callRoutine("TIMER_DESLIGAR__DESATIVAR");

    const int nivel = profundidade() + 1;
    definirProfundidade(nivel);
    guardarMensagem(nivel, mensagemDoNivel(e, levels));

    // Leaves as the flag says: back to the caller, or the end of the program.
    auto devolverOuEncerrar = [&]() -> std::optional<bool> {
        definirProfundidade(0);
        if (!ficar) encerrar();
        return std::nullopt;
    };

    // Nested or suppressed: the two log files and nothing else.
    if (dentroDoBd == "S" || nivel > 1 || rt::nameText(kMayRunGlobal) == "N") {
        const std::string segundo = nivel >= 2 ? mensagemGuardada(2) : std::string();
        gravarArquivosDeErro(mensagemGuardada(1), segundo);
        return devolverOuEncerrar();
    }

    // Conditions the run-time expects its callers to handle: no
    // message, no log file, no row.  A division by zero or a lock that may
    // be tried again only leaves (back to a caller that asked to stay,
    // otherwise the end of the program, with a non-zero status).
    if (e.genCode == rt::gencode::ZeroDiv || (e.genCode == rt::gencode::Lock && e.canRetry))
        return devolverOuEncerrar();
    if ((e.genCode == rt::gencode::AppendLock && e.canDefault) ||
        (e.genCode == rt::gencode::Open && (e.osCode == 32 || e.osCode == 5) && e.canDefault)) {
        // A sharing conflict: NETERR() tells the caller, whose open or
        // append fails and is tried again (the open-with-wait loops rely on
        // it), so the operation takes its default.
        rt::workAreas().setNetErr(true);
        definirProfundidade(0);
        if (ficar) return std::nullopt;
        return false;
    }

    // Everything else: the report, the log files and the operator's choice.
    rt::Screen& tela = rt::screen();
    tela.dispEnd();
    tela.flush();

    std::vector<std::string> opcoes{std::string(errtexts::kQuit)};
    if (e.canRetry) opcoes.emplace_back(errtexts::kRetry);
    if (e.canDefault) opcoes.emplace_back(errtexts::kDefault);
    const std::string descricao = descricaoParaOperador(e);

    const std::string report = ERROR_LOG__LOG_DO_DOS(e, levels);
    const ArquivosDeErro arquivos = gravarArquivosDeErro(
        mensagemGuardada(1) + std::string(errtexts::kCrLf) + std::string(errtexts::kCrLf) + report, std::nullopt);

    // The end step: back to a caller that asked to stay, with the trace on
    // the console; otherwise the end of the program.
    auto passoFinal = [&]() -> std::optional<bool> {
        definirProfundidade(0);
        if (ficar) {
            const std::vector<std::string> lines = linhasDoConsole(e, levels);
            if (saidas().imprimir) saidas().imprimir(lines);
            else imprimirPadrao(lines);
            return std::nullopt;
        }
        encerrar();
        return std::nullopt;
    };

    if (semOperador) {
        // Nobody to ask: a line in the run's log naming the file, then the
        // end.  No row: the "_01" file holds the whole report.
        logUnattended(std::string(errtexts::kUnattendedNote) + ERROR_LOG__ERRORMESSAGE(e) +
                      std::string(errtexts::kUnattendedSeeFile) + arquivos.primeiro);
        return devolverOuEncerrar();
    }

    lembrarErroDoDialogo(ERROR_LOG__ERRORMESSAGE(e), mensagemGuardada(1));
    // The depth stays 1 while the row is written, so a failure inside it
    // arrives nested and ends in the log files.
    if (opcoes.size() == 1) {
        gravarLinha(report);
        ALERTA(linhasDoAlerta(descricao), cores, tempo);
        return passoFinal();
    }

    int escolha = escolherOpcao(descricao, opcoes, modo.cores.value_or(std::string()), tempo.value_or(0));
    if (escolha < 1 || escolha > static_cast<int>(opcoes.size())) escolha = 1;
    const std::string& opcao = opcoes[static_cast<std::size_t>(escolha - 1)];
    if (opcao == errtexts::kRetry) {
        definirProfundidade(0);
        return true;
    }
    if (opcao == errtexts::kDefault) {
        definirProfundidade(0);
        return false;
    }
    gravarLinha(report);
    return passoFinal();
}

}  // namespace

std::optional<bool> ERROR_LOG__INICIO_ERRORSYS(const rt::Error& e, std::string_view naoSair,
                                               std::string_view dentroDoBd) {
    return tratarErro(e, naoSair, dentroDoBd, ModoDoTratador("ERROR_LOG__INICIO_ERRORSYS"));
}

std::optional<bool> TESTE_SYS(const rt::Error& e, std::string_view naoSair, std::string_view dentroDoBd) {
    ModoDoTratador modo{"TESTE_SYS"};
    modo.alertaDeTeste = true;
    modo.cores = std::string(errtexts::kOlderHandlerColours);
    modo.tempoPadrao = true;
    return tratarErro(e, naoSair, dentroDoBd, modo);
}

std::optional<bool> ERRORDIALOG(const rt::Error& e, std::string_view naoSair, std::string_view dentroDoBd) {
    ModoDoTratador modo{"ERRORDIALOG"};
    modo.alertaDeTeste = true;
    modo.pararSeRecursivo = true;
    modo.cores = std::string(errtexts::kOlderHandlerColours);
    modo.tempoPadrao = true;
    return tratarErro(e, naoSair, dentroDoBd, modo);
}

void ERRORSYS() {
    registerErrorRoutines();
    rt::setErrorHandler([](rt::Error& e) -> rt::ErrorAction {
        std::optional<bool> r = ERROR_LOG__INICIO_ERRORSYS(e);
        if (!r) return rt::ErrorAction::Quit;
        return *r ? rt::ErrorAction::Retry : rt::ErrorAction::Default;
    });
}

void registerErrorRoutines() {
    rt::registerRoutine("ERRORSYS", [](std::span<rt::Value>) {
        ERRORSYS();
        return rt::Value();
    });
    rt::registerRoutine("ERROR_LOG__GRAVAR_ERROR_LOG_NO_SISTEMA", [](std::span<rt::Value> a) {
        ERROR_LOG__GRAVAR_ERROR_LOG_NO_SISTEMA(!a.empty() && a[0].isString() ? a[0].str() : std::string());
        return rt::Value();
    });
    rt::registerRoutine("GRAVAR_LOG_ERRO_K_FILES1", [](std::span<rt::Value>) {
        GRAVAR_LOG_ERRO_K_FILES1();
        return rt::Value();
    });
    rt::registerRoutine("GRAVAR_LOG_ERRO_SQL_K_FILES1", [](std::span<rt::Value>) {
        GRAVAR_LOG_ERRO_SQL_K_FILES1();
        return rt::Value();
    });
    // Routines of the module that other programs of the family reach and
    // this one keeps without callers: they answer nothing.
    for (std::string_view name : {"ERROR_LOG__CONTAR_TEMPO_P_FINALIZAR", "ERROR_LOG__LOG_DO_WINDOWS", "LOG_WIN_ERROR",
                                  "BUILDTIMER", "SCREENSAVER", "CGETINFO", "ERRORMESSAGE", "OK_TESTE_33",
                                  "OK_BUILD_TIMER", "OK_FINAL_CONTADOR", "OK_SCREEN_SAVER"})
        rt::registerRoutine(name, [](std::span<rt::Value>) { return rt::Value(); });
    rt::registerRoutine("STRVALUE", [](std::span<rt::Value>) { return rt::Value(std::string()); });
    rt::registerRoutine("DOBREAK", [](std::span<rt::Value>) {
        rt::breakOut();
        return rt::Value();
    });
    rt::registerRoutine("FECHAR_JANELA_DE_LOG_DE_ERRO", [](std::span<rt::Value>) {
        ALERTA(errtexts::kCloseWindowAlert);
        return rt::Value();
    });
    rt::registerRoutine("FINALIZAR_SISTEMA_NO_ERRORSYS", [](std::span<rt::Value>) {
        FINALIZAR_SISTEMA_NO_ERRORSYS();
        return rt::Value();
    });
    registerErrorDialogRoutines();
    registerOlderErrorRoutines();
}

}  // namespace rvz
