// Index check over all tables, rebuilding one table's indexes, and the
// small index helpers the suite's tools share.
#include "dbadmin/index_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/messages.h"
#include "dbaccess/catalogue_indexes.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbadmin/structure.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqldrv_alter.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {
namespace {

// The doubled first letter is deliberate: the check takes a row's ajustou flag from the first
// character of its descricao (see linhaDeIndices.ajustou below), so a missing table gets "N" and
// files under the "agree" filter, while the rest reads "Nao Achou a Tabela ...".
constexpr std::string_view kNaoAchou = "NNao Achou a Tabela ";
constexpr std::string_view kApagarIndice = "apagar indice ";
// Each table is opened under this one work alias only long enough to read its structure, then the
// alias is closed again.
constexpr std::string_view kAliasDeTrabalho = "tmp_aaa";

std::string upperTrim(std::string_view s) { return rt::UPPER(rt::ALLTRIM(s)); }
// Any non-string value (nil, number, array) reads as "", so rows with odd first elements simply
// match nothing.
std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }

}  // namespace

// The separator is chosen once for the whole key: "CODIGO + DTOS(DATA)" gives {"CODIGO",
// "DTOS(DATA)"} and "a, b" gives {"A", "B"}, but "a+b,c" gives {"A", "B,C"}. An empty key still
// yields one empty component, so the result is never empty.
std::vector<std::string> keyComponentsOf(std::string_view key) {
    const char sep = key.find('+') != std::string_view::npos ? '+' : ',';
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = key.find(sep, from);
        // With no separator left, substr with npos takes the rest of the key; otherwise the length
        // is at - from.
        parts.push_back(upperTrim(key.substr(from, at == std::string_view::npos ? at : at - from)));
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    return parts;
}

namespace {

// `nome` must already be trimmed and in upper case; the first array row whose first element
// matches wins, and a non-array list gives nullptr.
const rt::Value* campoNaLista(const rt::Value& list, const std::string& nome) {
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i)
        if (list.at(i).isArray() && upperTrim(textOf(list.at(i).at(0))) == nome) return &list.at(i);
    return nullptr;
}

}  // namespace

// Components are compared whole, so "DATA" is not found in "DTOS(DATA)" though it appears inside
// it.
bool TEM_O_CAMPO_NO_INDICE_K_BD(std::string_view field, std::string_view key) {
    const std::vector<std::string> parts = keyComponentsOf(key);
    return std::find(parts.begin(), parts.end(), upperTrim(field)) != parts.end();
}

bool E_O_PRIMEIRO_CAMPO_DO_INDICE_K_BD(std::string_view field, std::string_view key) {
    // front() needs no empty check because keyComponentsOf always returns at least one component.
    return keyComponentsOf(key).front() == upperTrim(field);
}

rt::Value ARRAY_COM_OS_INDICES_DA_TABELA_K_BD(std::string_view table) {
    const rt::Value list = SR_LISTINDEX(rt::ALLTRIM(table));
    rt::Array rows = list.isArray() ? *list.arr() : rt::Array{};
    // Element 5 of a driver row is the tag; stable_sort keeps the driver's order among equal tags,
    // and a non-array listing sorts as an empty array.
    std::stable_sort(rows.begin(), rows.end(), [](const rt::Value& a, const rt::Value& b) {
        return rt::ALLTRIM(textOf(a.at(5))) < rt::ALLTRIM(textOf(b.at(5)));
    });
    return rt::Value::array(std::move(rows));
}

void APAGAR_INDICES_K_BD(std::string_view table, const rt::Value& indexes) {
    RT_ROUTINE("APAGAR_INDICES_K_BD");
    // The bag goes first, named from the table in upper case ("m003_dbf" drops "M003_DBF_X"); list
    // entries with an empty name are skipped.
    SR_DROPINDEX(upperTrim(table) + "_X");
    for (std::size_t i = 0; indexes.isArray() && i < indexes.size(); ++i) {
        const rt::Value& item = indexes.at(i);
        const std::string name = rt::ALLTRIM(textOf(item.isArray() ? item.at(0) : item));
        if (!name.empty()) SR_DROPINDEX(name);
    }
}

bool CONFERIR_E_ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA(std::string_view, const rt::Value& catalogueFields, std::string_view,
                                                   const rt::Value& currentFields) {
    for (std::size_t i = 0; catalogueFields.isArray() && i < catalogueFields.size(); ++i) {
        const rt::Value& row = catalogueFields.at(i);
        if (!row.isArray()) continue;
        const rt::Value* atual = campoNaLista(currentFields, upperTrim(textOf(row.at(0))));
        // Column 2 is compared as an integer for fields present in both lists; a catalogue field
        // the table lacks does not count as a difference.
        if (atual && atual->at(2).toInt() != row.at(2).toInt()) return true;
    }
    return false;
}

std::vector<LinhaDeIndices> conferirIndicesDasTabelas(bool chavePrimaria,
                                                      const std::function<bool(const std::string&)>& progresso) {
    RT_ROUTINE("CONFERIR_E_AJUSTAR_INDICES_K_BD");
    std::vector<LinhaDeIndices> out;
    // All work areas are closed before the walk, which is why the browse reopens the user file
    // afterwards.
    rt::workAreas().closeAll();
    SR_CONNECTION* c = SR_GETCNN();
    // With no connection or a failed listing, total is 0 and an empty list comes back.
    const std::optional<std::vector<ListedTable>> tables = c ? listSchemaTables(*c) : std::nullopt;
    const std::size_t total = tables ? tables->size() : 0;
    for (std::size_t n = 0; n < total; ++n) {
        const ListedTable& listed = (*tables)[n];
        // The driver reaches a table, and keeps its indexes, only under the
        // name its file-name mapping gives back unchanged: any other name
        // ("M132_DBF", "m132_dbf ", one the session's code page cannot
        // write) is shown as the server holds it and passed by, never
        // checked as the table its mapping would lead to (m132_dbf).
        const bool own = listed.reachable() && nameMapsToItself(listed.name);
        // Only a self-mapping name is upper-cased for the checks; a reachable foreign name is
        // shown double-quoted, and an unreachable one as the listing shows it.
        const std::string table = own                  ? rt::UPPER(listed.name)
                                  : listed.reachable() ? rt::doubleQuoted(listed.name)
                                                       : listed.shown;
        // Example line: "Lendo 3 de um total de 40  M003_DBF"; a false answer stops the walk and
        // returns the rows checked so far.
        if (progresso &&
            !progresso("Lendo " + std::to_string(n + 1) + " de um total de " + std::to_string(total) + "  " + table))
            break;
        // The driver's control tables are not suite tables.
        if (!own || table.rfind("SR", 0) == 0 || table.size() <= 4) continue;
        LinhaDeIndices linha;
        linha.arquivo = rt::LOWER(table.substr(0, table.size() - 4));
        // The structure is read only while the quiet open holds the alias, and the alias is closed
        // whether or not the open succeeded.
        const bool existe = openSqlTableQuietly(rt::LOWER(table), kAliasDeTrabalho, true);
        rt::Value atuais;
        if (existe) {
            rt::AreaSelect sel(kAliasDeTrabalho);
            atuais = SR_DBSTRUCT();
        }
        rt::workAreas().closeAlias(kAliasDeTrabalho);

        rt::Value campos = rt::Value::array();
        int indice = 0;
        std::string chave, descricao, achou;
        // The catalogue lookup fills the fields, alias, primary key and `achou` for "m003.dbf";
        // `achou` "S" is required for the width comparison below.
        TABELAS__OBTER_DADOS(linha.arquivo + ".dbf", campos, linha.alias, indice, chave, descricao, achou);
        linha.alias = upperTrim(linha.alias);
        linha.descricao =
            existe ? TABELAS__AJUSTAR_INDICES(linha.arquivo, linha.alias, "N", "S") : std::string(kNaoAchou) + table;
        linha.ajustou = linha.descricao.substr(0, 1);
        // Without chavePrimaria, primary stays empty; with it, "S" needs the table open, the
        // catalogue entry found and a width difference.
        if (chavePrimaria)
            linha.primary = existe && achou == "S" &&
                                    CONFERIR_E_ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA(linha.arquivo, campos, chave, atuais)
                                ? "S"
                                : "N";
        out.push_back(std::move(linha));
    }
    return out;
}

bool INDICES_PARA_FILTRAR_K_BD(std::string_view tableArg, std::string_view aliasArg, std::string_view bagArg) {
    RT_ROUTINE("INDICES_PARA_FILTRAR_K_BD");
    const std::string table = rt::LOWER(rt::ALLTRIM(tableArg));
    const std::string alias = upperTrim(aliasArg);
    const std::string bag = rt::ALLTRIM(bagArg);
    if (alias.empty()) return false;
    // The catalogue's index list is read before the table is touched; an empty list leaves the
    // table's indexes alone and the result false.
    const auto catalogo = catalogueIndexes(alias, true);
    rt::workAreas().closeAlias(alias);
    ABRIR_ARQ(rt::Value(alias), "S", "N", "N");
    bool refeito = false;
    if (!catalogo.empty()) {
        // The driver's index names are read while the catalogue's opener holds the alias, then the
        // alias is closed so the table can be opened directly.
        const rt::Value lista = SR_LISTINDEX(table);
        rt::workAreas().closeAlias(alias);
        // If the direct open fails, nothing is dropped and the result stays false; the alias is
        // closed on every path out.
        if (openSqlTableQuietly(table, alias, false)) {
            SR_DROPINDEX(bag);
            for (std::size_t i = 0; lista.isArray() && i < lista.size(); ++i) {
                const std::string nome = rt::ALLTRIM(textOf(lista.at(i).at(0)));
                G_MENS(std::string(kApagarIndice) + nome);
                SR_DROPINDEX(nome);
            }
            rt::workAreas().closeAlias(alias);
            // The catalogue's opener builds the tags of a table without any.
            ABRIR_ARQ(rt::Value(alias), "S", "N", "N");
            refeito = true;
        }
    }
    rt::workAreas().closeAlias(alias);
    return refeito;
}

bool RECRIAR_INDICES_DE_UMA_TABELA(std::string_view code, std::string_view alias) {
    const std::string c = rt::ALLTRIM(code);
    // Code "m003" becomes table "m003_dbf" and bag "m003_dbf_x", the bag in lower case unlike the
    // browse's "M003_DBF_X".
    return INDICES_PARA_FILTRAR_K_BD(c + "_dbf", alias, c + "_dbf_x");
}

}  // namespace rvz
