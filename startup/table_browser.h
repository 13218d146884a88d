#pragma once
// The table browser of the main menu (option C): the tables of the active
// connection in a list; find one by prefix, look at its rows, its indexes
// and its structure, drop it, its indexes, or every table.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/rdd.h"

namespace rvz {

// What the browser asks of the active connection.  The program's default
// goes through the SQL driver; tests install their own.  The list shows the
// names upper-cased (as SR_LISTTABLES gives them, and as they are found);
// every action gets the name as the server holds it, since MariaDB's table
// names are case-sensitive on Linux.
struct CatalogoDaConexao {
    // Table names as the server holds them.
    std::function<std::vector<std::string>()> tabelas;
    // Index rows of a table, each at least {index file, index name, key}
    // (SR_LISTINDEX).
    std::function<std::vector<std::vector<std::string>>(const std::string& tabela)> indices;
    // SR_DROPTABLE; false (the reason in "sqlerror.log") when the table
    // stays.
    std::function<bool(const std::string& tabela)> apagarTabela;
    std::function<bool(const std::string& indice)> apagarIndice;  // SR_DROPINDEX
    // Columns of a table; nullopt when they cannot be read (the reason in
    // "sqlerror.log").
    std::function<std::optional<std::vector<rt::FieldInfo>>(const std::string& tabela)> estrutura;
    // Opens the table in the current work area under the alias "AA", not
    // exclusive; answers "" or the reason it could not.
    std::function<std::string(const std::string& tabela)> abrir;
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
// starting "SR") alone, so the live connection keeps working.
void ARQUIVOS_DA_CONEXAO_ATIVA();

// Lines of the lists, as shown.
std::string linhaDaTabela(const std::string& nome);
std::string linhaDoIndice(const std::vector<std::string>& linha);
// The find text as looked up: trimmed, upper-cased, every "." made "_".
std::string textoProcurado(const std::string& digitado);

}  // namespace rvz
