/*
 * Maps four-digit routine codes to fixed catalogue entries, and builds a quoted call text for
 * entries that name a routine. SUPEXT_DADOS_DA_ROTINA copies an entry's limit, interval and flags
 * into RotinaDados. It then puts the module parameter wherever the entry's argument list holds P.
 * chamadaComTextos turns the result into a call text, quoting each argument through literal. Codes
 * 0010 and 0011 instead read their expression, limit and interval out of the parameter text
 * itself.
 */
#include "background/routine_catalogue.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace rvz {

namespace {

// The module parameter stands in the argument lists as P.
constexpr std::string_view P = "\x01P";

// One catalogue row, whose fields SUPEXT_DADOS_DA_ROTINA copies into RotinaDados. An empty rotina
// means no expression is built.
struct Entrada {
    const char* code;
    const char* descricao;
    const char* rotina;
    std::initializer_list<std::string_view> args;
    int limite;
    int deNovo;
    const char* geralOuEstacao;
    const char* logExecucao;
    const char* logSoQuandoFez;
    const char* tipo;
};

// Entries are matched by exact code text and the first match wins. A code that is not listed makes
// the lookup return false.
const Entrada kCatalogo[] = {
    {"0001", "", "", {}, 0, 0, "G", "N", "N", "5"},
    {"0002",
     "Especifica quais Arquivos Executaveis conferir",
     "Arq_Novos__Local_e_Site__Um_Ou_Alguns_para_Verificar",
     {P},
     20,
     0,
     "G",
     "N",
     "N",
     "5"},
    {"0004",
     "Executar Rotinas do korvo005",
     "Korvo005__Execucao_korvo005_exe",
     {"X", "5"},
     40,
     180,
     "G",
     "N",
     "N",
     "5"},
    {"0006",
     "Verificar novos Executaveis no Site - Todos",
     "Arq_Novos__Local_e_Site__Todos_para_Verificar",
     {"S"},
     30,
     120,
     "E",
     "N",
     "N",
     "5"},
    {"0009", "Ativar o Supervisor Externo", "", {}, 0, -1, "G", "N", "N", "5"},
    {"0010", "Executar Arquivo Bat c Comando do Sistema", "", {}, 0, 0, "G", "N", "N", "5"},
    {"0011", "Executar Funcoes Passadas pelo Parametro", "", {}, 0, 0, "G", "N", "N", "5"},
    {"1001", "Executar Somente a Rotina Diaria", "executa_rotina_diaria", {"A", "N", P}, 30, -1, "G", "S", "N", "G"},
    {"1002", "Executar Somente a Rotina Mensal", "executa_rotina_mensal", {"B", "N", P}, 45, -1, "G", "S", "N", "G"},
    {"1003", "Executar Rotina Diaria e Rotina Mensal", "executa_rot_diaria_e_mensal", {P}, 60, -1, "G", "S", "N", "5"},
    {"1004",
     "Pagar CP e Receber CR Automaticamente no Inicio",
     "efetivar_automaticamente_no_inicio",
     {"E", P},
     20,
     1,
     "G",
     "S",
     "S",
     "G"},
};

std::string literal(std::string_view text) {
    // Tries double quotes, then single quotes, then brackets, and uses the first pair whose
    // characters are both absent from the text. For example, a text containing a double quote
    // becomes 'text'.
    for (auto [open, close] : {std::pair{'"', '"'}, std::pair{'\'', '\''}, std::pair{'[', ']'}}) {
        if (text.find(open) == std::string_view::npos && text.find(close) == std::string_view::npos)
            return open + std::string(text) + close;
    }
    // Returns empty when the text holds all three kinds of delimiter, which then empties the whole
    // call text.
    return {};
}

// Positions are 1-based, as in the request layout. A string shorter than from1 gives 0, and atoi
// reads leading digits after spaces, so "  120 " gives 120 and a field with no digits gives 0.
int numberAt(std::string_view s, std::size_t from1, std::size_t len) {
    if (s.size() < from1) return 0;
    return std::atoi(std::string(s.substr(from1 - 1, len)).c_str());
}

}  // namespace

std::string chamadaComTextos(std::string_view name, std::initializer_list<std::string_view> args) {
    std::string out(name);
    out += "(";
    bool first = true;
    for (auto a : args) {
        const std::string lit = literal(a);
        // One argument that cannot be quoted abandons the whole call, and the caller gets an empty
        // expression.
        if (lit.empty()) return {};
        if (!first) out += ", ";
        out += lit;
        first = false;
    }
    return out + ")";
}

bool SUPEXT_DADOS_DA_ROTINA(std::string_view code, std::string_view parametro, RotinaDados& dados) {
    // Reset first, so a failed lookup leaves dados holding only defaults.
    dados = RotinaDados{};
    for (const auto& e : kCatalogo) {
        if (code != e.code) continue;
        dados.descricao = e.descricao;
        dados.limite = e.limite;
        dados.deNovo = e.deNovo;
        dados.geralOuEstacao = e.geralOuEstacao;
        dados.logExecucao = e.logExecucao;
        dados.logSoQuandoFez = e.logSoQuandoFez;
        dados.tipo = e.tipo;
        if (code == "0010" || code == "0011") {
            // The request carries the work itself: its text from position 35,
            // its limit (16-21) and re-run interval (23-28).
            dados.expressao = parametro.size() >= 35 ? std::string(parametro.substr(34)) : std::string();
            dados.limite = numberAt(parametro, 16, 6);
            dados.deNovo = numberAt(parametro, 23, 6);
        } else if (*e.rotina) {
            std::vector<std::string_view> args;
            // Each argument is compared with the marker as text, so only an exact marker is
            // replaced by the parameter.
            for (auto a : e.args) args.push_back(a == P ? parametro : a);
            switch (args.size()) {
                case 0: dados.expressao = chamadaComTextos(e.rotina, {}); break;
                case 1: dados.expressao = chamadaComTextos(e.rotina, {args[0]}); break;
                case 2: dados.expressao = chamadaComTextos(e.rotina, {args[0], args[1]}); break;
                // No entry carries more than three arguments, so the default case covers three.
                default: dados.expressao = chamadaComTextos(e.rotina, {args[0], args[1], args[2]}); break;
            }
        }
        return true;
    }
    return false;
}

}  // namespace rvz
