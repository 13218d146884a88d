// The browser's default catalogue: the SQL driver on the main connection.
#include <optional>

#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "startup/menu_texts.h"
#include "startup/table_browser.h"

namespace rvz {

namespace {

CatalogoDaConexao& catalogoAtual() {
    static CatalogoDaConexao c = catalogoPadrao();
    return c;
}

std::string texto(const rt::Value& v) { return v.isString() ? v.str() : rt::toText(v); }

// The SQL work area's error number for a table without its record-number
// column.
constexpr int kSemColunaDeRecno = 24;

}  // namespace

bool driverSqlPresente() {
    if (!rt::findRdd("SQLDRV")) SQLDRV_REGISTER();
    return rt::findRdd("SQLDRV") != nullptr;
}

CatalogoDaConexao catalogoPadrao() {
    CatalogoDaConexao c;
    c.tabelas = [] {
        std::vector<std::string> out;
        rt::Value v = SR_LISTTABLES();
        for (std::size_t i = 0; i < v.size(); ++i) out.push_back(texto(v.at(i)));
        return out;
    };
    c.indices = [](const std::string& tabela) {
        std::vector<std::vector<std::string>> out;
        rt::Value v = SR_LISTINDEX(tabela);
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::vector<std::string> row;
            const rt::Value& r = v.at(i);
            for (std::size_t j = 0; j < r.size(); ++j) row.push_back(texto(r.at(j)));
            row.resize(std::max<std::size_t>(row.size(), 3));
            out.push_back(std::move(row));
        }
        return out;
    };
    c.apagarTabela = [](const std::string& tabela) { return SR_DROPTABLE(tabela); };
    c.apagarIndice = [](const std::string& indice) { return SR_DROPINDEX(indice); };
    c.estrutura = [](const std::string& tabela) {
        std::vector<rt::FieldInfo> out;
        SR_CONNECTION* cnn = SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")));
        if (!cnn) return out;
        if (auto fields = cnn->GetStruct(tabela))
            for (const FieldInfo& f : *fields) out.push_back({f.name, f.type, f.len, f.dec});
        return out;
    };
    c.abrir = [](const std::string& tabela) -> std::string {
        if (!driverSqlPresente()) return "Leitura de tabelas SQL" + std::string(menu_texts::kAindaNaoDisponivel);
        rt::OpenInfo info;
        info.name = tabela;
        info.alias = "AA";
        info.shared = true;
        info.driver = "SQLDRV";
        info.connection = static_cast<int>(rt::nameNumber("NCNN"));
        // Whatever the driver raises while opening (a table without the
        // record-number column, such as the driver's own control tables, or
        // one it cannot read) ends here as a message: the operator goes back
        // to the list instead of to the error dialog, whose Quit ends the
        // program.  The driver has logged the error already.
        bool aberta = false;
        const std::optional<rt::Error> falha = rt::protect([&] { aberta = rt::workAreas().use(info); });
        if (falha && falha->subSystem == "SQLDRV" && falha->subCode == kSemColunaDeRecno)
            return std::string(menu_texts::kSemRecno) + SR_RECNONAME() + std::string(menu_texts::kSemRecnoFim) + tabela;
        if (falha) return std::string(menu_texts::kNaoAbriu) + tabela + std::string(menu_texts::kOlheOLog);
        if (!aberta) return std::string(menu_texts::kNaoAbriu) + tabela;
        return {};
    };
    return c;
}

CatalogoDaConexao definirCatalogo(CatalogoDaConexao catalogo) {
    CatalogoDaConexao old = std::move(catalogoAtual());
    catalogoAtual() = std::move(catalogo);
    return old;
}

// The browser reads the catalogue through this accessor (table_browser.cpp).
const CatalogoDaConexao& catalogoEmUso() { return catalogoAtual(); }

}  // namespace rvz
