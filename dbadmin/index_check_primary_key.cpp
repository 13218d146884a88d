// Whether the database enforces a table's primary key: two rows carrying
// one key are written, each in its own transaction; a refused write means
// the key is enforced.  The test rows that did go in are removed again.
#include <string>
#include <vector>

#include "dbaccess/open_table.h"
#include "dbadmin/index_check.h"
#include "dbadmin/structure.h"
#include "errors/error_report.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/transactions.h"

namespace rvz {
namespace {

// The field a key component names: "dtos(C262)" -> "C262".
std::string campoDoComponente(std::string c) {
    // When the component has a "(", the field is the text after it up to the first "," or ")": in
    // "dtos(C262)" open is 4 and close is 9, so 4 characters from index 5 give "C262", and
    // "str(N,5)" gives "N". A component with no "(" is kept whole.
    if (const auto open = c.find('('); open != std::string::npos) {
        const auto close = c.find_first_of(",)", open + 1);
        c = c.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    return rt::UPPER(rt::ALLTRIM(c));
}

// The value a test row puts in a key field of an empty table.
rt::Value valorDeTeste(const rt::Value& estrutura, const std::string& campo) {
    // Each structure row is read as name, type, width and decimals. A field that is not found, or
    // whose type is none of D, C and N, gets an empty value.
    for (std::size_t i = 0; estrutura.isArray() && i < estrutura.size(); ++i) {
        const rt::Value& row = estrutura.at(i);
        if (rt::UPPER(rt::ALLTRIM(row.at(0).str())) != campo) continue;
        const std::string tipo = rt::UPPER(row.at(1).str());
        const int largura = static_cast<int>(row.at(2).toInt());
        const int decimais = static_cast<int>(row.at(3).toInt());
        if (tipo == "D") return rt::Value(rt::today());
        if (tipo == "C") return rt::Value(std::string(static_cast<std::size_t>(largura), '9'));
        if (tipo == "N") {
            // The integer digits leave room for the decimals and the point. Width 10 with 2
            // decimals gives 10 - 3 = 7 nines, 9999999, and width 2 with 2 decimals gives 0, which
            // is raised to 1. At most 18 nines are parsed, which stays within std::stoll's range.
            const int inteiros = std::max(1, largura - (decimais > 0 ? decimais + 1 : 0));
            return rt::Value::integer(std::stoll(std::string(static_cast<std::size_t>(std::min(inteiros, 18)), '9')),
                                      largura);
        }
        return {};
    }
    return {};
}

}  // namespace

bool TEM_PRIMARY_KEY_CHAVE(std::string_view code, std::string_view aliasArg) {
    RT_ROUTINE("TEM_PRIMARY_KEY_CHAVE");
    const std::string codigo = rt::LOWER(rt::ALLTRIM(code));
    const std::string alias = rt::UPPER(rt::ALLTRIM(aliasArg));
    rt::Value campos = rt::Value::array();
    std::string aliasCatalogo, chave, descricao, achou;
    int indice = 0;
    TABELAS__OBTER_DADOS(codigo + ".dbf", campos, aliasCatalogo, indice, chave, descricao, achou);
    // False, meaning not enforced, when no alias is given, the catalog holds no key for the table,
    // or the table does not exist.
    if (alias.empty() || rt::ALLTRIM(chave).empty() || !TABELAS__EXISTE(codigo)) return false;

    std::vector<std::string> chaves;
    for (const std::string& c : keyComponentsOf(chave)) chaves.push_back(campoDoComponente(c));

    const bool abriu = G_BD_ABRE(alias);
    bool recusou = false;
    std::vector<std::int64_t> inseridos;
    {
        rt::AreaSelect sel(alias);
        if (sel.ok()) {
            std::vector<rt::Value> valores;
            const rt::Value estrutura = rt::dbStruct();
            // Copying the last row's key makes both test rows repeat a stored key. On an empty
            // table the area is at EOF and valorDeTeste builds the values, so the second row
            // repeats the first.
            rt::dbGoBottom();
            for (const std::string& c : chaves)
                valores.push_back(rt::isEof() ? valorDeTeste(estrutura, c) : rt::fieldGetByName(c));
            for (int vez = 0; vez < 2 && !recusou; ++vez) {
                std::int64_t recno = 0;
                SR_BEGINTRANSACTION();
                const auto erro = rt::protect([&] {
                    if (!rt::dbAppend()) return;
                    recno = rt::recNo();
                    for (std::size_t i = 0; i < chaves.size(); ++i) rt::fieldPutByName(chaves[i], valores[i]);
                    rt::dbCommit();
                    // A commit the database refuses counts as a refusal. The row is then not
                    // listed for removal even though recno was set.
                    if (!SR_COMMITTRANSACTION()) recusou = true;
                });
                // A runtime error inside the write is also taken as a refusal, after a rollback
                // and a report.
                if (erro) {
                    SR_ROLLBACKTRANSACTION();
                    MOSTRA_E_GRAVA_ERRO(*erro);
                    recusou = true;
                } else if (!recusou && recno > 0) {
                    inseridos.push_back(recno);
                }
                SR_ENDTRANSACTION();
                G_DESTRAVA();
            }
        }
    }
    A1_BD_CLOS_(alias, abriu);
    // Rows that did go in are deleted by sr_recno, after the area is closed, under one commit.
    if (SR_CONNECTION* c = SR_GETCNN(); c && !inseridos.empty()) {
        for (std::int64_t recno : inseridos)
            c->Exec("DELETE FROM " + codigo + "_dbf WHERE sr_recno = " + std::to_string(recno), false);
        c->Commit();
    }
    return recusou;
}

}  // namespace rvz
