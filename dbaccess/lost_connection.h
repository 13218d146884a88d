#pragma once
// The main connection (NCNN) whose server session is gone: the server
// ended it (a restart, pg_terminate_backend, KILL), the network lost it, or
// the operator gave up waiting for an answer.  Every action that meets it
// tells the operator so, and to connect again, instead of reading the
// failure as a table without indexes or one that does not exist; the menu
// stops showing it as the connection in use.
#include <string_view>

namespace rvz {

inline constexpr std::string_view kConexaoPerdida = "Conexao com o Banco de Dados perdida, conecte de novo (opcao A)";
inline constexpr std::string_view kConexaoPerdidaLog = "Conexao com o Banco de Dados perdida: ";

class SR_CONNECTION;

// A connection is lost when its session, or the second session it keeps
// for control tables and locks, is gone.  Seen: the driver has already
// seen it end (the server is asked nothing).  Otherwise the driver finds
// out (on MariaDB a ping of each session).
bool conexaoVistaPerdida(const SR_CONNECTION& c);
bool conexaoPerdida(SR_CONNECTION& c);

// The main connection is open and seen lost.
bool conexaoPrincipalPerdida();

// After something on the main connection failed (or came back empty):
// whether its session is gone, as the driver finds (on MariaDB a ping).
// When it is, the loss goes to "sqlerror.log" (with `onde`, what was being
// done) and the operator is told to connect again; true then.
bool avisarSeConexaoPrincipalPerdida(std::string_view onde = {});

// The operator is told the main connection is lost (and it is logged),
// without asking the driver: for an action refused because it was seen lost.
void avisarConexaoPrincipalPerdida(std::string_view onde = {});

}  // namespace rvz
