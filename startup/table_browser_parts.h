#pragma once
// Pieces of the table browser shared by its units: the framed list over
// G_DARRAY, the bounded wait for a table another session holds, and the
// screens of the keys D (rows), I (indexes), E (structure), P (find) and
// the drop.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "startup/table_browser.h"

namespace rvz::navegador {

// One framed list: frame, total line, the picker over `linhas`.  Answers
// the picker's key ("27" for Esc); `primeiro` and `atual` come and go back.
// In an empty list only the keys in `teclasSemItens` are answered.
std::string mostrarLista(int topo, std::string_view cabecalho, std::string_view titulo, std::string_view total,
                         std::string_view teclas, std::string_view barra, const std::vector<std::string>& linhas,
                         int& primeiro, int& atual, std::string_view teclasSemItens);

// Runs `tentativa` again while it answers EmUso, until kEsperaPelaTabela
// has passed, showing kEsperandoTabela between tries; Esc there leaves
// (`desistiu`).  Answers the last try.
ResultadoDaAcao comEspera(const std::function<ResultadoDaAcao()>& tentativa, bool& desistiu);
// What the operator is told of a try that did not come to pass: the table
// in use (with the server's words), the connection lost (perdaAvisada), or
// `falhou` for any other reason.  Each goes to "sqlerror.log" with the
// server's words.  True when the connection was lost (asked only with
// `verPerda`).
bool avisarFalha(const ResultadoDaAcao& r, bool desistiu, const std::string& falhou, bool verPerda = true);
// After something failed or came back empty: when the connection is lost,
// the operator is told (and to connect again) instead of `falhou`; true then.
bool perdaAvisada(const std::string& falhou);
// Ends what the connection's transaction holds (catalogue's encerrar).
void encerrarLeitura(bool paginas = false);

// `tabela` is the name as the server holds it (what the catalogue is
// given), `mostrada` the name as the list shows it.  Each answers false
// when it found the connection lost (and said so): the browser then leaves.
bool mostrarDados(const std::string& tabela, const std::string& mostrada);
bool mostrarIndices(const std::string& tabela);
bool mostrarEstrutura(const std::string& tabela, const std::string& mostrada);
// Drops the table, waiting for it as above; a refusal is told (in a drop
// of every table, not for a table gone meanwhile, such as a partition
// dropped with its parent).  False when the operator left a wait with Esc
// or the connection was lost.
bool apagarTabela(const std::string& tabela, const std::string& mostrada, bool deTodas);
// Asks for a table name prefix; on a match `primeiro` and `atual` point at it.
void procurarTabela(const std::vector<std::string>& tabelas, int& primeiro, int& atual);

}  // namespace rvz::navegador
