// The browser and the tables other sessions hold: each action is tried
// again while another session holds the table, with a message the operator
// can leave, for kEsperaPelaTabela at most; a drop never waits in the
// server's queue (where every later reader of the table would wait behind
// it), it tries again instead.
#include <chrono>
#include <thread>

#include "console/messages.h"
#include "dbaccess/lost_connection.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "sqldriver/sqllog.h"
#include "startup/menu_texts.h"
#include "startup/table_browser_parts.h"

namespace rvz::navegador {

namespace {

namespace tx = menu_texts;
using Clock = std::chrono::steady_clock;

// Waits up to `ate` for Esc; other keys stay for what comes next.
bool escDentroDe(std::chrono::milliseconds ate) {
    const auto fim = Clock::now() + ate;
    for (;;) {
        if (rt::nextKey() == rt::key::Esc) {
            rt::inkey();
            return true;
        }
        const auto agora = Clock::now();
        if (agora >= fim) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(fim - agora, std::chrono::milliseconds(50)));
    }
}

}  // namespace

void encerrarLeitura(bool paginas) {
    const CatalogoDaConexao& cat = catalogoEmUso();
    if (cat.encerrar) cat.encerrar(paginas);
}

ResultadoDaAcao comEspera(const std::function<ResultadoDaAcao()>& tentativa, bool& desistiu) {
    desistiu = false;
    const auto limite = Clock::now() + kEsperaPelaTabela;
    rt::Screen& s = rt::screen();
    std::optional<rt::ScreenRegion> linha;
    ResultadoDaAcao r;
    for (;;) {
        r = tentativa();
        if (r.estado != ResultadoDaAcao::Estado::EmUso || Clock::now() >= limite) break;
        if (!linha) linha = s.save(24, 0, 24, 79);
        G_MENS(tx::kEsperandoTabela);
        if (escDentroDe(kIntervaloEntreTentativas)) {
            desistiu = true;
            break;
        }
    }
    if (linha) s.restore(*linha);
    return r;
}

bool perdaAvisada(const std::string& falhou) {
    const CatalogoDaConexao& cat = catalogoEmUso();
    if (!cat.conexaoPerdida || !cat.conexaoPerdida()) return false;
    avisarConexaoPrincipalPerdida(falhou);
    return true;
}

bool avisarFalha(const ResultadoDaAcao& r, bool desistiu, const std::string& falhou, bool verPerda) {
    const bool emUso = r.estado == ResultadoDaAcao::Estado::EmUso;
    if (verPerda && !emUso && !desistiu && perdaAvisada(falhou)) return true;
    const std::string porque = emUso ? std::string(tx::kTabelaEmUso) + r.motivo : r.motivo;
    SR_MSGLOGFILE({rt::Value(falhou + ": " + (desistiu ? std::string(tx::kEsperaAbandonada) : porque))});
    if (desistiu) G_ERRO(tx::kEsperaAbandonada);
    else if (emUso) G_ERRO(std::string(tx::kTabelaEmUso) + r.motivo);
    else G_ERRO(falhou + std::string(tx::kOlheOLog));
    return false;
}

bool apagarTabela(const std::string& tabela, const std::string& mostrada, bool deTodas) {
    const CatalogoDaConexao& cat = catalogoEmUso();
    if (!cat.apagarTabela) return true;
    bool desistiu = false;
    const ResultadoDaAcao r = comEspera([&] { return cat.apagarTabela(tabela); }, desistiu);
    encerrarLeitura();
    if (r.feito()) return true;
    // A partition goes with its parent: "drop all" meets it gone.
    const std::string falhou = std::string(tx::kNaoApagou) + mostrada;
    // A lost connection first: on it every table reads as gone.
    if (!desistiu && r.estado == ResultadoDaAcao::Estado::Falhou && perdaAvisada(falhou)) return false;
    if (deTodas && !desistiu && cat.existe && !cat.existe(tabela)) return true;
    avisarFalha(r, desistiu, falhou, false);
    return !desistiu;
}

}  // namespace rvz::navegador
