#pragma once
// Purge of deleted rows: the rows the SQL work area has marked deleted
// (deleted-flag column "T") are removed for good, from one table or from
// every suite table of the active connection, and a table can be emptied.
// Table names reach statements only quoted as identifiers, values only as
// literals, so a name read from the catalogue or typed by a caller can
// never run as SQL.
#include <string>
#include <string_view>
#include <vector>

namespace rvz {

// Menu entry, module "M5C12": after G_CONF, every table of the active
// connection whose name begins with "M" loses its deleted rows, each
// reached by its exact name; a table that fails is reported, and so is one
// whose name the session cannot write, and the purge goes on.  False when
// refused, not permitted, stopped with Esc or not connected.
bool LIMPAR_REGISTROS_DELETADOS_TODOS_ARQUIVOS();

// Removes the deleted rows of one table; on failure shows
// "NAO Excluiu os Deletados no Banco de Dados de " + table.
bool APAGAR_DELETADOS_PACK_K_BD(std::string_view table);
// Removes every row of one table; on failure shows
// "NAO Excluiu Todos no Banco de Dados de " + table.
bool LIMPAR_ARQUIVO_ZAP_K_BD(std::string_view table);

// Copies a suite table into folder + "/" + file (".dbf" added when
// missing) with its memo file.  A table missing from the database is
// reported ("Nao Achou o arquivo no banco de dados ") and nothing is
// written; a copy that fails midway keeps the older file.  The alias is
// carried for callers and not used: the table is read by name.
bool EXP_DO_BD_PARA_DBF(std::string_view folder, std::string_view file, std::string_view alias);

// A table the purge visits: its name exactly as the server holds it (case
// and blanks kept; empty when the session's code page cannot write it, so
// no statement of the session can reach it), and as the purge shows it
// (the driver's own names upper case, "M001_DBF"; any other as the server
// holds it, in double quotes, so that "m001_dbf " is not read as the
// driver's m001_dbf; one the session cannot write with those characters
// as <U+20AC>).
struct TabelaParaLimpar {
    std::string nome;
    std::string mostrada;
};
// The tables the purge visits: those of the driver's schema whose name
// begins with "M" or "m", in the listed order.  One name the session
// cannot write does not keep the others from the list.
std::vector<TabelaParaLimpar> tabelasParaLimpar();

// Whether the operator may use a module: the suite's permission routine
// G_TEM_PERMISSAO by name; a routine that answers nothing (this program
// has no user permissions) lets everyone in, only an explicit false keeps
// the operator out.
bool temPermissao(std::string_view module);

void registerPurgeRoutines();

}  // namespace rvz
