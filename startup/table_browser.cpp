#include "startup/table_browser.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "console/frames.h"
#include "console/messages.h"
#include "console/picker.h"
#include "runtime/error.h"
#include "runtime/getread.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"
#include "services/alerta.h"
#include "startup/menu.h"
#include "startup/menu_texts.h"
#include "startup/table_browser_parts.h"

namespace rvz {

namespace {

namespace tx = menu_texts;

std::string padr(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// Lines run from column 2 to the column before the right frame.
constexpr std::size_t kLargura = 76;

// Control tables of the driver: dropping them under a live connection
// breaks it (locks, index registry, version ladder).
bool tabelaDeControle(const std::string& nome) { return nome.rfind("SR", 0) == 0; }

}  // namespace

std::string linhaDaTabela(const std::string& nome) {
    // Names longer than the column show whole: cut, the driver's own
    // tables (SR_MGMNTCONSTRAINTS, SR_MGMNTCONSTRSRCCOLS ...) look alike.
    return padr(std::string(32, ' ') + padr(nome, std::max<std::size_t>(15, nome.size())) + std::string(36, ' '),
                kLargura);
}

std::string linhaDoIndice(const std::vector<std::string>& l) {
    auto col = [&](std::size_t i) { return i < l.size() ? l[i] : std::string(); };
    std::string chave = col(2).substr(0, 44);
    return padr("  " + padr(col(0), 12) + " " + padr(col(1), 15) + " " + chave + " ", kLargura);
}

std::string textoProcurado(const std::string& digitado) {
    std::string t = rt::trimBlanks(digitado);
    for (char& c : t) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == '.') c = '_';
    }
    return t;
}

namespace navegador {

std::string mostrarLista(int topo, std::string_view cabecalho, std::string_view titulo, std::string_view total,
                         std::string_view teclas, std::string_view barra, const std::vector<std::string>& linhas,
                         int& primeiro, int& atual, std::string_view teclasSemItens) {
    G_MOLDUR(topo, 0, 23, 79, cabecalho, titulo);
    rt::screen().say(23, 25, std::string(total) + std::to_string(linhas.size()) + " >");

    rt::ScreenScope escopo;
    rt::Array nomes(linhas.size());
    escopo.declare("WARRAY", rt::Value::array(std::move(nomes)));
    rt::Value linha(rt::makeBlock([&linhas](std::span<const rt::Value> a) -> rt::Value {
        std::int64_t i = a.empty() ? 0 : a[0].toInt();
        if (i < 1 || i > static_cast<std::int64_t>(linhas.size())) return rt::Value(std::string());
        return rt::Value(linhas[static_cast<std::size_t>(i - 1)]);
    }));
    if (!linhas.empty()) atual = std::clamp(atual, 1, static_cast<int>(linhas.size()));
    std::optional<std::string_view> semItens;
    if (linhas.empty()) semItens = teclasSemItens;
    return G_DARRAY(topo, 0, 23, 79, teclas, barra, linha, primeiro, atual, semItens);
}

void procurarTabela(const std::vector<std::string>& tabelas, int& primeiro, int& atual) {
    rt::Screen& s = rt::screen();
    std::string valor(tx::kMascara);
    for (;;) {
        telaDeTrabalho(tx::kTituloProcurar);
        s.say(6, 5, tx::kArquivos);
        std::vector<rt::GetField> f(1);
        f[0].row = 6;
        f[0].col = 5 + static_cast<int>(tx::kArquivos.size()) + 1;
        f[0].value = valor;
        f[0].valid = [](rt::GetField& g) { return !rt::trimBlanks(g.value.str()).empty(); };
        rt::ReadResult r = rt::readModal(f);
        if (r.escaped) return;
        valor = f[0].value.str();
        const std::string procurado = textoProcurado(valor);
        if (procurado.empty()) continue;
        // Not exact: an entry matches when it begins with the text.
        auto it = std::find_if(tabelas.begin(), tabelas.end(),
                               [&](const std::string& t) { return t.rfind(procurado, 0) == 0; });
        if (it == tabelas.end()) {
            ALERTA(std::string(tx::kNaoAchou) + "\"" + procurado + "\"");
            continue;
        }
        atual = primeiro = static_cast<int>(it - tabelas.begin()) + 1;
        return;
    }
}

}  // namespace navegador

void ARQUIVOS_DA_CONEXAO_ATIVA() {
    RT_ROUTINE("ARQUIVOS_DA_CONEXAO_ATIVA");
    rt::Screen& s = rt::screen();
    const rt::ScreenRegion tela = s.saveAll();
    // Dates show with a two-digit year while the list is open.
    const bool seculo = rt::settings().century;
    rt::settings().century = false;

    const CatalogoDaConexao& cat = catalogoEmUso();
    // Each table as the server names it (what every action is given), and
    // upper-cased as the list shows it and the find looks it up.
    struct Tabela {
        std::string mostrada;
        std::string real;
        bool operator<(const Tabela& o) const { return std::tie(mostrada, real) < std::tie(o.mostrada, o.real); }
    };
    std::vector<Tabela> lista;
    for (std::string& t : cat.tabelas ? cat.tabelas() : std::vector<std::string>{})
        lista.push_back({rt::UPPER(t), std::move(t)});
    // The servers list tables in orders of their own (MariaDB in none at
    // all): the operator sees them by name, the same on both.
    std::sort(lista.begin(), lista.end());
    G_MENS(tx::kEspere);
    std::vector<std::string> tabelas;
    std::vector<std::string> linhas;
    for (const auto& t : lista) {
        tabelas.push_back(t.mostrada);
        linhas.push_back(linhaDaTabela(t.mostrada));
    }

    int primeiro = 1, atual = 1;
    for (bool sair = false; !sair;) {
        // In an empty list only finding (and Esc) means anything.
        const std::string k =
            navegador::mostrarLista(4, tx::kCabecalhoArquivos, tx::kTituloArquivos, tx::kTotalArquivos,
                                    tx::kTeclasArquivos, tx::kBarraArquivos, linhas, primeiro, atual, "P");
        if (k == "27") break;
        const bool temAtual = atual >= 1 && atual <= static_cast<int>(lista.size());
        const Tabela atualTabela = temAtual ? lista[static_cast<std::size_t>(atual - 1)] : Tabela{};
        const std::string& nome = atualTabela.mostrada;
        const std::string& real = atualTabela.real;
        // A drop the server refused is told, never passed over.
        auto apagar = [&](const Tabela& t) {
            if (cat.apagarTabela && !cat.apagarTabela(t.real))
                G_ERRO(std::string(tx::kNaoApagou) + t.mostrada + std::string(tx::kOlheOLog));
        };
        if (k == "P") {
            navegador::procurarTabela(tabelas, primeiro, atual);
        } else if (!temAtual) {
            continue;
        } else if (k == "A") {
            if (G_CONF(std::string(tx::kConfirmaTabela) + nome)) {
                apagar(atualTabela);
                sair = true;
            }
        } else if (k == "T") {
            if (G_CONF(tx::kConfirmaTodas)) {
                for (const auto& t : lista) {
                    if (tabelaDeControle(t.mostrada)) continue;
                    G_MENS(std::string(tx::kApagando) + t.mostrada);
                    apagar(t);
                }
                sair = true;
            }
        } else if (k == "D") {
            navegador::mostrarDados(real, nome);
        } else if (k == "I") {
            navegador::mostrarIndices(real);
        } else if (k == "E") {
            navegador::mostrarEstrutura(real, nome);
        }
    }

    rt::settings().century = seculo;
    s.restore(tela);
}

}  // namespace rvz
