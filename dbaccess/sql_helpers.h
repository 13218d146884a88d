#pragma once
// SQL helpers: application code that runs SQL straight on a connection
// instead of through a work area.  A SELECT builder with "?" placeholders,
// a DELETE builder, a truncate, a row count, the highest value of a column,
// and the general statement runner with its result modes and result grid.
//
// Every helper may run on another connection (its number above 0) and
// makes the main connection NCNN the active one again afterwards.
// Statements with placeholders go through the driver's parser and code
// generator, which fill the "?" from a value list with the driver's quoting
// and write the database's dialect.  Names that the builders splice into a
// statement (fields, tables, operators) are checked first: anything that is
// not a plain name or a known operator is a programming fault (alert, then
// a run-time error), never part of a statement.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "runtime/value.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {

// The file that receives the statement a parse error was found in.
inline constexpr std::string_view kArquivoErroSql = "sql__erro.kor";

// Parses `statement`, fills its placeholders from `valores` (an array) and
// runs it on connection `conexao` (0 = the active one), leaving its result
// open for Fetch on `oConexao`.  A parse error shows the alert, writes
// "sql__erro.kor" and answers false (nothing is run); a statement error
// goes to the driver's run-time error.  True when it ran.
[[nodiscard]] bool EXEC__OLD__COMANDO_SQL(std::string_view statement, const rt::Value& valores,
                                          SR_CONNECTION*& oConexao, int conexao = 0);

// The general runner, inside a driver transaction.  Modes:
//   "V" next value after the first column of the first row (number + 1, or
//       the text + 1 zero-padded to its length); failure 0
//   "N" true when it ran; failure false
//   "L" the row count; failure 0
//   "A" the rows (array of arrays); failure an empty array
//   other: true when it ran, false on failure
// `mostrar` "S" shows the rows in a list.  A data-changing statement runs
// once.  `oConexao` receives the connection object used.
rt::Value COMANDO_SQL__KORVO(std::string_view W_SQL, std::string_view WRETORNAR_DADO = {},
                             std::string_view W_MOSTRAR_ARRAY = "N", SR_CONNECTION** O_SQL_CONEXAO = nullptr,
                             int NCNN_CONEXAO_PARA_ATIVAR = 0);

// One condition of the SELECT builder: {field, type ("S" text), operator,
// parentheses, "AND"/"OR", "NOT"}.
struct FiltroSql {
    std::string campo;
    std::string tipo;
    std::string operador = "=";
    std::string parenteses;
    std::string ligacao;  // "OR" joins with OR, anything else with AND
    std::string negacao;  // "NOT" negates
};

// Turns the run-time's filter rows (arrays of up to six texts) into filters.
std::vector<FiltroSql> filtrosDoArray(const rt::Value& linhas);

// The statement the SELECT builder runs (values stay as "?" placeholders).
// Answers "" after an alert when a name or operator is not acceptable.
std::string montarSelect(std::string_view campos, std::string_view tabela, const std::vector<FiltroSql>& filtros,
                         std::string_view ordem, std::string_view grupo, std::string_view limite,
                         std::string_view leftJoin = {});

// SELECT builder.  With W_FUNCAO_ADICIONAL "COUNT" answers the row count;
// otherwise empties the temporary alias (when given), reads every row and,
// for each, sets the global W_VETOR_RETORNO to the row and evaluates
// W_FUNCAO_GRAVA_TMP; answers whether the statement ran.  Esc pressed while
// the rows are read stops before anything is written.
rt::Value SQL_KORVO__SELECT(std::string_view W_CAMPOS_A_SELECIONAR, std::string_view W_TABELA,
                            std::string_view W_ALIAS_TMP, std::string_view W_FUNCAO_GRAVA_TMP, const rt::Value& WCAMPOS,
                            const rt::Value& W_CAMPOS_PARA_FILTRAR, std::string_view W_ORDER = {},
                            std::string_view W_GROUP_BY = {}, int NCNN_CONEXAO_PARA_ATIVAR = 0,
                            std::string_view W_FUNCAO_ADICIONAL = {}, std::string_view W_LIMIT = {},
                            std::string_view W_LEFT_JOIN = {});

// Row count of the table under the filters.
std::int64_t SQL_KORVO__COUNT(std::string_view W_TABELA, const rt::Value& WCAMPOS,
                              const rt::Value& W_CAMPOS_PARA_FILTRAR, std::string_view W_CAMPOS_USADOS_NO_WHERE = {},
                              int NCNN_CONEXAO_PARA_ATIVAR = 0);

// The DELETE statement for {field, operator} pairs and their values; every
// value is quoted by the driver for the database `nSystemID`.  Answers ""
// after the alert and the run-time error for a list it cannot take.
std::string montarDelete(std::string_view tabela, const rt::Value& W_CAMPOS, const rt::Value& W_ARRAY, int nSystemID);

// DELETE builder.  Unless W_TRAVAR is "N", first waits until the current
// record of W_ALIAS is free (G_EM_USO).  True.
bool SQL_KORVO__DELETE(std::string_view WTABELA, std::string_view W_ALIAS, const rt::Value& W_CAMPOS,
                       const rt::Value& W_ARRAY, std::string_view W_TRAVAR = {}, int NCNN_CONEXAO_PARA_ATIVAR = 0);

// "TRUNCATE TABLE " + table on the active connection.  True when it ran.
bool SQL_KORVO__DELETAR_TODOS_OS_REGISTROS(std::string_view WTABELA);

// Highest value of `coluna` in the table (base name or name ending in
// "_dbf"); W_NUMERICO_CARACTER "N" orders by the column read as an integer.
// 0 when the table has no rows.  With `colunaExtra`, `valorExtra` receives
// that column of the same row.
rt::Value SQL_KORVO__MAIOR_NUMERO(std::string_view tabela, std::string_view coluna,
                                  std::string_view W_NUMERICO_CARACTER = "N", std::string_view colunaExtra = {},
                                  rt::Value* valorExtra = nullptr);

// The statement SQL_KORVO__MAIOR_NUMERO runs ("" for an unacceptable name).
std::string montarMaiorNumero(std::string_view tabela, std::string_view coluna, std::string_view numericoCaracter,
                              std::string_view colunaExtra, int nSystemID);

// Sessions of the PostgreSQL server (empty on other servers).
rt::Value CONEXOES_ATIVAS__OBTER_TODAS();
// Ends every other session of the server (PostgreSQL only).
bool CONEXOES_ATIVAS__FECHAR_TODAS__MENOS_ATUAL();
// Ends every session including this one (PostgreSQL only).
bool CONEXOES_ATIVAS__FECHAR_TODAS__INCLUSIVE_ATUAL();

// True for a plain SQL name: letters, digits and "_", optionally qualified
// with one "." (alias.field); not starting with a digit.
bool nomeSqlValido(std::string_view nome);

// How COMANDO_SQL__KORVO shows and records the error of a statement it
// caught.  The show-and-record report lives in the error layer above this
// one, so the program installs it at start; until then the error's one-line
// text goes to the alert.  Answers the previous one.
using RelatarErroDoComando = std::function<void(const rt::Error&)>;
RelatarErroDoComando definirRelatorioDoErroSql(RelatarErroDoComando relatar);

// Registers the helpers by name.
void registerSqlHelperRoutines();

}  // namespace rvz
