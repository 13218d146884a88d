/*
 * Lists the external supervisor's shared tables, each with its SQL name, the alias it is opened by
 * and its field layout, and adds Banco, a helper bound to one driver connection. criarTodas walks
 * tabelas() in order, dropping each table through apagar before creating it with rt::dbCreate, so
 * every run starts from empty tables. rows reads back through plain SELECTs on that same
 * connection, past the work areas, and turns each value into trimmed text, so tests can compare
 * whole tables against string literals. Every Banco call acts on the connection number in conn_,
 * which usar changes.
 */
#pragma once
// The external supervisor's shared tables as the tests create them, and a
// small helper that makes, drops and reads them on one connection (the
// reads go straight to SQL, past the work areas under test).
#include <cctype>
#include <string>
#include <vector>

#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/value.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"

namespace rvz::supext_test {

// One table as tabelas() defines it: sql is the name given to SQL and to dbCreate, alias the name
// it is opened by.
struct Tabela {
    const char* sql;
    const char* alias;
    // Array of {name, type, width, decimals} arrays, built by the c, d and n helpers in tabelas().
    rt::Value fields;
};

// Builds a fresh vector on each call; criarTodas and apagarTodas both follow its order, so the
// order here is the creation order.
inline std::vector<Tabela> tabelas() {
    using rt::arr;
    // Character field of width w with no decimals, e.g. c("SITUACAO", 1) gives {"SITUACAO", "C",
    // 1, 0}.
    auto c = [](const char* n, int w) { return arr({n, "C", w, 0}); };
    // Date fields always take width 8, the length of the yyyymmdd text rows returns for dates.
    auto d = [](const char* n) { return arr({n, "D", 8, 0}); };
    // Numeric field of width w and zero decimals, which rows reads back through toInt.
    auto n = [](const char* n, int w) { return arr({n, "N", w, 0}); };
    return {
        {"m8390_dbf", "AU90",
         arr({c("NOMEPC", 80), c("WINDOLINUX", 1), d("DATAINICIO"), c("HORAINICIO", 8), d("DTULTCONFI"),
              c("HRULTCONFI", 8), c("SITUACAO", 1), n("NROPID", 12), c("CODIGESTAC", 40), c("ESTACSERVI", 30),
              c("EXECUTAVEL", 60), c("IPPCLOCAL", 120), c("ACESSOSITE", 1), c("NROCHECAG", 8), c("ULTNROCHEC", 8)})},
        {"m8392_dbf", "AU92",
         arr({c("NOMEPC", 80), c("WINDOLINUX", 1), d("DATAINICIO"), c("HORAINICIO", 8), d("DATAFINAL"),
              c("HORAFINAL", 8), c("SITUACAO", 1), n("NROPID", 12), c("ESTACSERVI", 30), c("EXECUTAVEL", 60),
              c("IPPCLOCAL", 120), c("ACESSOSITE", 1)})},
        {"m839_dbf", "AU9",
         arr({c("PARAMETRO", 250), c("NOMEPCLOCA", 80), c("WINDOLINUX", 1), c("CODPEDROEX", 8), d("DATAPEDIDO"),
              c("HORAPEDIDO", 8), n("TEMPOLIMIT", 6), c("SITUACAO", 1), c("PEDIUSITE", 1), c("ESTACSERVI", 30),
              c("USUARIO", 3), c("EXECUTAVEL", 60), c("NOMPCPEDIU", 80), c("WINLIPEDIU", 1), c("IPPCLOCAL", 120),
              c("PROARRAY", 1)})},
        {"m8391_dbf", "AU91",
         arr({c("NOMEPC", 80), c("WINDOLINUX", 1), c("CODROTEXTE", 8), d("DATAINICIO"), c("HORAINICIO", 8),
              d("DATAFINAL"), c("HORAFINAL", 8), n("NROPID", 12), c("PARAMETRO", 250), c("SITUACAO", 1),
              c("USUARIO", 3), c("ORIGEM", 1), c("ESTACSERVI", 30), c("EXECUTAVEL", 200), c("IPPCLOCAL", 120),
              n("AU93RECNO", 12), n("TRAVARECNO", 12), c("ALIASABRIU", 10), c("ALIASUSADO", 10)})},
        {"m8393_dbf", "AU93",
         arr({c("NOMEPC", 80), c("WINDOLINUX", 1), c("EXECUTAVEL", 200), c("ROTINA", 4), c("PARAMETRO", 250),
              c("TIPOSUPERV", 1), c("ESTACSERVI", 30), c("SITUACAO", 1), d("DATAINICIO"), c("HORAINICIO", 8),
              d("DATAFINAL"), c("HORAFINAL", 8), c("PEDNOMEPC", 80), c("PEDWINLIN", 1), c("PEDEXECUT", 60),
              c("PEDUSUARI", 3), d("DATAPEDIDO"), c("HORAPEDIDO", 8), c("ACESSOSITE", 1)})},
        {"m838_dbf", "AU8",
         arr({c("ROTINA", 4), d("DATAINICIO"), c("HORAINICIO", 8), c("SITUACAO", 1), c("EXECUTAVEL", 60),
              c("USUARIO", 3), c("ESTACSERVI", 30), c("IPPCLOCAL", 120), c("NOMEPCLOCA", 80), d("DATAFINAL"),
              c("HORAFINAL", 8)})},
        {"m3260_dbf", "CG0", arr({c("ULTPEDROEX", 8), c("ULTROTEXTE", 8), c("ULTNROSOCK", 10)})},
        {"m814_dbf", "AS4",
         arr({c("C037", 2), c("C299", 4), c("C300", 12), d("C262I"), c("C263I", 8), c("C301", 4), c("C302", 1),
              c("C001", 3), d("C262F"), c("C263F", 8)})},
    };
}

// The tables on one connection of the driver's registry.
class Banco {
public:
    explicit Banco(int conn = 0) : conn_(conn) {}
    void usar(int conn) { conn_ = conn; }
    int conn() const { return conn_; }

    // Drops the table and, on PostgreSQL, also its sequence named table + "_sq", then removes the
    // table's entries from SR_MGMNTINDEXES. Each statement is committed on its own and its result
    // is not checked; with no connection for conn_ nothing is done.
    void apagar(const std::string& table) {
        SR_CONNECTION* c = SR_GETCNN(conn_);
        if (!c) return;
        c->Exec("DROP TABLE IF EXISTS " + table, false);
        c->Commit();
        if (c->nSystemID == sysid::PostgreSQL) {
            c->Exec("DROP SEQUENCE IF EXISTS " + table + "_sq", false);
            c->Commit();
        }
        std::string up = table;
        // Upper-cases byte by byte through unsigned char so toupper never sees a negative value;
        // e.g. m8390_dbf becomes M8390_DBF to match TABLE_.
        for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        c->Exec("DELETE FROM SR_MGMNTINDEXES WHERE TABLE_ = '" + up + "'", false);
        c->Commit();
    }
    // Drops each table of tabelas() in turn.
    void apagarTodas() {
        for (const auto& t : tabelas()) apagar(t.sql);
    }
    // Creates every table; the failing table's name, or "" when all were made.
    std::string criarTodas() {
        for (const auto& t : tabelas()) {
            apagar(t.sql);
            SR_SETACTIVECONNECTION(conn_);
            // Stops at the first table dbCreate refuses and returns its SQL name; the tables
            // before it stay created, those after it are not touched.
            if (!rt::dbCreate(t.sql, t.fields, "SQLDRV", false, {}, conn_)) return t.sql;
        }
        return {};
    }

    // Runs one statement with no result set and commits; true only when the driver returns
    // sqlrc::Success.
    bool exec(const std::string& sql) {
        SR_CONNECTION* c = SR_GETCNN(conn_);
        const int rc = c->Exec(sql, false);
        c->Commit();
        return rc == sqlrc::Success;
    }

    // Live rows of a table as seen by SQL (right-trimmed text of the columns
    // asked, dates as yyyymmdd), in record order.
    std::vector<std::vector<std::string>> rows(const std::string& table, const std::string& cols,
                                               const std::string& where = "sr_deleted = ' '") {
        // cols and where go into the SELECT as given; the default where keeps only rows whose
        // sr_deleted is a blank.
        SR_CONNECTION* c = SR_GETCNN(conn_);
        rt::Value out;
        std::vector<std::vector<std::string>> result;
        const int rc =
            c->Exec("SELECT " + cols + " FROM " + table + " WHERE " + where + " ORDER BY sr_recno", true, true, &out);
        c->Commit();
        // A failed query yields one row with a single marker cell rather than an empty result, so
        // a comparison with the expected rows fails and names the table.
        if (rc != sqlrc::Success) return {{"<failed: " + table + ">"}};
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::vector<std::string> row;
            for (std::size_t j = 0; j < out.at(i).size(); ++j) {
                const rt::Value& v = out.at(i).at(j);
                // Strings are kept, dates become DTOS text, numbers the decimal text of toInt,
                // anything else empty; trailing blanks are then cut, so a width-80 NOMEPC holding
                // PC-TESTE reads as "PC-TESTE".
                std::string text = v.isString()   ? v.str()
                                   : v.isDate()   ? rt::DTOS(v.date())
                                   : v.isNumber() ? std::to_string(v.toInt())
                                                  : std::string();
                while (!text.empty() && text.back() == ' ') text.pop_back();
                row.push_back(text);
            }
            result.push_back(row);
        }
        return result;
    }

private:
    // Index into the driver's connection registry; 0 unless the constructor or usar sets another.
    int conn_;
};

using Linhas = std::vector<std::vector<std::string>>;

}  // namespace rvz::supext_test
