// The screens of the index check: confirmation, progress, the browse of
// the tables whose indexes differ, and its buttons.
#include <algorithm>
#include <string>
#include <vector>

#include "console/frames.h"
#include "console/messages.h"
#include "console/picker.h"
#include "dbaccess/catalogue_indexes.h"
#include "dbaccess/open_table.h"
#include "dbadmin/index_check.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"

namespace rvz {

namespace {

constexpr std::string_view kConfirmaIndices = "Confirma conferir todos os Indices de todas as tabelas";
constexpr std::string_view kConfirmaPrimary = "Confirma conferir Indices e Chave Primarias de todas as tabelas";
// Column titles line up with the row text built in conferir: file padded to 15, alias to 3, then
// the ajustou flag.
constexpr std::string_view kCabecalho = "    Arquivo           Alias         Ajustar ? ";
constexpr std::string_view kTitulo = "M52-Conferencia de Indices dos Arquivo do Sistema";
constexpr std::string_view kBarra = " I-Indices_na_tabela  N-indices_no_Korvo  F-Filtrar  R-Reindexar  Esc-Sair";
// Each letter is a key the browse hands back; conferir dispatches each one to its button routine.
constexpr std::string_view kTeclas = "INFR";
constexpr std::string_view kAcesseNovamente = "Acesse o Sistema Novamente.";
constexpr std::string_view kCabecalhoIndices = "  Arquivo      Indice          Chave    ";
constexpr std::string_view kTituloIndices = "Indices da Conexao Ativa";
constexpr std::string_view kTotalIndices = "< Total de Indices ";
constexpr std::string_view kNaoDisponivel = "nao disponivel";

// Pads with spaces or truncates to exactly n characters: padr("m003", 6) is "m003  ", while a
// 20-character name is cut to 6.
std::string padr(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// The browse's state while it is on screen: the check's rows, the filter
// (ajustou "S" or "N") and the row under the cursor.
struct Navegacao {
    // All rows of the check, in listing order; the filter only changes visiveis.
    std::vector<LinhaDeIndices> linhas;
    bool chavePrimaria = false;
    // Starts at "S", so the browse opens on the tables whose indexes differ.
    std::string filtro = "S";
    // Positions in linhas of the rows shown; primeiro and atual below are 1-based into this list.
    std::vector<std::size_t> visiveis;
    int primeiro = 1;
    int atual = 1;

    void filtrar() {
        visiveis.clear();
        for (std::size_t i = 0; i < linhas.size(); ++i) {
            const LinhaDeIndices& l = linhas[i];
            // In a primary-key check, the "S" view also shows rows whose field widths differ even
            // when their indexes agree; the "N" view never adds them.
            if (l.ajustou == filtro || (chavePrimaria && filtro == "S" && l.primary == "S")) visiveis.push_back(i);
        }
        // The cursor returns to the top because old positions no longer point at the same rows.
        primeiro = atual = 1;
    }
    const LinhaDeIndices* linhaAtual() const {
        // Empty or out-of-range gives nullptr, which makes every browse button a no-op.
        if (atual < 1 || atual > static_cast<int>(visiveis.size())) return nullptr;
        return &linhas[visiveis[static_cast<std::size_t>(atual - 1)]];
    }
};
// The browse the button routines act on, reached through registered routines that take no row
// argument; it is null when no browse is up.
Navegacao* emTela = nullptr;

struct EmTela {
    explicit EmTela(Navegacao& n) : anterior(emTela) { emTela = &n; }
    // Restoring the previous pointer lets a nested check give back the outer browse, and clears
    // the pointer to the stack-held state when conferir leaves, even by exception.
    ~EmTela() { emTela = anterior; }
    Navegacao* anterior;
};

std::string mostrar(int topo, std::string_view cabecalho, std::string_view titulo, std::string_view teclas,
                    std::string_view barra, const std::vector<std::string>& linhas, int& primeiro, int& atual) {
    G_MOLDUR(topo, 0, 23, 79, cabecalho, titulo);
    rt::ScreenScope escopo;
    // WARRAY is declared in this screen scope with one empty entry per line, for the duration of
    // the G_DARRAY call.
    escopo.declare("WARRAY", rt::Value::array(rt::Array(linhas.size())));
    // The block maps a 1-based row number to its text; any number outside 1..size yields ""
    // instead of indexing past the vector.
    rt::Value linha(rt::makeBlock([&linhas](std::span<const rt::Value> a) -> rt::Value {
        const std::int64_t i = a.empty() ? 0 : a[0].toInt();
        if (i < 1 || i > static_cast<std::int64_t>(linhas.size())) return rt::Value(std::string());
        return rt::Value(linhas[static_cast<std::size_t>(i - 1)]);
    }));
    // Keeps the cursor inside the list when it has shrunk: a cursor at 7 over 3 lines moves to 3.
    if (!linhas.empty()) atual = std::clamp(atual, 1, static_cast<int>(linhas.size()));
    std::optional<std::string_view> semItens;
    // An empty list is drawn with "F" as the no-items option; the cursor is left unclamped then.
    if (linhas.empty()) semItens = "F";
    // Returns the key that closed the browse; callers compare it with "27" for Esc and with the
    // offered letters.
    return G_DARRAY(topo, 0, 23, 79, teclas, barra, linha, primeiro, atual, semItens);
}

// A frame listing index lines until Esc; "A" (drop) is not offered here.
void listarIndices(const std::vector<std::string>& linhas) {
    int primeiro = 1, atual = 1;
    for (;;) {
        // The total is redrawn on every pass because the frame is drawn again each time round.
        rt::screen().say(23, 25, std::string(kTotalIndices) + std::to_string(linhas.size()) + " >");
        const std::string k =
            mostrar(8, kCabecalhoIndices, kTituloIndices, "A", " A-Apagar_Indices  Esc-Sair", linhas, primeiro, atual);
        if (k == "27") return;
        if (k == "A") G_ERRO(kNaoDisponivel);
    }
}

std::string linhaDeIndice(const std::string& nome, const std::string& tag, const std::string& chave) {
    // Fields of 12, 15 and 44 characters plus separators make 75, padded to 78 to fill the frame
    // row.
    return padr("  " + padr(nome, 12) + " " + padr(tag, 15) + " " + padr(chave, 44), 78);
}

bool conferir(bool chavePrimaria) {
    // Declining the confirmation returns false and runs nothing.
    if (!G_CONF(chavePrimaria ? kConfirmaPrimary : kConfirmaIndices)) return false;
    Navegacao nav;
    nav.chavePrimaria = chavePrimaria;
    nav.linhas = conferirIndicesDasTabelas(chavePrimaria, [](const std::string& linha) {
        G_MENS(linha);
        // Only a pending Esc (27) is consumed with inkey(0) and stops the check; any other pending
        // key stays in the buffer.
        if (rt::nextKey() != 27) return true;
        rt::inkey(0);
        return false;
    });
    nav.filtrar();
    EmTela guarda(nav);
    for (;;) {
        // The rows are rebuilt on every pass because the filter button changes visiveis.
        std::vector<std::string> linhas;
        for (std::size_t i : nav.visiveis) {
            const LinhaDeIndices& l = nav.linhas[i];
            // The primary flag column appears only in a primary-key check, after the ajustou flag.
            linhas.push_back("    " + padr(l.arquivo, 15) + "      " + padr(l.alias, 3) + "            " + l.ajustou +
                             (chavePrimaria ? "  " + l.primary : std::string()) + "    ");
        }
        const std::string k = mostrar(2, kCabecalho, kTitulo, kTeclas, kBarra, linhas, nav.primeiro, nav.atual);
        if (k == "27") break;
        if (k == "I") INDICES_TABELA_K_BD();
        if (k == "N") INDICES_NO_KORVO_K_BD();
        if (k == "F") INDICES_FILTRAR_K_BD();
        if (k == "R") INDICES_PARA_FILTRAR_K_BD();
    }
    ALERTA(kAcesseNovamente);
    // The check closed every work area, so the user file is reopened when alias "US" no longer has
    // an area.
    if (rt::workAreas().areaOfAlias("US") == 0) ABRE_ARQ_USUARIO_INICIO_K_FILES4();
    return true;
}

}  // namespace

bool CONFERIR_E_AJUSTAR_INDICES_K_BD() {
    RT_ROUTINE("CONFERIR_E_AJUSTAR_INDICES_K_BD");
    return conferir(false);
}

bool AJUSTAR_INDICES_PRIMARY_KEY__K_BD() {
    RT_ROUTINE("AJUSTAR_INDICES_PRIMARY_KEY__K_BD");
    return conferir(true);
}

void INDICES_TABELA_K_BD() {
    const LinhaDeIndices* l = emTela ? emTela->linhaAtual() : nullptr;
    if (!l) return;
    // Driver rows carry the index name in element 0, the tag in 5 and the key in 2.
    const rt::Value lista = ARRAY_COM_OS_INDICES_DA_TABELA_K_BD(l->arquivo + "_dbf");
    std::vector<std::string> linhas;
    for (std::size_t i = 0; lista.isArray() && i < lista.size(); ++i) {
        const rt::Value& r = lista.at(i);
        linhas.push_back(linhaDeIndice(r.at(0).str(), r.at(5).str(), r.at(2).str()));
    }
    listarIndices(linhas);
}

void INDICES_NO_KORVO_K_BD() {
    const LinhaDeIndices* l = emTela ? emTela->linhaAtual() : nullptr;
    if (!l || l->alias.empty()) return;
    // After the catalogue's list is read, the alias's work area is closed if one is open; a row
    // with no alias shows nothing.
    const auto catalogo = catalogueIndexes(l->alias, true);
    if (int n = rt::workAreas().areaOfAlias(l->alias); n > 0) rt::workAreas().close(n);
    std::vector<std::string> linhas;
    for (const auto& [nome, chave] : catalogo) linhas.push_back(linhaDeIndice(nome, "", chave));
    listarIndices(linhas);
}

void INDICES_FILTRAR_K_BD() {
    if (!emTela) return;
    // Switches the view between differing and agreeing tables and resets the cursor through
    // filtrar.
    emTela->filtro = emTela->filtro == "S" ? "N" : "S";
    emTela->filtrar();
}

bool INDICES_PARA_FILTRAR_K_BD() {
    const LinhaDeIndices* l = emTela ? emTela->linhaAtual() : nullptr;
    if (!l) return false;
    const std::string table = rt::LOWER(l->arquivo) + "_dbf";
    // Row "m003" gives table "m003_dbf" and bag "M003_DBF_X"; the row's flags are not recomputed
    // after the rebuild.
    return INDICES_PARA_FILTRAR_K_BD(table, l->alias, rt::UPPER(table) + "_X");
}

void registerIndexCheckRoutines() {
    // A missing or non-string argument becomes ""; `value` gives a nil Value for a missing
    // argument.
    auto text = [](std::span<rt::Value> a, std::size_t i) {
        return i < a.size() && a[i].isString() ? a[i].str() : std::string();
    };
    auto value = [](std::span<rt::Value> a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); };
    rt::registerRoutine("CONFERIR_E_AJUSTAR_INDICES_K_BD",
                        [](std::span<rt::Value>) { return rt::Value(CONFERIR_E_AJUSTAR_INDICES_K_BD()); });
    rt::registerRoutine("AJUSTAR_INDICES_PRIMARY_KEY__K_BD",
                        [](std::span<rt::Value>) { return rt::Value(AJUSTAR_INDICES_PRIMARY_KEY__K_BD()); });
    rt::registerRoutine("INDICES_TABELA_K_BD", [](std::span<rt::Value>) {
        INDICES_TABELA_K_BD();
        return rt::Value();
    });
    rt::registerRoutine("INDICES_NO_KORVO_K_BD", [](std::span<rt::Value>) {
        INDICES_NO_KORVO_K_BD();
        return rt::Value();
    });
    rt::registerRoutine("INDICES_FILTRAR_K_BD", [](std::span<rt::Value>) {
        INDICES_FILTRAR_K_BD();
        return rt::Value();
    });
    rt::registerRoutine("INDICES_PARA_FILTRAR_K_BD", [text](std::span<rt::Value> a) {
        // An absent or nil first argument means the row under the browse cursor.
        if (a.empty() || a[0].isNil()) return rt::Value(INDICES_PARA_FILTRAR_K_BD());
        return rt::Value(INDICES_PARA_FILTRAR_K_BD(text(a, 0), text(a, 1), text(a, 2)));
    });
    rt::registerRoutine("RECRIAR_INDICES_DE_UMA_TABELA", [text](std::span<rt::Value> a) {
        return rt::Value(RECRIAR_INDICES_DE_UMA_TABELA(text(a, 0), text(a, 1)));
    });
    rt::registerRoutine("CONFERIR_E_ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA", [text, value](std::span<rt::Value> a) {
        return rt::Value(
            CONFERIR_E_ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA(text(a, 0), value(a, 1), text(a, 2), value(a, 3)));
    });
    rt::registerRoutine("APAGAR_INDICES_K_BD", [text, value](std::span<rt::Value> a) {
        APAGAR_INDICES_K_BD(text(a, 0), value(a, 1));
        return rt::Value();
    });
    rt::registerRoutine("ARRAY_COM_OS_INDICES_DA_TABELA_K_BD",
                        [text](std::span<rt::Value> a) { return ARRAY_COM_OS_INDICES_DA_TABELA_K_BD(text(a, 0)); });
    rt::registerRoutine("TEM_PRIMARY_KEY_CHAVE", [text](std::span<rt::Value> a) {
        return rt::Value(TEM_PRIMARY_KEY_CHAVE(text(a, 0), text(a, 1)));
    });
    rt::registerRoutine(
        "TEM_O_CAMPO_NO_INDICE_K_BD",
        [text](std::span<rt::Value> a) { return rt::Value(TEM_O_CAMPO_NO_INDICE_K_BD(text(a, 0), text(a, 1))); }, true);
    rt::registerRoutine(
        "E_O_PRIMEIRO_CAMPO_DO_INDICE_K_BD",
        [text](std::span<rt::Value> a) { return rt::Value(E_O_PRIMEIRO_CAMPO_DO_INDICE_K_BD(text(a, 0), text(a, 1))); },
        true);
}

}  // namespace rvz
