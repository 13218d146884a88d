/*
 * Detects and reports a lost server session on the main connection, numbered by the global NCNN;
 * when that global is absent or not positive there is no main connection, so it never counts as
 * lost. Both the connection and its oSqlTransact session are checked. The seen test only reads
 * what the driver already noticed, while the full test also lets the driver check.
 */
#include "dbaccess/lost_connection.h"

#include <string>

#include "console/messages.h"
#include "runtime/names.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"

namespace rvz {

namespace {

int principal() { return rt::globalExists("NCNN") ? static_cast<int>(rt::nameNumber("NCNN")) : 0; }

}  // namespace

bool conexaoVistaPerdida(const SR_CONNECTION& c) {
    return c.sessionSeenLost() || (c.oSqlTransact && c.oSqlTransact->sessionSeenLost());
}

bool conexaoPerdida(SR_CONNECTION& c) {
    return conexaoVistaPerdida(c) || c.sessionLost() || (c.oSqlTransact && c.oSqlTransact->sessionLost());
}

bool conexaoPrincipalPerdida() {
    const int ncnn = principal();
    if (ncnn <= 0) return false;
    const SR_CONNECTION* c = SR_GETCNN(ncnn);
    return c && conexaoVistaPerdida(*c);
}

bool avisarSeConexaoPrincipalPerdida(std::string_view onde) {
    const int ncnn = principal();
    if (ncnn <= 0) return false;
    SR_CONNECTION* c = SR_GETCNN(ncnn);
    // The full test, not the seen one, so a session that died unnoticed is found here too.
    if (!c || !conexaoPerdida(*c)) return false;
    avisarConexaoPrincipalPerdida(onde);
    return true;
}

void avisarConexaoPrincipalPerdida(std::string_view onde) {
    std::string linha = std::string(kConexaoPerdidaLog) + "Conexao.: " + std::to_string(principal());
    if (!onde.empty()) linha += ", " + std::string(onde);
    SR_MSGLOGFILE({rt::Value(linha)});
    G_ERRO(kConexaoPerdida);
}

}  // namespace rvz
