#include "startup/table_browser.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

#include "console/frames.h"
#include "console/messages.h"
#include "console/picker.h"
#include "console/texts.h"
#include "runtime/error.h"
#include "runtime/getread.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/settings.h"
#include "runtime/strfuncs.h"
#include "services/alerta.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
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
// Where the name column starts, under the heading "Arquivo".
constexpr std::size_t kColunaDoNome = 32;
// The status row the questions are asked on.
constexpr std::size_t kLarguraDaLinha = 80;

// Control tables of the driver: dropping them under a live connection
// breaks it (locks, index registry, version ladder).
bool tabelaDeControle(const std::string& nome) { return nome.rfind("SR", 0) == 0; }

unsigned char maiuscula(unsigned char c) {
    if (c < 0x80) return static_cast<unsigned char>(std::toupper(c));
    // Latin-1 (and the Windows code page over it): à..þ but ÷ are one row
    // below their capitals.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    return c;
}

// A list that could not be read: a lost connection is said as lost (the
// menu then no longer shows it as the connection in use).
void listaNaoLida() {
    if (navegador::perdaAvisada(std::string(tx::kNaoLeuLista))) return;
    G_ERRO(std::string(tx::kNaoLeuLista) + std::string(tx::kOlheOLog));
}

}  // namespace

std::string maiusculas(std::string_view texto) {
    std::string out(texto);
    for (char& c : out) c = static_cast<char>(maiuscula(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string> nomesMostrados(const std::vector<std::string>& reais) {
    std::map<std::string, int> vezes;
    for (const std::string& r : reais) ++vezes[maiusculas(r)];
    std::vector<std::string> out;
    for (const std::string& r : reais) {
        const std::string m = maiusculas(r);
        if (!r.empty() && (r.front() == ' ' || r.back() == ' ')) out.push_back("\"" + r + "\"");
        else out.push_back(vezes[m] > 1 ? r : m);
    }
    return out;
}

std::string linhaDaTabela(const std::string& nome) {
    // A name longer than its column starts further left and shows whole:
    // cut, two long names that differ only at the end would look alike.
    const std::size_t coluna = nome.size() + kColunaDoNome > kLargura
                                   ? (nome.size() >= kLargura ? 0 : kLargura - nome.size())
                                   : kColunaDoNome;
    return padr(std::string(coluna, ' ') + padr(nome, std::max<std::size_t>(15, nome.size())), kLargura);
}

std::string linhaDoIndice(const std::vector<std::string>& l) {
    auto col = [&](std::size_t i) { return i < l.size() ? l[i] : std::string(); };
    std::string chave = col(2).substr(0, 44);
    return padr("  " + padr(col(0), 12) + " " + padr(col(1), 15) + " " + chave + " ", kLargura);
}

std::string textoProcurado(const std::string& digitado) {
    std::string t = maiusculas(rt::trimBlanks(digitado));
    std::replace(t.begin(), t.end(), '.', '_');
    return t;
}

std::string perguntaDeExclusao(const std::string& nome) {
    std::string pergunta = std::string(tx::kConfirmaTabela) + nome;
    // G_CONF adds its " ? (S/N)".
    if (pergunta.size() + texts::kConfSuffix.size() > kLarguraDaLinha)
        pergunta = std::string(tx::kConfirmaTabelaCurta) + nome;
    return pergunta;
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
        // Not exact: an entry matches when it begins with the text (names
        // shown as the server holds them are compared upper-cased).
        auto it = std::find_if(tabelas.begin(), tabelas.end(),
                               [&](const std::string& t) { return maiusculas(t).rfind(procurado, 0) == 0; });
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

    const CatalogoDaConexao& cat = catalogoEmUso();
    std::optional<std::vector<TabelaListada>> lidas =
        cat.tabelas ? cat.tabelas() : std::optional<std::vector<TabelaListada>>(std::vector<TabelaListada>{});
    navegador::encerrarLeitura();
    if (!lidas) {
        listaNaoLida();
        s.restore(tela);
        return;
    }
    // Dates show with a two-digit year while the list is open.
    const bool seculo = rt::settings().century;
    rt::settings().century = false;

    // Each table as the server names it (what every action is given), and
    // as the list shows it and the find looks it up.
    struct Tabela {
        std::string mostrada;
        std::string real;
        bool alcancavel = true;
        bool operator<(const Tabela& o) const { return std::tie(mostrada, real) < std::tie(o.mostrada, o.real); }
    };
    std::vector<Tabela> lista;
    std::vector<std::string> nomes;
    for (const TabelaListada& t : *lidas) nomes.push_back(t.nome);
    const std::vector<std::string> mostradas = nomesMostrados(nomes);
    for (std::size_t i = 0; i < lidas->size(); ++i) {
        const TabelaListada& t = (*lidas)[i];
        lista.push_back({mostradas[i], t.alcancavel ? t.nome : std::string(), t.alcancavel});
    }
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

    // The list's own screen: what a work screen drew over it (the find's
    // and the rows' titles on rows 1-3) goes when the list comes back.
    const rt::ScreenRegion daLista = s.saveAll();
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
        if (k == "P") {
            navegador::procurarTabela(tabelas, primeiro, atual);
            s.restore(daLista);
        } else if (!temAtual) {
            continue;
        } else if (!atualTabela.alcancavel && (k == "A" || k == "D" || k == "I" || k == "E")) {
            G_ERRO(std::string(tx::kForaDaPagina) + nome);
        } else if (k == "A") {
            if (G_CONF(perguntaDeExclusao(nome))) {
                navegador::apagarTabela(real, nome, false);
                sair = true;
            }
        } else if (k == "T") {
            if (G_CONF(tx::kConfirmaTodas)) {
                for (const auto& t : lista) {
                    if (tabelaDeControle(t.mostrada)) continue;
                    if (!t.alcancavel) {
                        G_ERRO(std::string(tx::kForaDaPagina) + t.mostrada);
                        continue;
                    }
                    G_MENS(std::string(tx::kApagando) + t.mostrada);
                    if (!navegador::apagarTabela(t.real, t.mostrada, true)) break;
                }
                sair = true;
            }
        } else if (k == "D") {
            // A lost connection (told) ends the browser: its list is gone.
            sair = !navegador::mostrarDados(real, nome);
            s.restore(daLista);
        } else if (k == "I") {
            sair = !navegador::mostrarIndices(real);
        } else if (k == "E") {
            sair = !navegador::mostrarEstrutura(real, nome);
        }
    }

    rt::settings().century = seculo;
    s.restore(tela);
}

}  // namespace rvz
