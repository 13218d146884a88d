// Asking a sibling executable for its build stamp: start it with
// "DATAHORA", wait for its answer file, read it.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/process.h"
#include "runtime/strfuncs.h"
#include "services/commands.h"
#include "services/files.h"
#include "update/build_stamp.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kParametroDataHora = "DATAHORA";
// Older builds did not answer the query; a database build answers from
// this version on, a DBF build from this file date on.
constexpr double kVersaoMinimaBanco = 22.0803;
// In DBF builds this is compared with the asked executable's file date, not its version.
constexpr std::string_view kDataMinimaDbf = "20220915";
constexpr auto kIntervalo = 100ms;
// How long a signalled child gets before it is killed.
constexpr auto kEsperaAoEncerrar = 1s;

bool caminhoCompleto(std::string_view exe) {
    // "/x", "\x" and "c:\x" count as full paths; "c:/x" and "bin/x" get the program folder in
    // front.
    return exe.starts_with("/") || exe.starts_with("\\") || (exe.size() >= 3 && exe.substr(1, 2) == ":\\");
}

std::string caminhoDoExecutavel(std::string_view exe, std::string_view naoAdicionarPath) {
    const std::string nome = rt::trimBlanks(exe);
    if (caminhoCompleto(nome) || naoAdicionarPath == "S") return nome;
    return MYRUN__PATH_CAMINHO_DO_ARQUIVO() + nome;
}

std::optional<std::string> lerArquivo(const std::string& nome) {
    std::ifstream in(nome, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ends a child that is still running: politely first, then for good, and
// always reaps it.
void encerrar(rt::Process& filho) {
    // A child that already ended needs no signal.
    if (filho.poll()) return;
    filho.kill(SIGTERM);
    const auto limite = std::chrono::steady_clock::now() + kEsperaAoEncerrar;
    while (std::chrono::steady_clock::now() < limite) {
        if (filho.poll()) return;
        std::this_thread::sleep_for(20ms);
    }
    // After a second of checks every 20 ms the child is killed and waited for.
    filho.kill(SIGKILL);
    filho.wait();
}

}  // namespace

bool EXECUTAVEL__COMPILACAO_DATAHORA__PODE_USAR_EXE(std::string_view W_EXE, std::string_view W_TIPO) {
    bool recente = false;
    // Any value other than "D" uses the version test: "22.0803" passes, "22.08" reads as 22.08 and
    // fails, and an empty text reads as 0 and fails.
    if (rt::nameText("V_DBF_OU_BD") != "D") {
        std::string versao = rt::nameText("V_VERSAO_COMPILACAO");
        if (versao.empty()) versao = rt::nameText("V_DEFINE_VERSAO");
        recente = std::strtod(versao.c_str(), nullptr) >= kVersaoMinimaBanco;
    } else {
        rt::Value data, hora, tamanho;
        // An executable whose date cannot be read is never asked.
        recente = ARQUIVOS__OBTER_DATA_HORA_TAMANHO(caminhoDoExecutavel(W_EXE, "N"), data, hora, tamanho) &&
                  data.isDate() && data.date() >= rt::STOD(kDataMinimaDbf);
    }
    if (!recente) return false;
    // The first eight characters of this program's name, upper case: "korvo001.exe" gives
    // "KORVO001".
    const std::string eu = rt::UPPER(rt::nameText("V_ARQUIVO_EXECUTAVEL")).substr(0, 8);
    const bool menu = eu == "KORVO001" || eu == "KORVO002" || eu == "KORVO003";
    const std::string tipo = rt::UPPER(rt::trimBlanks(W_TIPO));
    if (tipo == "D") return true;
    if (tipo == "A") return menu;
    if (tipo == "C") return menu || eu == "KORVO005" || rt::nameText("V_DE_ONDE_E_A_ORIGEM") == "C";
    return false;
}

bool EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE(std::string_view W_EXE, CarimboDeCompilacao& out,
                                                          std::string_view W_NAO_ADICIONAR_PATH,
                                                          std::string_view W_FORCAR_EXE_DATAHORA,
                                                          std::string_view W_NAO_APAGAR_ARQ_NAG,
                                                          std::chrono::milliseconds espera) {
    RT_ROUTINE("EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE");
    out = {};
    // The may-ask test always uses type "D" here.
    if (W_FORCAR_EXE_DATAHORA != "S" && !EXECUTAVEL__COMPILACAO_DATAHORA__PODE_USAR_EXE(W_EXE, "D")) return false;

    const std::string resposta = EXECUTAVEL__COMPILACAO_DATAHORA__NOME_TXT_POR_ARQUIVO(W_EXE);
    // A stale answer from an earlier run is erased so it cannot be read as this child's.
    eraseFile(resposta);

    rt::ProcessSpec spec;
    // An argument vector without a shell, so a path with spaces stays one argument.
    spec.argv = {caminhoDoExecutavel(W_EXE, W_NAO_ADICIONAR_PATH), std::string(kParametroDataHora)};
    spec.discardOutput = true;
    spec.discardErrors = true;
    int erro = 0;
    std::optional<rt::Process> filho = rt::Process::start(spec, erro);
    if (!filho) return false;

    std::optional<std::string> conteudo;
    const auto limite = std::chrono::steady_clock::now() + espera;
    for (;;) {
        // The answering side renames its file into place whole, so the first successful read gets
        // the full line.
        if ((conteudo = lerArquivo(resposta))) break;
        // A program that ended without answering will not answer later.
        if (filho->poll()) {
            // One last read catches a file written just before the child ended.
            conteudo = lerArquivo(resposta);
            break;
        }
        if (std::chrono::steady_clock::now() >= limite) break;
        std::this_thread::sleep_for(kIntervalo);
    }
    // Runs on every path after the start, so no child outlives the wait.
    encerrar(*filho);
    if (!conteudo) return false;
    // The answer is erased only after it has been read.
    if (W_NAO_APAGAR_ARQ_NAG != "S") eraseFile(resposta);

    if (EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_CAMPOS_DO_TXT(*conteudo, out)) return true;
    // On a failed parse only date and time are cleared; the other fields keep what was read.
    out.data = {};
    out.hora.clear();
    return false;
}

}  // namespace rvz
