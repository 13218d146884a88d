/*
 * Keeps one per-process record of the error last brought to the operator, which the handler fills
 * through `lembrarErroDoDialogo`. The Retry, Default and Quit routines store a result, close the
 * dialogue and set the handler's depth back to 0. Quit then ends the program unless the stay flag
 * is "S". `ERROR_LOG__BOTAO_VER_ERRO` writes the recorded error, with passwords masked, to the
 * first free numbered file and then returns or ends as Quit does. `registerErrorDialogRoutines`
 * makes all four callable by name.
 */
#include "errors/error_dialog.h"

#include <filesystem>

#include "errors/error_texts.h"
#include "errors/errorsys.h"
#include "errors/secret_mask.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace {

namespace fs = std::filesystem;

// When all 99999 names exist, `arquivoLivre` answers "" and nothing is written.
constexpr int kMaxSequence = 99999;

// Splits on LF and drops one trailing CR, so LF and CR-LF text split alike. "a\r\n\r\nb" gives
// "a", "", "b"; empty text gives no lines, and a final newline adds no empty line.
std::vector<std::string> linhasDe(std::string_view texto) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < texto.size()) {
        std::size_t end = texto.find('\n', start);
        if (end == std::string_view::npos) end = texto.size();
        std::string linha(texto.substr(start, end - start));
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        out.push_back(std::move(linha));
        start = end + 1;
    }
    return out;
}

// Closes the dialogue with a result and sets the depth back, as the
// handler does on its ways out.
void fechar(std::optional<bool> resultado) {
    DialogoDeErro& d = dialogoDeErro();
    d.resultado = resultado;
    d.aberto = false;
    rt::setName(kDepthGlobal, 0);
}

// Back to the caller when the handler was asked to stay, else the end.
void voltarOuEncerrar() {
    // Only the exact text "S" keeps the program running.
    if (rt::nameText("W__NAO_SAIR_DO_SISTEMA_ESQUEMA__BD") != "S") FINALIZAR_SISTEMA_NO_ERRORSYS();
}

// The first free name VTMP + user code + five digits + ".kor".
std::string arquivoLivre() {
    // With VTMP "/tmp/" and VUSU " 12 ", the first name is "/tmp/12" + "00001" + the extension.
    const std::string base = rt::nameText("VTMP") + rt::trimBlanks(rt::nameText("VUSU"));
    std::error_code ec;
    for (int n = 1; n <= kMaxSequence; ++n) {
        const std::string nome = base + rt::PADL(std::to_string(n), 5, '0') + std::string(errtexts::kSeeErrorExt);
        // With the error-code form, a path that cannot be checked counts as absent, so it is taken
        // as free.
        if (!fs::exists(nome, ec)) return nome;
    }
    return {};
}

}  // namespace

DialogoDeErro& dialogoDeErro() {
    static DialogoDeErro d;
    return d;
}

void lembrarErroDoDialogo(std::string titulo, std::string_view mensagem) {
    DialogoDeErro& d = dialogoDeErro();
    d.aberto = true;
    d.titulo = std::move(titulo);
    d.linhas = linhasDe(mensagem);
    // The result is cleared so an answer given to a previous error is not read as this one's.
    d.resultado.reset();
}

rt::Value ERROR_LOG__BOTAO_RETRY() {
    fechar(true);
    return rt::Value(true);
}

rt::Value ERROR_LOG__BOTAO_DEFAULT() {
    fechar(false);
    return rt::Value(false);
}

rt::Value ERROR_LOG__BOTAO_QUIT() {
    fechar(std::nullopt);
    voltarOuEncerrar();
    return {};
}

std::string ERROR_LOG__BOTAO_VER_ERRO() {
    RT_ROUTINE("ERROR_LOG__BOTAO_VER_ERRO");
    const DialogoDeErro& d = dialogoDeErro();
    // The text is the title, then the level-2 message stored under the name
    // `nomeDaMensagemDoNivel(2)`, then the recorded lines, each ended by CR-LF.
    std::string texto =
        d.titulo + std::string(errtexts::kCrLf) + rt::nameText(nomeDaMensagemDoNivel(2)) + std::string(errtexts::kCrLf);
    for (const std::string& linha : d.linhas) texto += linha + std::string(errtexts::kCrLf);

    std::string nome = arquivoLivre();
    if (!nome.empty()) {
        std::error_code ec;
        const fs::path pasta = fs::path(nome).parent_path();
        // A failed folder creation is ignored here; the write then fails and the answer becomes
        // "".
        if (!pasta.empty()) fs::create_directories(pasta, ec);
        if (!rt::replaceFile(nome, mascararSenhas(texto), 0600).ok()) nome.clear();
    }
    // The depth is reset even when the write fails. Unlike the other buttons, this one leaves
    // `aberto` and `resultado` as they were.
    rt::setName(kDepthGlobal, 0);
    voltarOuEncerrar();
    return nome;
}

void registerErrorDialogRoutines() {
    // The registered routines ignore their arguments.
    rt::registerRoutine("ERROR_LOG__BOTAO_RETRY", [](std::span<rt::Value>) { return ERROR_LOG__BOTAO_RETRY(); });
    rt::registerRoutine("ERROR_LOG__BOTAO_DEFAULT", [](std::span<rt::Value>) { return ERROR_LOG__BOTAO_DEFAULT(); });
    rt::registerRoutine("ERROR_LOG__BOTAO_QUIT", [](std::span<rt::Value>) { return ERROR_LOG__BOTAO_QUIT(); });
    rt::registerRoutine("ERROR_LOG__BOTAO_VER_ERRO",
                        [](std::span<rt::Value>) { return rt::Value(ERROR_LOG__BOTAO_VER_ERRO()); });
}

}  // namespace rvz
