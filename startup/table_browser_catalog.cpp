// The browser's default catalogue: the SQL driver on the main connection.
#include <optional>

#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "runtime/strfuncs.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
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
    c.tabelas = [] { return listTablesAsNamed(); };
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
    c.apagarTabela = [](const std::string& tabela) {
        SR_CONNECTION* cnn = SR_GETCNN();
        if (!cnn) return false;
        if (tabela == rt::LOWER(tabela)) {
            // A table the driver made (its names are lower case): dropped
            // with its control rows.  A refusal is logged by the driver and
            // told here, never the error dialog (whose Quit ends the program).
            bool apagou = false;
            const std::optional<rt::Error> falha = rt::protect([&] { apagou = SR_DROPTABLE(tabela); });
            return !falha && apagou;
        }
        // Any other name (capitals: a table someone else made) is dropped as
        // it is named; the driver has no control rows for it.
        const int rc = cnn->Exec("DROP TABLE " + quotedAsNamed(tabela, cnn->nSystemID), false);
        cnn->Commit();
        if (sqlrc::succeeded(rc)) return true;
        SR_MSGLOGFILE({rt::Value(std::string(menu_texts::kNaoApagou) + tabela + ": " + rt::oneLine(cnn->cSQLError))});
        return false;
    };
    c.apagarIndice = [](const std::string& indice) { return SR_DROPINDEX(indice); };
    c.estrutura = [](const std::string& tabela) -> std::optional<std::vector<rt::FieldInfo>> {
        SR_CONNECTION* cnn = SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN")));
        if (!cnn) return std::nullopt;
        const std::optional<FieldList> fields = cnn->GetStruct(quotedAsNamed(tabela, cnn->nSystemID));
        if (!fields) {
            // The server's words go to the log; the screen says where.
            SR_MSGLOGFILE({rt::Value(std::string(menu_texts::kNaoLeuEstrutura) + tabela + ": " +
                                     rt::oneLine(cnn->cSQLError))});
            return std::nullopt;
        }
        std::vector<rt::FieldInfo> out;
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
        // Named as the list shows it.
        const std::string mostrada = rt::UPPER(tabela);
        if (falha && falha->subSystem == "SQLDRV" && falha->subCode == kSemColunaDeRecno)
            return std::string(menu_texts::kSemRecno) + SR_RECNONAME() + std::string(menu_texts::kSemRecnoFim) +
                   mostrada;
        if (falha) return std::string(menu_texts::kNaoAbriu) + mostrada + std::string(menu_texts::kOlheOLog);
        if (!aberta) return std::string(menu_texts::kNaoAbriu) + mostrada;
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
