// The screens behind the keys of the table browser: the rows of a table
// (D), its indexes (I) and its structure (E).  Each reads the table under
// the bounded wait of comEspera and ends the connection's transaction once
// it has what it shows, so no read lock outlives the screen.
#include <algorithm>
#include <cstdio>

#include "console/frames.h"
#include "console/messages.h"
#include "runtime/background.h"
#include "runtime/browse.h"
#include "runtime/error.h"
#include "runtime/getread.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqllog.h"
#include "startup/menu.h"
#include "startup/menu_texts.h"
#include "startup/table_browser.h"
#include "startup/table_browser_parts.h"

namespace rvz::navegador {

namespace {

namespace tx = menu_texts;

std::string padr(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

std::string padl(const std::string& s, std::size_t n) { return s.size() >= n ? s : std::string(n - s.size(), ' ') + s; }

std::vector<std::vector<std::string>> indicesOrdenados(const std::string& tabela) {
    const CatalogoDaConexao& cat = catalogoEmUso();
    auto rows = cat.indices ? cat.indices(tabela) : std::vector<std::vector<std::string>>{};
    encerrarLeitura();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The table's read lock, waited for as comEspera waits; false (told) when
// it was not had, `perdida` then saying whether the connection was lost.
bool reservar(const std::string& tabela, const std::string& falhou, bool& perdida) {
    perdida = false;
    const CatalogoDaConexao& cat = catalogoEmUso();
    if (!cat.reservar) return true;
    bool desistiu = false;
    const ResultadoDaAcao r = comEspera([&] { return cat.reservar(tabela); }, desistiu);
    if (r.feito()) return true;
    encerrarLeitura();
    perdida = avisarFalha(r, desistiu, falhou);
    return false;
}

// The area the rows are browsed in; closed however the screen ends, and
// the connection's transaction with it.
class AreaDosDados {
public:
    AreaDosDados() : area_(rt::workAreas().freeArea()), keep_(area_ > 0 ? area_ : rt::workAreas().current()) {}
    ~AreaDosDados() {
        if (area_ > 0) rt::workAreas().close(area_);
        encerrarLeitura();
    }
    AreaDosDados(const AreaDosDados&) = delete;
    AreaDosDados& operator=(const AreaDosDados&) = delete;
    bool ok() const { return area_ > 0; }

private:
    int area_;
    rt::AreaSelect keep_;
};

// While the operator reads the rows (and answers the questions before
// them) nothing stays locked: each wait for a key ends the transaction the
// last page was read in.
class SemTravasEntreTeclas {
public:
    SemTravasEntreTeclas() : handle_(rt::addIdleCallback([] { encerrarLeitura(true); })) {}
    ~SemTravasEntreTeclas() { rt::deleteIdleCallback(handle_); }
    SemTravasEntreTeclas(const SemTravasEntreTeclas&) = delete;
    SemTravasEntreTeclas& operator=(const SemTravasEntreTeclas&) = delete;

private:
    int handle_;
};

}  // namespace

bool mostrarDados(const std::string& tabela, const std::string& mostrada) {
    rt::Screen& s = rt::screen();
    telaDeTrabalho(tx::kTituloProcurar);
    s.say(6, 5, tx::kPosicao);
    std::vector<rt::GetField> f(1);
    f[0].row = 6;
    f[0].col = 5 + static_cast<int>(tx::kPosicao.size()) + 1;
    f[0].value = rt::Value::integer(0, 9);
    f[0].picture = "999999999";
    if (rt::readModal(f).escaped) return true;
    const std::int64_t posicao = f[0].value.toInt();

    AreaDosDados area;
    if (!area.ok()) {
        G_ERRO(std::string(tx::kNaoAbriu) + mostrada);
        return true;
    }
    bool perdida = false;
    if (!reservar(tabela, std::string(tx::kNaoAbriu) + mostrada, perdida)) return !perdida;
    const CatalogoDaConexao& cat = catalogoEmUso();
    const std::string erro = cat.abrir ? cat.abrir(tabela) : std::string(tx::kNaoAbriu) + mostrada;
    if (!erro.empty() || !rt::currentArea()) {
        encerrarLeitura();
        if (perdaAvisada(std::string(tx::kNaoAbriu) + mostrada)) return false;
        G_ERRO(erro.empty() ? std::string(tx::kNaoAbriu) + mostrada : erro);
        return true;
    }
    // Nothing the open read stays locked while the questions wait.
    encerrarLeitura(true);
    SemTravasEntreTeclas semTravas;
    // A page another session holds past kEsperaDeUmaPagina ends the browse
    // with a message, never the error dialog (whose Quit ends the program).
    const std::optional<rt::Error> falha = rt::protect([&] {
        if (posicao > 0) rt::dbGoTo(posicao);
        else if (G_CONF(tx::kNoInicio)) rt::dbGoTop();
        else if (G_CONF(tx::kNoFinal)) rt::dbGoBottom();
        else rt::dbGoTop();
        rt::browse(7, 0, 23, 79);
    });
    if (!falha) return true;
    if (perdaAvisada(std::string(tx::kNaoLeuDados) + mostrada)) return false;
    G_ERRO(std::string(tx::kNaoLeuDados) + mostrada + std::string(tx::kOlheOLog));
    return true;
}

bool mostrarIndices(const std::string& tabela) {
    const CatalogoDaConexao& cat = catalogoEmUso();
    auto rows = indicesOrdenados(tabela);
    // No rows may be a list that could not be read: never a table without
    // indexes on a connection that is gone.
    if (rows.empty() && perdaAvisada(std::string(tx::kNaoLeuIndices) + tabela)) return false;
    int primeiro = 1, atual = 1;
    for (;;) {
        std::vector<std::string> linhas;
        for (const auto& r : rows) linhas.push_back(linhaDoIndice(r));
        const std::string k = mostrarLista(8, tx::kCabecalhoIndices, tx::kTituloIndices, tx::kTotalIndices, "AT",
                                           tx::kBarraIndices, linhas, primeiro, atual, "");
        if (k == "27") return true;
        if (k != "A" || atual < 1 || atual > static_cast<int>(rows.size())) continue;
        const std::vector<std::string>& linha = rows[static_cast<std::size_t>(atual - 1)];
        const std::string indice = rt::trimBlanks(linha[0]);
        if (indice.empty()) {
            // The server's own index of a table the driver did not make.
            G_ERRO(std::string(tx::kIndiceNaoRegistrado) + (linha.size() > 1 ? linha[1] : std::string()));
            continue;
        }
        if (!G_CONF(tx::kConfirmaIndices)) continue;
        ResultadoDaAcao r;
        bool desistiu = false;
        if (cat.apagarIndice) r = comEspera([&] { return cat.apagarIndice(tabela, indice); }, desistiu);
        else r.estado = ResultadoDaAcao::Estado::Falhou;
        encerrarLeitura();
        if (r.feito()) G_ERRO(tx::kExcluiuIndices);
        else if (r.estado == ResultadoDaAcao::Estado::EmUso) avisarFalha(r, desistiu, std::string(tx::kNaoExcluiuIndices));
        else if (perdaAvisada(std::string(tx::kNaoExcluiuIndices) + " " + indice)) return false;
        else if (!r.aviso.empty()) {
            SR_MSGLOGFILE({rt::Value(std::string(tx::kNaoExcluiuIndices) + " " + indice + ": " + r.aviso)});
            G_ERRO(r.aviso);
        } else {
            if (!r.motivo.empty())
                SR_MSGLOGFILE({rt::Value(std::string(tx::kNaoExcluiuIndices) + " " + indice + ": " + r.motivo)});
            G_ERRO(tx::kNaoExcluiuIndices);
        }
        // What was dropped must not stay on the list.
        rows = indicesOrdenados(tabela);
        primeiro = 1;
        atual = std::clamp(atual, 1, std::max(1, static_cast<int>(rows.size())));
    }
}

bool mostrarEstrutura(const std::string& tabela, const std::string& mostrada) {
    const CatalogoDaConexao& cat = catalogoEmUso();
    const std::string falhou = std::string(tx::kNaoLeuEstrutura) + mostrada;
    bool perdida = false;
    if (!reservar(tabela, falhou, perdida)) return !perdida;
    const auto campos = cat.estrutura ? cat.estrutura(tabela) : std::nullopt;
    encerrarLeitura();
    if (!campos) {
        if (perdaAvisada(falhou)) return false;
        // An empty list would read as a table without columns.
        G_ERRO(falhou + std::string(tx::kOlheOLog));
        return true;
    }
    std::vector<std::string> linhas;
    for (const auto& c : *campos)
        linhas.push_back(padr("  " + padr(c.name, 14) + padr(std::string(1, c.type), 6) +
                                  padl(std::to_string(c.len), 7) + padl(std::to_string(c.dec), 10),
                              76));
    int primeiro = 1, atual = 1;
    mostrarLista(8, tx::kCabecalhoEstrutura, std::string(tx::kTituloEstrutura) + mostrada, tx::kTotalCampos, "",
                 tx::kBarraEstrutura, linhas, primeiro, atual, "");
    return true;
}

}  // namespace rvz::navegador
