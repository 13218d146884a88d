/*
 * Carries out one run of the standard-routine runner and records it. The run first appends and
 * fills a row in the AO9 log table, then writes a per-run ".ng1" marker and the last-run marker.
 * Next it calls the start actions and the new-file check by name, and on the day's first run it
 * does the daily clean-up. Finally it stamps the end into the same row, found again by its record
 * number, and removes the run's markers and leftovers. The text of the run is kept in the global
 * V_EXECUCOES_NO_KORVO005 and grows as the run proceeds.
 */
#include "startup/standard_routine_run.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "background/daily_support.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "startup/standard_routine_cleanup.h"
#include "startup/startup_sequence.h"

namespace rvz {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "AO9";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kAcoesDoInicio = "KORVO005__OUTRAS_ACOES_DO_INICIO__ACOES";
constexpr std::string_view kArquivosNovos = "ARQ_NOVOS__LOCAL_E_SITE__TODOS_PARA_VERIFICAR";
constexpr std::string_view kAtualizadoresRestantes[] = {"KorvoAtualiza_dbf.exe", "KorvoAtualiza_bd.exe"};
constexpr std::string_view kRodapeArquivosOld = "conferindo arquivos old";
constexpr std::size_t kInicioComparado = 19;

void gravarArquivo(const std::string& nome, const std::string& conteudo) {
    (void)rt::replaceFile(nome, conteudo, 0644);
}

std::string lerArquivo(const std::string& nome) {
    std::ifstream in(nome, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void apagar(const std::string& nome) {
    std::error_code ec;
    fs::remove(nome, ec);
}

// Routines of the update subsystem, reached by name: a build without them
// (or with only their placeholder) skips the step.
void chamarSeExistir(std::string_view nome, std::vector<rt::Value> args = {}) {
    // daily::rotinaDisponivel decides whether the named routine can be called. When it answers no,
    // the step is silently skipped.
    if (daily::rotinaDisponivel(nome)) rt::callRoutine(nome, args);
}

void verificarArquivosNovos() { chamarSeExistir(kArquivosNovos, {rt::Value("N"), rt::Value("N")}); }

std::string semDoisPontos(std::string h) {
    std::erase(h, ':');
    return h;
}

}  // namespace

// Colons are stripped from the time. For user "U1" and time "10:15:30" the name is
// "korvo005_U1_<day>_101530.ng1".
std::string marcadorDaExecucao(std::string_view usuario, std::string_view dia, std::string_view hora) {
    return "korvo005_" + std::string(usuario) + "_" + std::string(dia) + "_" + semDoisPontos(std::string(hora)) +
           ".ng1";
}

bool KORVO005__EXECUCAO_KORVO005_EXE(std::string_view origem) {
    RT_ROUTINE("KORVO005__EXECUCAO_KORVO005_EXE");
    const std::string exe = rt::nameText("V_ARQUIVO_EXECUTAVEL");
    const std::string usuario = rt::nameText("VUSU");

    // The run's row in the run log.
    rt::AreaSelect volta(rt::workAreas().current());
    daily::Aberta ao9(kLog);
    const rt::Date dataInicio = rt::DATE();
    const std::string horaInicio = rt::TIME();
    std::string texto = "Inicio de Execucao -> " + rt::DTOC(dataInicio) + " - " + horaInicio + std::string(kCrLf) +
                        "Chamado de " + exe + std::string(kCrLf);
    rt::setName("V_EXECUCOES_NO_KORVO005", texto);
    std::int64_t registro = 0;
    // When the log cannot be opened or selected, registro stays 0. The run still goes on, but the
    // end of the run is not written to any row.
    if (ao9.ok() && rt::workAreas().select(kLog)) {
        rt::dbAppend();
        daily::travarAtual();
        daily::gravar("C451", rt::Value(dataInicio));
        daily::gravar("C452", rt::Value(horaInicio));
        daily::gravar("C455", rt::Value(exe));
        daily::gravar("USUARIO", rt::Value(usuario));
        daily::gravar("ORIGEM", rt::Value(std::string(origem)));
        daily::gravar("ESTACSERVI", rt::Value(rt::nameText("V_KORVO_INI_SERVIDOR_OU_ESTACAO")));
        daily::gravar("IPPCLOCAL", rt::Value(rt::nameText("V_KORVO_INI_IP_PC_LOCAL")));
        daily::gravar("NOMEPCLOCA", rt::Value(rt::nameText("V_KORVO_INI_NOME_DO_PC")));
        // The record number is taken before the lock is released, so the end-of-run update can
        // return to this exact row.
        registro = rt::recNo();
        daily::liberar();
    }

    // Marker files: this run's own and the last run's.
    const std::string dia = rt::DTOS(dataInicio);
    const std::string inicio = rt::DTOC(dataInicio) + "-" + horaInicio;
    const std::string ng1 = marcadorDaExecucao(usuario, dia, horaInicio);
    gravarArquivo(ng1, inicio);
    // The last-run marker holds the displayed start, then "===", then the sortable day with the
    // time.
    gravarArquivo(std::string(kMarcadorDaUltimaExecucao), inicio + "===" + dia + "-" + horaInicio);

    // Start actions, new executables, leftovers of the updater.
    chamarSeExistir(kAcoesDoInicio);
    verificarArquivosNovos();
    // Removal errors are ignored, so missing updater files are not a problem.
    for (std::string_view f : kAtualizadoresRestantes) apagar(std::string(f));

    // The global must be recomputed here, because the check below reads it right after.
    CONTROLES_DA_PRIMEIRA_EXECUCAO_DO_DIA_NESTE_PC();
    if (rt::nameIsYes("V_PRIMEIRA_EXECUCAO_DO_DIA")) {
        MENS(kRodapeArquivosOld);
        firstRunOfDayCleanup("", exe, rt::nameText("V_DATA_HORA_INICIO_DO_ZAZARAV"));
    }

    // New executables again, then the end of the run in its row.
    verificarArquivosNovos();
    texto += "Final de Execucao -> " + rt::DTOC(rt::DATE()) + " - " + rt::TIME() + std::string(kCrLf);
    rt::setName("V_EXECUCOES_NO_KORVO005", texto);
    // The row is updated only if it was created and the log can still be selected. The jump back
    // to registro must also land on a record that is not at end of file.
    if (registro > 0 && rt::workAreas().select(kLog) && rt::dbGoTo(registro) && !rt::isEof()) {
        daily::travarAtual();
        daily::gravar("C453", rt::Value(rt::DATE()));
        daily::gravar("C454", rt::Value(rt::TIME()));
        daily::gravar("C456", rt::Value::memo(texto));
        daily::liberar();
    }

    // This run's marker (only while it is still this run's), then the leftovers
    // of every run.
    if (lerArquivo(ng1).substr(0, kInicioComparado) == inicio.substr(0, kInicioComparado)) apagar(ng1);
    // These patterns are applied in the current directory, with no age limit.
    for (const char* padrao : {"*.ng1", "*.nga", "*.old"}) APAGAR_ARQUIVOS_K_VERSAO(padrao, "", 0);
    return true;
}

void registerStandardRoutineRunRoutines() {
    rt::registerRoutine("KORVO005__EXECUCAO_KORVO005_EXE", [](std::span<rt::Value> a) {
        // A missing or non-text origin is recorded as an empty string.
        const std::string origem = !a.empty() && a[0].isString() ? a[0].str() : std::string();
        return rt::Value(KORVO005__EXECUCAO_KORVO005_EXE(origem));
    });
}

}  // namespace rvz
