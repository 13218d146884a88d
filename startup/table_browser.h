#pragma once
// The table browser of the main menu (option C): the tables of the active
// connection in a list; find one by prefix, look at its rows, its indexes
// and its structure, drop it, its indexes, or every table.
//
// Every action reaches exactly the table of the highlighted line, by the
// name the server holds (never the one the driver's file-name mapping would
// make of it), or refuses and says why.  Nothing the browser read stays
// locked once its screen has what it needs, and a table another session
// holds is waited for a bounded time, with a message the operator can
// leave with Esc.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/rdd.h"

namespace rvz {

// How long the browser waits for a table another session holds (kEspera:
// in tries of kTentativa for a read, of no wait at all for a drop, the
// message shown between them), and how long a page of rows waits while the
// rows are browsed.
inline constexpr std::chrono::seconds kEsperaPelaTabela{30};
inline constexpr std::chrono::milliseconds kTentativaDeLeitura{1000};
inline constexpr std::chrono::milliseconds kIntervaloEntreTentativas{500};
inline constexpr std::chrono::seconds kEsperaDeUmaPagina{5};

// What one try of an action came to.
struct ResultadoDaAcao {
    enum class Estado { Feito, EmUso, Falhou };
    Estado estado = Estado::Feito;
    std::string motivo;  // the server's words when not done
    // What the operator is told when not done, in place of the plain
    // refusal ("" for that).
    std::string aviso;
    bool feito() const { return estado == Estado::Feito; }
};

// A table of the list: its name as the server holds it; or, for a name
// with a character the session's code page lacks (no statement of the
// session can name it, so no action reaches it), how the list shows it
// (those characters as <U+20AC>) and `alcancavel` false.
struct TabelaListada {
    std::string nome;
    bool alcancavel = true;
};

// What the browser asks of the active connection.  The program's default
// goes through the SQL driver; tests install their own.  Each action is one
// try: a lock another session holds makes it answer EmUso at once (drops)
// or after kTentativaDeLeitura (reads); the browser tries again.
struct CatalogoDaConexao {
    // The tables; nullopt when the server did not answer.
    std::function<std::optional<std::vector<TabelaListada>>()> tabelas;
    // After a list that could not be read: whether the connection is lost.
    std::function<bool()> conexaoPerdida;
    // Index rows of a table, each {index file, index name, key}; an index
    // the driver did not register has no index file.
    std::function<std::vector<std::vector<std::string>>(const std::string& tabela)> indices;
    // The table's read lock for what is read of it next (E, D).
    std::function<ResultadoDaAcao(const std::string& tabela)> reservar;
    std::function<ResultadoDaAcao(const std::string& tabela)> apagarTabela;
    std::function<ResultadoDaAcao(const std::string& tabela, const std::string& indice)> apagarIndice;
    // Whether the table is still there (a partition goes with its parent).
    std::function<bool(const std::string& tabela)> existe;
    // Columns of a table; nullopt when they cannot be read (the reason in
    // "sqlerror.log").
    std::function<std::optional<std::vector<rt::FieldInfo>>(const std::string& tabela)> estrutura;
    // Opens the table in the current work area under the alias "AA", not
    // exclusive; answers "" or the reason it could not.
    std::function<std::string(const std::string& tabela)> abrir;
    // Ends the connection's transaction: nothing read stays locked.  With
    // `paginas` the pages read next wait at most kEsperaDeUmaPagina for a
    // lock (while rows are browsed); without, no limit is kept.
    std::function<void(bool paginas)> encerrar;
};
CatalogoDaConexao catalogoPadrao();
// Installs a catalogue; returns the previous one.
CatalogoDaConexao definirCatalogo(CatalogoDaConexao catalogo);
const CatalogoDaConexao& catalogoEmUso();
// True when the SQL work area "SQLDRV" is registered with the table
// run-time (registered here on first need).
bool driverSqlPresente();

// The browser; Esc returns to the menu, and so does dropping a table or
// every table.  "Drop all" leaves the driver's own control tables (names
// starting "SR") alone, so the live connection keeps working.  A lost
// connection is told, logged and no longer offered as the main one.
void ARQUIVOS_DA_CONEXAO_ATIVA();

// Lines of the lists, as shown: a name longer than its column moves left
// so it shows whole.
std::string linhaDaTabela(const std::string& nome);
std::string linhaDoIndice(const std::vector<std::string>& linha);
// Names as the list shows them: upper-cased, accented letters too (the
// names come in the session's single-byte encoding); a name whose
// upper-cased form another listed name shares shows as the server holds
// it, and so does, in double quotes, a name that starts or ends with a
// blank ("trail " is not TRAIL).
std::vector<std::string> nomesMostrados(const std::vector<std::string>& reais);
std::string maiusculas(std::string_view texto);
// The find text as looked up: trimmed, upper-cased, every "." made "_".
std::string textoProcurado(const std::string& digitado);
// The drop's question, "? (S/N)" kept on an 80-column row for a long name.
std::string perguntaDeExclusao(const std::string& nome);

}  // namespace rvz
