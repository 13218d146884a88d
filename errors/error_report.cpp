// MOSTRA_E_GRAVA_ERRO: the notice that nothing was saved, the queued report
// or report file, and the full handler inside a transaction when the
// program's own error handler is switched on for it.
#include "errors/error_report.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "errors/errorsys.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kTrace = "trace.log";

// Process-wide hook, empty by default, so GRAVA_ERRO_K_BD drops its text until
// definirGravarErroNoBd installs one.
GravarErroNoBd& gravarNoBd() {
    static GravarErroNoBd g;
    return g;
}

void GRAVA_ERRO_K_BD(std::string_view arquivo, std::string_view texto) {
    if (gravarNoBd()) gravarNoBd()(arquivo, texto);
}

// A file that cannot be opened yields an empty string.
std::string lerArquivo(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Drops every space anywhere in the text. It is used on the line number and on the time.
std::string semBrancos(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

// The full handler in do-not-leave mode inside an SQL transaction; one
// retry through this routine with the marker "S", never a second.
void atravesDoTratador(const rt::Error& erro, std::string_view dentroDoModulo) {
    constexpr std::string_view kGlobal = "V__ERRORSYS__CHAMADO__DENTRO__ROVIVEZA";
    // Any marker other than "S" becomes "N".
    const std::string marca = dentroDoModulo == "S" ? "S" : "N";
    // The marker global is declared on first use and overwritten afterwards, so a nested call can
    // see whether it came through here.
    if (rt::globalExists(kGlobal)) rt::setName(kGlobal, rt::Value(marca));
    else rt::declareGlobal(kGlobal, rt::Value(marca));
    const bool comConexao = SR_GETCNN(0) != nullptr;
    // The handler runs inside a transaction only when a connection exists; otherwise it runs
    // without one.
    if (comConexao) SR_BEGINTRANSACTION();
    auto falha = rt::protect([&] {
        ERROR_LOG__INICIO_ERRORSYS(erro, "S", marca);
        rt::workAreas().commitAll();
        // The error is in the log files already; a log row the database
        // would not keep is not reported a second time.
        if (comConexao) (void)SR_COMMITTRANSACTION();
    });
    // A failure rolls the transaction back. The retry through MOSTRA_E_GRAVA_ERRO with "S" happens
    // only when the global is not already "S", so a failure during that retry stops here.
    if (falha) {
        if (comConexao) SR_ROLLBACKTRANSACTION();
        if (rt::nameText(kGlobal) != "S") MOSTRA_E_GRAVA_ERRO(*falha, "S");
    }
    // The transaction is ended on both the success and the failure path.
    if (comConexao) SR_ENDTRANSACTION();
}

}  // namespace

GravarErroNoBd definirGravarErroNoBd(GravarErroNoBd gravar) {
    GravarErroNoBd anterior = std::move(gravarNoBd());
    gravarNoBd() = std::move(gravar);
    return anterior;
}

std::string avisoDoErro(const rt::Error& erro) {
    // Only the last six digits of the line number are kept. Example: 1234567 gives "234567".
    std::string linha = std::to_string(erro.procLine);
    if (linha.size() > 6) linha = linha.substr(linha.size() - 6);
    std::string t;
    t += "ATENCAO NAO GRAVOU OS DADOS";
    t += kCrLf;
    t += "---------------------------";
    t += kCrLf;
    t += "Aconteceu o Erro Abaixo, e nada foi Gravado";
    t += kCrLf;
    t += kCrLf;
    t += "Descricao.: " + erro.description + " - " + erro.operation;
    t += kCrLf;
    t += "Arquivo.: " + erro.moduleName + " Funcao.: " + erro.procName + "  Linha.: " + semBrancos(linha);
    t += kCrLf;
    return t;
}

std::string arquivoDoRelatorioDeErro() {
    const std::string exe = rt::LEFT(rt::nameText("V_ARQUIVO_EXECUTAVEL"), 8);
    // Colons are removed from the time, e.g. "14:05:09" becomes "140509".
    const std::string hora = semBrancos(rt::STRTRAN(rt::TIME(), ":", ""));
    return rt::nameText("VRELAT") + exe + "_" + rt::DTOS(rt::DATE()) + "_" + hora + ".log";
}

void MOSTRA_E_GRAVA_ERRO(const rt::Error& erro, std::string_view dentroDoModulo, std::string_view modo,
                         std::string_view codigo, std::string_view subCodigo, std::string_view descricaoParaKorvo) {
    RT_ROUTINE("MOSTRA_E_GRAVA_ERRO");
    // Any mode other than "S" or "R" only shows the notice.
    const std::string m = (modo == "S" || modo == "R") ? std::string(modo) : std::string("N");
    // When the program's own handler is switched on, the whole report goes through it and nothing
    // below runs.
    if (rt::nameText("V__K_ERROR_SYS__PROPRIO__ATIVADO") == "S") {
        atravesDoTratador(erro, dentroDoModulo);
        return;
    }
    const std::string aviso = avisoDoErro(erro);
    std::error_code ec;
    // An existing trace.log is handed to the hook first, then the notice, both under the name
    // trace.log.
    if (std::filesystem::exists(kTrace, ec)) GRAVA_ERRO_K_BD(kTrace, lerArquivo(std::string(kTrace)));
    GRAVA_ERRO_K_BD(kTrace, aviso + std::string(kCrLf));

    std::string mostrar = aviso;
    // Mode "S" puts the caller's description above the notice and queues that text under codigo
    // and subCodigo.
    if (m == "S") {
        mostrar =
            std::string(descricaoParaKorvo) + std::string(kCrLf) + std::string(kCrLf) + aviso + std::string(kCrLf);
        ERROS__GRAVAR_ENVIOS_P_KORVO(codigo, subCodigo, mostrar);
    } else if (m == "R") {
        // Mode "R" heads the text with codigo instead. It creates the file's folder, then writes
        // the text to a new report file with owner-only permissions (0600).
        mostrar = std::string(codigo) + std::string(kCrLf) + std::string(kCrLf) + aviso + std::string(kCrLf);
        const std::filesystem::path arquivo = arquivoDoRelatorioDeErro();
        if (arquivo.has_parent_path()) (void)rt::makeFolders(arquivo.parent_path().string());
        (void)rt::replaceFile(arquivo.string(), mostrar, 0600);
    }
    // Every mode ends with the alert, showing the same text that was queued or written.
    ALERTA(mostrar + std::string(kCrLf));
}

}  // namespace rvz
