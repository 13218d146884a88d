/*
 * Talks FTP with the maker's site for the update code: connecting with either of two passwords,
 * finding a file's size in a listing, downloading into the current folder, and drawing transfer
 * progress. FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS drives the rest. It connects through
 * FTP_NO_SITE__CONECTAR, changes into the first entry of the initial listing and then into the
 * wanted folder, sizes the file with FTP_NO_SITE__TAMANHO_DO_ARQUIVO and downloads it. On a Linux
 * station it hands off to baixarArquivoDireto instead: one transfer with the fall-back password
 * and no screen work. The session path saves the whole screen first and restores it on every exit.
 */
#include "update/ftp_site.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "console/messages.h"
#include "runtime/error.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "services/alerta.h"
#include "services/predicates.h"
#include "update/site_settings.h"

namespace rvz {

namespace tx = ftp_texts;
namespace fs = std::filesystem;

namespace {

// The current working directory is taken as the program folder; with the error code passed in, no
// exception is thrown here.
std::string naPastaDoPrograma(std::string_view arquivo) {
    std::error_code ec;
    return (fs::current_path(ec) / std::string(arquivo)).string();
}

// Reports nothing: a missing or unreadable path is simply false.
bool existe(const std::string& caminho) {
    std::error_code ec;
    return fs::is_regular_file(caminho, ec);
}

// A failed removal is ignored through the error code.
void apagar(const std::string& caminho) {
    std::error_code ec;
    fs::remove(caminho, ec);
}

std::string entreAspas(std::string_view t) { return "\"" + std::string(t) + "\""; }

}  // namespace

rt::ftp::Endpoint enderecoFtpDoSite(std::string_view senha) {
    const SiteSettings s = siteSettings();
    return rt::ftp::Endpoint{s.hostFtp, s.usuarioFtp, std::string(senha)};
}

bool FTP_NO_SITE__CONECTAR(std::unique_ptr<rt::ftp::Session>& cliente) {
    RT_ROUTINE("FTP_NO_SITE__CONECTAR");
    // Linux stations never open an interactive session, so the caller sees a plain failure.
    if (estacaoLinux()) return false;
    const SiteSettings s = siteSettings();
    // Tries the site password first, then the fall-back one; each try gets a fresh session, and
    // only one that connected is handed to the caller.
    for (const std::string& senha : {s.senhaFtp, s.senhaReserva}) {
        auto tentativa = std::make_unique<rt::ftp::Session>(enderecoFtpDoSite(senha));
        if (tentativa->connect()) {
            cliente = std::move(tentativa);
            return true;
        }
    }
    cliente.reset();
    // Only the final failure is reported, and not at all when ESTE_EXECUTAVEL_E_KORVO005 holds.
    if (!ESTE_EXECUTAVEL_E_KORVO005()) G_ERRO(std::string(tx::kNaoConectou) + s.hostFtp);
    return false;
}

std::int64_t FTP_NO_SITE__TAMANHO_DO_ARQUIVO(rt::ftp::Session& cliente, std::string_view arquivo,
                                             std::string& nomeBaixado, bool& achou) {
    RT_ROUTINE("FTP_NO_SITE__TAMANHO_DO_ARQUIVO");
    achou = false;
    const auto nomes = cliente.list();
    if (!nomes) return 0;
    const std::string procurado = rt::UPPER(rt::ALLTRIM(arquivo));
    for (const std::string& nome : *nomes) {
        // Names compare case-insensitively against the trimmed request; the first listed match
        // wins, and its size falls back to 0 when the server gives none.
        if (rt::UPPER(nome) != procurado) continue;
        achou = true;
        nomeBaixado = nome;
        return cliente.size(nome).value_or(0);
    }
    return 0;
}

bool FTPPROGRESS(std::int64_t enviados, std::int64_t total, std::string_view arquivo) {
    rt::Screen& s = rt::screen();
    const int linha = s.row(), coluna = s.col();
    const rt::Attr cor = s.color().standard();
    const int largura = s.cols();
    int cheias = 0;
    if (total > 0) {
        // Example: maxCol 79 with 40 of 80 bytes sent gives floor(39.5) = 39 shade cells, clamped
        // to 0..cols; a zero total leaves the bar empty.
        const double parte =
            static_cast<double>(s.maxCol()) * static_cast<double>(enviados) / static_cast<double>(total);
        cheias = std::clamp(static_cast<int>(std::floor(parte)), 0, largura);
    }
    // Drawing between dispBegin and dispEnd shows the name line and the bar together; the cursor
    // is put back afterwards.
    s.dispBegin();
    s.say(s.maxRow() - 1, 0, rt::PADR(arquivo, largura));
    s.fill(s.maxRow(), 0, largura, ' ', cor);
    s.fill(s.maxRow(), 0, cheias, rt::GShade, cor);
    s.dispEnd();
    s.setPos(linha, coluna);
    return true;
}

bool FTPPROGRESS_VE() { return true; }
bool FTP_NAO_PROGRESS() { return true; }

bool baixarArquivoDireto(std::string_view arquivo, std::string_view diretorio) {
    std::string pasta(rt::ALLTRIM(diretorio));
    if (rt::UPPER(pasta.substr(0, std::min<std::size_t>(4, pasta.size()))) == "WWW/") pasta.erase(0, 4);
    if (pasta.empty() || pasta.back() != '/') pasta += '/';
    const std::string nome(rt::ALLTRIM(arquivo));
    const std::string local = naPastaDoPrograma(nome);
    // The old local copy goes first, so the existence check after the transfer only sees a file
    // this download wrote.
    apagar(local);
    rt::ftp::Session sessao(enderecoFtpDoSite(siteSettings().senhaReserva));
    return sessao.download("www/" + pasta + nome, local) && existe(local);
}

bool FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS(std::string_view arquivo, std::string_view W_SILENCIO,
                                       std::string_view diretorio) {
    RT_ROUTINE("FTP_NO_SITE__DOWNLOAD_DE_ARQUIVOS");
    // An empty folder argument means the configured site folder.
    const std::string pasta = diretorio.empty() ? siteSettings().diretorio : std::string(diretorio);
    if (estacaoLinux()) return baixarArquivoDireto(arquivo, pasta);

    // Quiet either on request or when ESTE_EXECUTAVEL_E_KORVO005 holds; quiet suppresses the error
    // lambda, the server replies and the final alert.
    const bool calado = W_SILENCIO == "S" || ESTE_EXECUTAVEL_E_KORVO005();
    auto erro = [&](const std::string& m) {
        if (!calado) G_ERRO(m);
    };
    rt::Screen& tela = rt::screen();
    const rt::ScreenRegion salva = tela.saveAll();
    // Every return goes through terminar, so the saved screen is always put back.
    auto terminar = [&](bool r) {
        tela.restore(salva);
        return r;
    };

    std::unique_ptr<rt::ftp::Session> cliente;
    if (!FTP_NO_SITE__CONECTAR(cliente)) return terminar(false);
    const auto inicio = cliente->list();
    if (!inicio || inicio->empty()) return terminar(false);
    // The first name of the initial listing is taken as the root folder to enter before the
    // configured folder.
    const std::string raiz = inicio->front();
    if (!cliente->cwd(raiz)) {
        erro(std::string(tx::kNaoCwd) + raiz + std::string(tx::kFechaComando));
        return terminar(false);
    }
    if (!calado) G_MENS(cliente->reply());
    if (!cliente->cwd(rt::ALLTRIM(pasta))) return terminar(false);

    std::string nome;
    bool achou = false;
    const std::int64_t tamanho = FTP_NO_SITE__TAMANHO_DO_ARQUIVO(*cliente, arquivo, nome, achou);
    // A size of 0 counts as absent, so an empty file on the server is not downloaded either.
    if (tamanho == 0 || nome.empty()) return terminar(false);

    const std::string local = naPastaDoPrograma(nome);
    apagar(local);
    // Downloads report through the callback that shows nothing.
    if (!cliente->download(nome, local, [](std::int64_t, std::int64_t) { FTPPROGRESS_VE(); })) {
        erro(std::string(tx::kNaoDownload) + nome + std::string(tx::kFechaComando));
        return terminar(false);
    }
    if (!calado) G_MENS(cliente->reply());
    // A reported success still needs the file on disk before true is returned.
    if (!existe(local)) {
        if (!calado) ALERTA(std::string(tx::kNaoBaixou) + entreAspas(nome));
        return terminar(false);
    }
    return terminar(true);
}

}  // namespace rvz
