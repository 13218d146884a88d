// The browser's default catalogue: the SQL driver on the main connection,
// every statement on exactly the table the list named.
#include <memory>
#include <optional>

#include "dbaccess/lost_connection.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/lock_wait.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "startup/menu_texts.h"
#include "startup/table_browser.h"

namespace rvz {

namespace {

namespace tx = menu_texts;

CatalogoDaConexao& catalogoAtual() {
    static CatalogoDaConexao c = catalogoPadrao();
    return c;
}

// The SQL work area's error number for a table without its record-number
// column.
constexpr int kSemColunaDeRecno = 24;

SR_CONNECTION* principal() { return SR_GETCNN(static_cast<int>(rt::nameNumber("NCNN"))); }

ResultadoDaAcao resultado(const TableActionResult& r) {
    ResultadoDaAcao out;
    if (!r.done) out.estado = r.lockNotGranted ? ResultadoDaAcao::Estado::EmUso : ResultadoDaAcao::Estado::Falhou;
    out.motivo = r.reason;
    if (!r.foreignIndexes.empty()) {
        // Which indexes were left, and whose they are.
        out.aviso = std::string(tx::kIndicesDeOutraTabela);
        for (std::size_t i = 0; i < r.foreignIndexes.size(); ++i)
            out.aviso += (i ? ", " : "") + r.foreignIndexes[i].index + " (" + r.foreignIndexes[i].table + ")";
        out.motivo = out.aviso;
    }
    return out;
}

ResultadoDaAcao semConexao() { return {ResultadoDaAcao::Estado::Falhou, "sem conexao", {}}; }

}  // namespace

bool driverSqlPresente() {
    if (!rt::findRdd("SQLDRV")) SQLDRV_REGISTER();
    return rt::findRdd("SQLDRV") != nullptr;
}

CatalogoDaConexao catalogoPadrao() {
    CatalogoDaConexao c;
    c.tabelas = []() -> std::optional<std::vector<TabelaListada>> {
        SR_CONNECTION* cnn = principal();
        if (!cnn) return std::nullopt;
        const auto lidas = listSchemaTables(*cnn);
        if (!lidas) {
            SR_MSGLOGFILE({rt::Value(std::string(tx::kNaoLeuLista) + ": " + rt::oneLine(cnn->cSQLError))});
            return std::nullopt;
        }
        std::vector<TabelaListada> out;
        for (const ListedTable& t : *lidas) out.push_back({t.reachable() ? t.name : t.shown, t.reachable()});
        return out;
    };
    c.conexaoPerdida = [] {
        SR_CONNECTION* cnn = principal();
        return !cnn || conexaoPerdida(*cnn);
    };
    c.indices = [](const std::string& tabela) {
        SR_CONNECTION* cnn = principal();
        return cnn ? listIndexesAsNamed(*cnn, tabela) : std::vector<std::vector<std::string>>{};
    };
    c.reservar = [](const std::string& tabela) {
        SR_CONNECTION* cnn = principal();
        return cnn ? resultado(probeTableAsNamed(*cnn, tabela, kTentativaDeLeitura)) : semConexao();
    };
    // A drop never waits in the server's queue for the table: every later
    // reader of it (the shop's tills) would wait behind it there.
    c.apagarTabela = [](const std::string& tabela) {
        SR_CONNECTION* cnn = principal();
        return cnn ? resultado(dropTableAsNamed(*cnn, tabela, std::chrono::milliseconds(0))) : semConexao();
    };
    c.apagarIndice = [](const std::string& tabela, const std::string& indice) {
        SR_CONNECTION* cnn = principal();
        return cnn ? resultado(dropIndexOfTable(*cnn, tabela, indice, std::chrono::milliseconds(0))) : semConexao();
    };
    c.existe = [](const std::string& tabela) {
        SR_CONNECTION* cnn = principal();
        return cnn && tableExistsAsNamed(*cnn, tabela);
    };
    c.estrutura = [](const std::string& tabela) -> std::optional<std::vector<rt::FieldInfo>> {
        SR_CONNECTION* cnn = principal();
        if (!cnn) return std::nullopt;
        std::optional<FieldList> fields;
        // A table dropped meanwhile makes the driver raise: it ends here as
        // a message (the error dialog's Quit would end the program).
        const std::optional<rt::Error> falha =
            rt::protect([&] { fields = cnn->GetStruct(exactTableName(*cnn, tabela)); });
        if (falha || !fields) {
            // The server's words go to the log; the screen says where.
            SR_MSGLOGFILE({rt::Value(std::string(tx::kNaoLeuEstrutura) + tabela + ": " +
                                     rt::oneLine(falha ? falha->description : cnn->cSQLError))});
            return std::nullopt;
        }
        std::vector<rt::FieldInfo> out;
        for (const FieldInfo& f : *fields) out.push_back({f.name, f.type, f.len, f.dec});
        return out;
    };
    c.abrir = [](const std::string& tabela) -> std::string {
        if (!driverSqlPresente()) return "Leitura de tabelas SQL" + std::string(tx::kAindaNaoDisponivel);
        // Named as the list shows it.
        const std::string mostrada = rt::UPPER(tabela);
        // The work area reaches a table by the name its file-name mapping
        // makes: another name would open another table.
        if (!nameMapsToItself(tabela)) return std::string(tx::kNomeForaDoPadrao);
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
            return std::string(tx::kSemRecno) + SR_RECNONAME() + std::string(tx::kSemRecnoFim) + mostrada;
        if (falha) return std::string(tx::kNaoAbriu) + mostrada + std::string(tx::kOlheOLog);
        if (!aberta) return std::string(tx::kNaoAbriu) + mostrada;
        return {};
    };
    // The bounded wait of the pages read while rows are browsed: set again
    // in each transaction (PostgreSQL), kept for the session until the
    // browse ends (MySQL/MariaDB).
    auto paginas = std::make_shared<std::unique_ptr<LockWaitLimit>>();
    c.encerrar = [paginas](bool lerPaginas) {
        SR_CONNECTION* cnn = principal();
        if (!cnn) {
            paginas->reset();
            return;
        }
        if (cnn->nTransacCount == 0) cnn->Commit();
        if (!lerPaginas) paginas->reset();
        else if (*paginas) (*paginas)->renew();
        else *paginas = std::make_unique<LockWaitLimit>(*cnn, kEsperaDeUmaPagina);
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
