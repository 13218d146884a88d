// The executables table and its look-ups.
#include "update/executables.h"

#include <algorithm>
#include <vector>

#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "services/alerta.h"

namespace rvz {
namespace {

// Global that keeps the built table. tabela() reuses it only while it is an array with exactly as
// many rows as kLinhas.
constexpr std::string_view kGlobalTabela = "V_ARRAY_COM_DADOS_DOS_EXECUTAVEIS";
constexpr std::string_view kMsgSemCondicao =
    "Nao Achou nenhuma Condicao para atender os parametros, nao executara a moculo "
    "\"Executavel__Array_De_Dados_Dos_Executaveis()\"";
constexpr std::string_view kMsgNadaSelecionado = "Nao Achou nenhum Arquivo para Atender";
constexpr std::string_view kExecutavelDesconhecido = "Executavel";

// Parameters that are not fixed texts but built for the current user.
constexpr std::string_view kWP001 = "\x01WP001";
constexpr std::string_view kWP002 = "\x01WP002";
// File names held in global settings.
constexpr std::string_view kSupWindows = "\x01V__KORVO004__SUPERVISOR__WINDOWS";
// resolver() drops the leading marker character with substr(1) to get the global's name.
constexpr std::string_view kSupLinux = "\x01V__KORVO004__SUPERVISOR__LINUX";

// Holds columns 1, 2 and 5 to 11 of a row; montarTabela adds the upper-cased name (3) and the
// order (4).
struct Linha {
    std::string_view codigo, arquivo, tipo, paramBanco, paramDbf, regra, letras, plataforma, externo;
};

// The 22 executables, in order.
constexpr Linha kLinhas[] = {
    {"C", "raruzizu.exe", "S", "", "", "", "", "W", "V"},
    {"W", "VarivOda.EXE", "S", "", "", "", "", "W", "V"},
    {"5", "korvo005.exe", "S", "K5", "K5", "", "KS5E", "W", "S"},
    {"4", kSupWindows, "S", "K4", "K4", "", "KS5E", "W", "S"},
    {"1", "korvo001.exe", "V", "mostrafelingubrazok", "vaneltrusodimakperol", "", "KS5GE", "W", "S"},
    {"3", "korvo003.exe", "V", "quelbrantosivmedxak", "pirandoselvuxtomabek", "003", "KS5GE", "W", "S"},
    {"F", "korvofis.exe", "V", kWP002, kWP002, "002", "", "W", "S"},
    {"I", "korvoiex.exe", "V", kWP002, kWP002, "002", "", "W", "S"},
    {"O", "korvofol.exe", "V", kWP002, kWP002, "002", "", "W", "S"},
    {"P", "korvopro.exe", "V", kWP002, kWP002, "002", "", "W", "S"},
    {"L", "roviveza.exe", "V", "", "", "", "", "W", "N"},
    {"N", "kcolinux", "S", "", "", "", "", "L", "V"},
    {"6", "korvo005", "S", "K5", "K5", "", "KS5E", "L", "S"},
    {"Y", kSupLinux, "S", "GCTOILCT3343WPI627653A6516875722", "GCTOILCT3343WPI627653A6516875722", "", "KS5E", "L", "S"},
    {"2", "korvo002", "V", "helmatroskivudenbra", "zuncobrelitavosmenda", "003", "K5GE", "L", "S"},
    {"S", "korvofis", "V", kWP001, kWP001, "001", "", "L", "S"},
    {"X", "korvoiex", "V", kWP001, kWP001, "001", "", "L", "S"},
    {"H", "korvofol", "V", kWP001, kWP001, "001", "", "L", "S"},
    {"R", "korvopro", "V", kWP001, kWP001, "001", "", "L", "S"},
    {"Q", "sqlkorvo", "V", "", "", "", "", "L", "N"},
    {"A", "KorvoAtu.exe", "N", "", "", "", "", "W", "N"},
    {"U", "boscadel", "N", "", "", "", "", "L", "N"},
};

std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }

std::string globalOr(std::string_view name, std::string_view fallback) {
    // Uses the global only when it exists and holds a string; otherwise the fallback text.
    return rt::globalExists(name) && rt::getName(name).isString() ? rt::nameText(name) : std::string(fallback);
}

// Resolves the entries built at run time.
std::string resolver(std::string_view valor) {
    if (valor == kWP001) return parametroUsuarioLinux();
    if (valor == kWP002) return parametroUsuarioWindows();
    if (valor == kSupWindows) return globalOr(valor.substr(1), "dorvek6d.com");
    if (valor == kSupLinux) return globalOr(valor.substr(1), "dorvek6b.com");
    return std::string(valor);
}

// Builds each row from the user's current values, so a table kept across a change of user carries
// the old parameters until esquecerTabelaDeExecutaveis. For example, the first row gets order 1
// and column 3 "RARUZIZU.EXE".
rt::Value montarTabela() {
    rt::Array linhas;
    long long ordem = 0;
    for (const Linha& l : kLinhas) {
        const std::string arquivo = resolver(l.arquivo);
        linhas.push_back(rt::arr({l.codigo, arquivo, rt::UPPER(arquivo), ++ordem, l.tipo, resolver(l.paramBanco),
                                  resolver(l.paramDbf), l.regra, l.letras, l.plataforma, l.externo}));
    }
    return rt::Value::array(std::move(linhas));
}

// The full table, built on the first call and kept in its global.
rt::Value tabela() {
    // A kept value of the wrong shape, such as the nil left by esquecerTabelaDeExecutaveis, causes
    // a rebuild.
    if (rt::globalExists(kGlobalTabela)) {
        rt::Value kept = rt::getName(kGlobalTabela);
        if (kept.isArray() && kept.size() == std::size(kLinhas)) return kept;
    }
    rt::Value t = montarTabela();
    // Overwrites the global when it exists; otherwise declares it.
    if (rt::globalExists(kGlobalTabela)) rt::setName(kGlobalTabela, t);
    else rt::declareGlobal(kGlobalTabela, t);
    return t;
}

// Converts the 1-based column to a 0-based index; a non-string cell reads as "".
std::string col(const rt::Value& linha, std::size_t c) { return textOf(linha.at(c - 1)); }

template <typename Pred>
rt::Value selecionar(Pred pred) {
    rt::Array out;
    const rt::Value t = tabela();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (pred(t.at(i))) out.push_back(t.at(i));
    // The alert is raised but the empty array is still returned.
    if (out.empty()) ALERTA(kMsgNadaSelecionado);
    return rt::Value::array(std::move(out));
}

// The row of an executable by its file name; nil when not in the table.
rt::Value linhaPorNome(std::string_view nome) {
    const std::string chave = rt::UPPER(rt::trimBlanks(nome));
    const rt::Value t = tabela();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (col(t.at(i), exe_col::kArquivoMaiusculo) == chave) return t.at(i);
    return {};
}

// "Y" and "P" select every row. An unknown letter alerts and returns an empty array, not nil. "C"
// never arrives here because the caller handles it first.
rt::Value porFiltro(std::string_view letra) {
    auto tipo = [](const rt::Value& l) { return col(l, exe_col::kTipo); };
    auto plat = [](const rt::Value& l) { return col(l, exe_col::kPlataforma); };
    if (letra == "X") return selecionar([&](const rt::Value& l) { return tipo(l) != "N"; });
    if (letra == "N") return selecionar([&](const rt::Value& l) { return tipo(l) != "N" && plat(l) == "W"; });
    if (letra == "I") return selecionar([&](const rt::Value& l) { return tipo(l) != "N" && plat(l) == "L"; });
    if (letra == "Y" || letra == "P") return selecionar([](const rt::Value&) { return true; });
    if (letra == "W") return selecionar([&](const rt::Value& l) { return plat(l) == "W"; });
    if (letra == "L") return selecionar([&](const rt::Value& l) { return plat(l) == "L"; });
    if (letra == "D") return selecionar([&](const rt::Value& l) { return tipo(l) == "S" || tipo(l) == "V"; });
    if (letra == "B") return selecionar([&](const rt::Value& l) { return tipo(l) == "S"; });
    if (letra == "A") return selecionar([&](const rt::Value& l) { return tipo(l) == "V"; });
    ALERTA(kMsgSemCondicao);
    return rt::Value::array();
}

}  // namespace

// Sets the global to nil rather than removing it, so the next tabela() rebuilds it. If it was
// never declared, there is nothing to drop.
void esquecerTabelaDeExecutaveis() {
    if (rt::globalExists(kGlobalTabela)) rt::setName(kGlobalTabela, rt::Value{});
}

rt::Value EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS(std::string_view W_ACAO, const rt::Value& W_02_CAMPO,
                                                     const rt::Value& WPAR_OU_CODARQ, std::string* W_TIPO_EXEC) {
    RT_ROUTINE("EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS");
    const std::string acao = rt::UPPER(rt::trimBlanks(W_ACAO));
    const std::string campo = textOf(W_02_CAMPO);
    if (acao == "A") {
        const std::string letra = rt::UPPER(rt::trimBlanks(campo));
        if (letra == "C") {
            const std::string codigos = textOf(WPAR_OU_CODARQ);
            // The whole trimmed list must be "T" for all rows.
            if (rt::trimBlanks(codigos) == "T") return selecionar([](const rt::Value&) { return true; });
            // Each row's code letter is searched in the list, so "5F" selects the rows coded "5"
            // and "F".
            return selecionar(
                [&](const rt::Value& l) { return codigos.find(col(l, exe_col::kCodigo)) != std::string::npos; });
        }
        // More than one character is taken as a file name and compared with column 3, for example
        // "KORVO005.EXE".
        if (letra.size() > 1)
            return selecionar([&](const rt::Value& l) { return col(l, exe_col::kArquivoMaiusculo) == letra; });
        return porFiltro(letra);
    }
    if (acao == "P") {
        const rt::Value linha = linhaPorNome(campo);
        if (!linha.isArray()) return rt::Value(std::string());
        const bool banco = rt::nameText("V_DBF_OU_BD") != "D";
        return rt::Value(col(linha, banco ? exe_col::kParamBanco : exe_col::kParamDbf));
    }
    if (acao == "C") {
        // The routine kind is written even when the check refuses.
        const StartCheck r = executavelPodeExecutar(campo, textOf(WPAR_OU_CODARQ));
        if (W_TIPO_EXEC) *W_TIPO_EXEC = r.tipo;
        if (!r.ok) ALERTA(r.mensagem);
        return rt::Value(r.ok);
    }
    ALERTA(kMsgSemCondicao);
    return {};
}

// Compares the first 8 upper-cased characters. The four module names pick the Windows or Linux
// runner by a ".EXE" ending: "korvopro.exe" gives "raruzizu.exe", while "korvopro" gives
// "kcolinux". Any other name gives "Executavel".
std::string EXECUTAVEL__QUAL_EXE_EXECUTA_O_EXE(std::string_view W_EXE) {
    const std::string nome = rt::UPPER(rt::trimBlanks(W_EXE));
    const std::string chave = nome.substr(0, 8);
    if (chave == "KORVO001") return "VarivOda.EXE";
    if (chave == "KORVO002") return "kcolinux";
    if (chave == "KORVO003") return "raruzizu.exe";
    if (chave == "KORVOPRO" || chave == "KORVOIEX" || chave == "KORVOFIS" || chave == "KORVOFOL")
        return nome.ends_with(".EXE") ? "raruzizu.exe" : "kcolinux";
    return std::string(kExecutavelDesconhecido);
}

// Used by the start check, which lives beside this file.
rt::Value executavelLinhaPorNome(std::string_view nome) { return linhaPorNome(nome); }

}  // namespace rvz
