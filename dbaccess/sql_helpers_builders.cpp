// The statement builders: SELECT with placeholders (and its COUNT form),
// DELETE, TRUNCATE, the highest value of a column, and the session list of
// the PostgreSQL server.
#include <algorithm>
#include <array>
#include <cctype>

#include "dbaccess/sql_helpers.h"
#include "dbaccess/sql_helpers_support.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/rdd.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "services/record_lock.h"
#include "sqldriver/sqlquote.h"

namespace rvz {

using namespace sqlh;

namespace {

// These are the only operators a filter or a DELETE may splice. They are compared after
// normalizarOperador, so they must be written in these upper-case, single-blank forms.
constexpr std::array<std::string_view, 11> kOperadores = {"=",  "<",  ">",    "<=",     ">=",      "<>",
                                                          "!=", "IN", "LIKE", "NOT IN", "NOT LIKE"};
// One to five opening or closing parentheses. Any other text is alerted and dropped.
constexpr std::array<std::string_view, 10> kParenteses = {"(", "((", "(((", "((((", "(((((",
                                                          ")", "))", ")))", "))))", ")))))"};

// Anything that is not text reads as "", which the name checks then reject.
std::string texto(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }

// Example: " not  like " becomes "NOT  LIKE" and then "NOT LIKE". Only runs of blanks collapse;
// tabs stay in place and fail the lookup.
std::string normalizarOperador(std::string_view op) {
    std::string o = rt::UPPER(rt::ALLTRIM(op));
    // "NOT  IN" and "not like" are the same operators.
    std::string compacto;
    for (char ch : o)
        if (!(ch == ' ' && !compacto.empty() && compacto.back() == ' ')) compacto += ch;
    return compacto;
}

bool operadorValido(const std::string& op) {
    return std::find(kOperadores.begin(), kOperadores.end(), op) != kOperadores.end();
}

// Trailing blanks are ignored and the comparison is case-insensitive, but fim must be upper case.
bool contemNoFim(std::string_view texto, std::string_view fim) {
    std::string t = rt::UPPER(rt::RTRIM(texto));
    return t.size() >= fim.size() && t.compare(t.size() - fim.size(), fim.size(), fim) == 0;
}

// Example: "clientes" gives "clientes_dbf", and "CLI_DBF " gives "cli_dbf". The suffix is never
// doubled, and the whole name is lower-cased.
std::string nomeDaTabela(std::string_view tabela) {
    std::string t(rt::ALLTRIM(tabela));
    if (!contemNoFim(t, "_DBF")) t += "_dbf";
    return rt::LOWER(t);
}

}  // namespace

// inicio is true at the start and after a dot, so empty parts fail: ".a", "a.", "a..b" and "1a" or
// "a.1b" are all rejected, while "t.campo" passes. The 128 limit counts the whole name, dot
// included.
bool nomeSqlValido(std::string_view nome) {
    if (nome.empty() || nome.size() > 128) return false;
    bool inicio = true;
    int pontos = 0;
    for (char ch : nome) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '.') {
            if (inicio || ++pontos > 1) return false;
            inicio = true;
            continue;
        }
        if (!(std::isalnum(c) || ch == '_')) return false;
        if (inicio && std::isdigit(c)) return false;
        inicio = false;
    }
    return !inicio;
}

// Input that is not an array gives no filters. The operator is kept untrimmed because
// normalizarOperador trims it later. The join and negation words are upper-cased here for exact
// comparison.
std::vector<FiltroSql> filtrosDoArray(const rt::Value& linhas) {
    std::vector<FiltroSql> out;
    if (!linhas.isArray()) return out;
    for (const rt::Value& l : *linhas.arr()) {
        FiltroSql f;
        f.campo = rt::ALLTRIM(texto(l.at(0)));
        f.tipo = rt::ALLTRIM(texto(l.at(1)));
        f.operador = texto(l.at(2));
        f.parenteses = rt::ALLTRIM(texto(l.at(3)));
        f.ligacao = rt::UPPER(rt::ALLTRIM(texto(l.at(4))));
        f.negacao = rt::UPPER(rt::ALLTRIM(texto(l.at(5))));
        out.push_back(std::move(f));
    }
    return out;
}

// Builds the statement and, alongside, which filter rows take a value: the
// empty-text comparison is written out in full and takes none, so the
// values of the rows after it stay on their own placeholders.
static std::string montarSelectComValores(std::string_view campos, std::string_view tabela,
                                          const std::vector<FiltroSql>& filtros, std::string_view ordem,
                                          std::string_view grupo, std::string_view limite, std::string_view leftJoin,
                                          const rt::Value* valores, rt::Array* usados) {
    // campos, tabela and leftJoin are appended as given. Only each filter's field and operator are
    // checked below.
    std::string sql = "SELECT " + std::string(campos) + " FROM " + std::string(tabela);
    if (!rt::ALLTRIM(leftJoin).empty()) sql += " " + std::string(rt::ALLTRIM(leftJoin));
    std::string cond;
    for (std::size_t i = 0; i < filtros.size(); ++i) {
        const FiltroSql& f = filtros[i];
        const std::string op = normalizarOperador(f.operador);
        // The first unacceptable field or operator alerts, raises the error and answers "".
        if (!nomeSqlValido(f.campo) || !operadorValido(op)) {
            alertaEFalha("sql_korvo__select(), campo ou operador invalido: " + f.campo + " " + op, "SQL_KORVO__SELECT");
            return {};
        }
        std::string abre, fecha;
        // An unknown parentheses text is only alerted; the condition is still written, without it.
        if (!f.parenteses.empty()) {
            if (std::find(kParenteses.begin(), kParenteses.end(), f.parenteses) == kParenteses.end())
                ALERTA("Nao Achou o Parametro Paranteses " + f.parenteses);
            else if (f.parenteses[0] == '(') abre = f.parenteses;
            else fecha = f.parenteses;
        }
        // Every iteration that reaches this line appends to cond, so this test holds only for the
        // first filter. That filter gets a blank instead of AND or OR, and its own join word is
        // ignored.
        const std::string juncao = cond.empty() && i == 0 ? " " : (f.ligacao == "OR" ? " OR " : " AND ");
        const std::string nao = f.negacao == "NOT" ? " NOT " : "";
        // Filter i takes value i of the list. Without a list, as from montarSelect, valor is
        // empty, textoVazio cannot hold, and every filter gets a placeholder.
        const rt::Value valor = valores && valores->isArray() ? valores->at(i) : rt::Value();
        // Example: {"NOME","S","="} with the value "  " writes "( NOME = '' OR NOME IS NULL )" and
        // collects nothing, so the next filter's value lands on the first "?".
        const bool textoVazio =
            rt::UPPER(f.tipo) == "S" && op == "=" && valor.isString() && rt::ALLTRIM(valor.str()).empty();
        if (textoVazio) {
            cond += juncao + " " + nao + abre + " ( " + f.campo + " = '' OR " + f.campo + " IS NULL ) " + fecha;
            continue;
        }
        if (op == "IN" || op == "NOT IN") cond += juncao + " " + nao + abre + f.campo + " " + op + " ( ? ) " + fecha;
        else cond += juncao + " " + nao + abre + f.campo + " " + op + " ? " + fecha;
        // usados grows in step with the placeholders written, which keeps values and "?" aligned.
        if (usados) usados->push_back(valor);
    }
    // When the text so far already contains WHERE, for example from leftJoin, the conditions
    // follow with AND, or directly when it also contains JOIN and ends in AND. cond already begins
    // with a blank.
    if (!cond.empty()) {
        const std::string maiusculo = rt::UPPER(sql);
        if (maiusculo.find("WHERE") != std::string::npos) {
            if (maiusculo.find("JOIN") != std::string::npos && contemNoFim(sql, "AND")) sql += cond;
            else sql += " AND " + cond;
        } else {
            sql += " WHERE " + cond;
        }
    }
    // Each clause is appended only when non-blank, in this order, with its text as given.
    if (!rt::ALLTRIM(ordem).empty()) sql += " ORDER BY " + std::string(ordem);
    if (!rt::ALLTRIM(grupo).empty()) sql += " GROUP BY " + std::string(grupo);
    if (!rt::ALLTRIM(limite).empty()) sql += " LIMIT " + std::string(limite);
    return sql;
}

std::string montarSelect(std::string_view campos, std::string_view tabela, const std::vector<FiltroSql>& filtros,
                         std::string_view ordem, std::string_view grupo, std::string_view limite,
                         std::string_view leftJoin) {
    // No values are passed, so the statement is built and no values are collected.
    return montarSelectComValores(campos, tabela, filtros, ordem, grupo, limite, leftJoin, nullptr, nullptr);
}

rt::Value SQL_KORVO__SELECT(std::string_view W_CAMPOS_A_SELECIONAR, std::string_view W_TABELA,
                            std::string_view W_ALIAS_TMP, std::string_view W_FUNCAO_GRAVA_TMP, const rt::Value& WCAMPOS,
                            const rt::Value& W_CAMPOS_PARA_FILTRAR, std::string_view W_ORDER,
                            std::string_view W_GROUP_BY, int NCNN_CONEXAO_PARA_ATIVAR,
                            std::string_view W_FUNCAO_ADICIONAL, std::string_view W_LIMIT,
                            std::string_view W_LEFT_JOIN) {
    RT_ROUTINE("SQL_KORVO__SELECT");
    const bool contar = rt::UPPER(rt::ALLTRIM(W_FUNCAO_ADICIONAL)) == "COUNT";
    rt::Array valores;
    const std::string sql = montarSelectComValores(W_CAMPOS_A_SELECIONAR, W_TABELA, filtrosDoArray(WCAMPOS), W_ORDER,
                                                   W_GROUP_BY, W_LIMIT, W_LEFT_JOIN, &W_CAMPOS_PARA_FILTRAR, &valores);
    // An empty statement means the builder rejected a filter. The count form answers 0; the other
    // form answers false.
    if (sql.empty()) return contar ? rt::Value(0) : rt::Value(false);
    ConexaoAtivada ativa(NCNN_CONEXAO_PARA_ATIVAR);
    SR_CONNECTION* c = nullptr;
    // The guard above has already switched connections, so connection 0 here is the requested one.
    // Only the values of filters that got a placeholder are passed.
    const bool rodou = EXEC__OLD__COMANDO_SQL(sql, rt::Value::array(std::move(valores)), c, 0);
    if (contar) {
        std::int64_t n = 0;
        // Rows are counted by fetching them all. The statement is freed whenever a connection
        // exists, even when it did not run.
        if (rodou && c)
            while (c->Fetch() == sqlrc::Success) ++n;
        if (c) c->FreeStatement();
        return rt::Value(static_cast<long long>(n));
    }
    // The temporary alias is emptied once the statement has been sent, even when it failed.
    if (!rt::ALLTRIM(W_ALIAS_TMP).empty()) {
        rt::AreaSelect sel{rt::ALLTRIM(W_ALIAS_TMP)};
        if (sel.ok() && rt::currentArea()) rt::currentArea()->zap();
    }
    rt::Array linhas;
    bool parou = false;
    if (rodou && c) {
        for (;;) {
            rt::Array linha;
            if (c->Fetch(&linha) != sqlrc::Success) break;
            linhas.push_back(rt::Value::array(std::move(linha)));
            // After each row, a pending Esc is consumed with inkey(0) and reading stops. The rows
            // already read are then not written.
            if (rt::nextKey() == 27) {
                rt::inkey(0);
                parou = true;
                break;
            }
        }
        c->FreeStatement();
    }
    // Writing starts only after reading ends. For each row the global is set and the expression
    // evaluated; the global is declared once if it is missing.
    if (!parou && !rt::ALLTRIM(W_FUNCAO_GRAVA_TMP).empty()) {
        if (!rt::globalExists("W_VETOR_RETORNO")) rt::declareGlobal("W_VETOR_RETORNO", rt::Value());
        for (const rt::Value& l : linhas) {
            rt::setName("W_VETOR_RETORNO", l);
            rt::evalExpression(W_FUNCAO_GRAVA_TMP);
        }
    }
    // The answer is whether the statement ran, also when Esc stopped the writing.
    return rt::Value(rodou);
}

std::int64_t SQL_KORVO__COUNT(std::string_view W_TABELA, const rt::Value& WCAMPOS,
                              const rt::Value& W_CAMPOS_PARA_FILTRAR, std::string_view W_CAMPOS_USADOS_NO_WHERE,
                              int NCNN_CONEXAO_PARA_ATIVAR) {
    RT_ROUTINE("SQL_KORVO__COUNT");
    // The count is the number of fetched rows, so the field list changes only what is transferred.
    // It defaults to "*".
    const std::string campos =
        rt::ALLTRIM(W_CAMPOS_USADOS_NO_WHERE).empty() ? "*" : std::string(W_CAMPOS_USADOS_NO_WHERE);
    return SQL_KORVO__SELECT(campos, W_TABELA, "", "", WCAMPOS, W_CAMPOS_PARA_FILTRAR, "", "", NCNN_CONEXAO_PARA_ATIVAR,
                             "COUNT")
        .toInt();
}

// Values are quoted straight into the text, with no placeholders. Pair i of W_CAMPOS goes with
// W_ARRAY[i], and the count comes from W_ARRAY. IN forms are rejected because each value is a
// single literal.
std::string montarDelete(std::string_view tabela, const rt::Value& W_CAMPOS, const rt::Value& W_ARRAY, int nSystemID) {
    if (!W_ARRAY.isArray() || W_ARRAY.size() == 0) {
        alertaEFalha("Nao Possui Campos do w_array em sql_korvo__delete()", "SQL_KORVO__DELETE");
        return {};
    }
    if (!nomeSqlValido(rt::ALLTRIM(tabela))) {
        alertaEFalha("sql_korvo__delete(), tabela invalida: " + std::string(tabela), "SQL_KORVO__DELETE");
        return {};
    }
    std::string cond;
    for (std::size_t i = 0; i < W_ARRAY.size(); ++i) {
        // When W_CAMPOS is not an array the pair is empty, so the field reads "" and fails the
        // name check.
        const rt::Value& par = W_CAMPOS.isArray() ? W_CAMPOS.at(i) : rt::Value();
        const std::string campo = rt::ALLTRIM(texto(par.at(0)));
        const std::string op = normalizarOperador(texto(par.at(1)));
        if (!nomeSqlValido(campo) || !operadorValido(op) || op == "IN" || op == "NOT IN") {
            alertaEFalha("sql_korvo__delete(), campo ou operador invalido: " + campo + " " + op, "SQL_KORVO__DELETE");
            return {};
        }
        const rt::Value& v = W_ARRAY.at(i);
        std::string c;
        if (v.isString()) {
            // Blank text keeps the given operator. Example: "<>" writes "( CAMPO <> '' OR CAMPO IS
            // NULL )".
            if (rt::ALLTRIM(v.str()).empty()) c = " ( " + campo + " " + op + " '' OR " + campo + " IS NULL ) ";
            else c = campo + " " + op + " " + SR_SQLQUOTEDSTRING(v, nSystemID, true) + " ";
        } else if (v.isNumber()) {
            const rt::Number& n = v.numInfo();
            // A whole-valued decimal passes: 12.0 is written as 12, while 12.5 is rejected.
            if (!n.isInt && n.d != static_cast<double>(static_cast<std::int64_t>(n.d))) {
                alertaEFalha("sql_korvo__delete(), nao esta preparado para campos numericos com decimal",
                             "SQL_KORVO__DELETE");
                return {};
            }
            // The whole number goes through the driver's quoting as text, for example 12 as a
            // quoted "12".
            c = campo + " " + op + " " + SR_SQLQUOTEDSTRING(rt::Value(std::to_string(v.toInt())), nSystemID, true) +
                " ";
        } else if (v.isDate()) {
            // The driver's own date literal: a date written in the screen's
            // date format would be read day-for-month by the server.
            c = campo + " " + op + " " + SR_SQLQUOTEDSTRING(v, nSystemID, true) + " ";
        } else {
            alertaEFalha("sql_korvo__delete(), nao preparado para campo nao numerico e caracter", "SQL_KORVO__DELETE");
            return {};
        }
        // Every condition is joined with AND.
        cond += (cond.empty() ? "" : " AND ") + c;
    }
    return "DELETE FROM " + std::string(rt::ALLTRIM(tabela)) + " WHERE " + cond;
}

bool SQL_KORVO__DELETE(std::string_view WTABELA, std::string_view W_ALIAS, const rt::Value& W_CAMPOS,
                       const rt::Value& W_ARRAY, std::string_view W_TRAVAR, int NCNN_CONEXAO_PARA_ATIVAR) {
    RT_ROUTINE("SQL_KORVO__DELETE");
    // The wait is skipped when W_TRAVAR is "n" or "N" or the alias is blank. Otherwise it repeats
    // for as long as G_EM_USO is true for the selected alias's current record.
    if (rt::UPPER(W_TRAVAR) != "N" && !rt::ALLTRIM(W_ALIAS).empty()) {
        rt::AreaSelect sel{rt::ALLTRIM(W_ALIAS)};
        if (sel.ok() && rt::currentArea())
            while (G_EM_USO()) {}
    }
    ConexaoAtivada ativa(NCNN_CONEXAO_PARA_ATIVAR);
    SR_CONNECTION* c = SR_GETCONNECTION(0);
    // True on every path, including no connection or a rejected list, so callers cannot tell the
    // outcome.
    if (!c) return true;
    const std::string sql = montarDelete(WTABELA, W_CAMPOS, W_ARRAY, c->nSystemID);
    if (sql.empty()) return true;
    // The statement runs in "N" mode on connection 0, which the guard above has already made the
    // requested one.
    COMANDO_SQL__KORVO(sql, "N", "N", nullptr, 0);
    return true;
}

bool SQL_KORVO__DELETAR_TODOS_OS_REGISTROS(std::string_view WTABELA) {
    RT_ROUTINE("SQL_KORVO__DELETAR_TODOS_OS_REGISTROS");
    const std::string tabela(rt::ALLTRIM(WTABELA));
    if (!nomeSqlValido(tabela)) {
        alertaEFalha("sql_korvo__deletar_todos_os_registros(), tabela invalida: " + tabela,
                     "SQL_KORVO__DELETAR_TODOS_OS_REGISTROS");
        return false;
    }
    // The runner's "N" mode makes the answer a plain true or false. The work areas are committed
    // afterwards whatever the result.
    const bool ok = COMANDO_SQL__KORVO("TRUNCATE TABLE " + tabela, "N").logical();
    rt::workAreas().commitAll();
    return ok;
}

std::string montarMaiorNumero(std::string_view tabela, std::string_view coluna, std::string_view numericoCaracter,
                              std::string_view colunaExtra, int nSystemID) {
    // The table name gets its "_dbf" and is lower-cased before validation; column names keep their
    // case.
    const std::string t = nomeDaTabela(tabela);
    const std::string col(rt::ALLTRIM(coluna)), extra(rt::ALLTRIM(colunaExtra));
    if (!nomeSqlValido(t) || !nomeSqlValido(col) || (!extra.empty() && !nomeSqlValido(extra))) return {};
    std::string sql = "select " + col + (extra.empty() ? "" : ", " + extra) + " from " + t;
    // "N" (either case) orders by the column cast to an integer, so "10" ranks above "9".
    // Otherwise the column's own ordering is used.
    if (rt::UPPER(numericoCaracter) == "N") {
        // MySQL and MariaDB cast to SIGNED; "integer" is PostgreSQL's word.
        const bool my = nSystemID == sysid::MySQL || nSystemID == sysid::MariaDB;
        // Example: column "codigo" on PostgreSQL gives "select codigo from x_dbf order by CAST(
        // codigo as integer) DESC LIMIT 1 ".
        sql += " order by CAST( " + col + (my ? " as SIGNED) DESC LIMIT 1 " : " as integer) DESC LIMIT 1 ");
    } else {
        sql += " order by " + col + " DESC LIMIT 1 ";
    }
    return sql;
}

rt::Value SQL_KORVO__MAIOR_NUMERO(std::string_view tabela, std::string_view coluna,
                                  std::string_view W_NUMERICO_CARACTER, std::string_view colunaExtra,
                                  rt::Value* valorExtra) {
    RT_ROUTINE("SQL_KORVO__MAIOR_NUMERO");
    SR_CONNECTION* c = SR_GETCNN(0);
    // With no connection the system id is 0, which takes the non-MySQL cast.
    const std::string sql = montarMaiorNumero(tabela, coluna, W_NUMERICO_CARACTER, colunaExtra, c ? c->nSystemID : 0);
    if (sql.empty()) {
        alertaEFalha("sql_korvo__maior_numero(), nome invalido: " + std::string(tabela) + " " + std::string(coluna),
                     "SQL_KORVO__MAIOR_NUMERO");
        return rt::Value(0);
    }
    const rt::Value linhas = COMANDO_SQL__KORVO(sql, "A", "N");
    // "A" mode answers an empty array on failure, so a failed statement also answers 0.
    if (linhas.size() == 0) return rt::Value(0);
    const rt::Value& linha = linhas.at(0);
    // valorExtra is set only when a row came back and colunaExtra is non-blank.
    if (valorExtra && !rt::ALLTRIM(colunaExtra).empty()) *valorExtra = linha.at(1);
    const rt::Value& v = linha.at(0);
    if (v.isNumber()) return v;
    // A text column still answers a number: "00042" becomes 42.
    if (v.isString()) return rt::VAL(rt::ALLTRIM(v.str()));
    return rt::Value(0);
}

namespace {

bool ehPostgres() {
    SR_CONNECTION* c = SR_GETCNN(0);
    // This checks only the active connection.
    return c && c->nSystemID == sysid::PostgreSQL;
}

}  // namespace

rt::Value CONEXOES_ATIVAS__OBTER_TODAS() {
    RT_ROUTINE("CONEXOES_ATIVAS__OBTER_TODAS");
    // On other servers this answers an empty array without sending any statement.
    if (!ehPostgres()) return rt::Value::array();
    return COMANDO_SQL__KORVO(
        "select datname, pid, usename, application_name, client_addr, client_hostname, backend_start from "
        "pg_stat_activity  ",
        "A", "N");
}

bool CONEXOES_ATIVAS__FECHAR_TODAS__MENOS_ATUAL() {
    RT_ROUTINE("CONEXOES_ATIVAS__FECHAR_TODAS__MENOS_ATUAL");
    if (!ehPostgres()) return false;
    // The session's own server process is pg_backend_pid(); comparing it
    // with this program's process id would end this session too.
    return COMANDO_SQL__KORVO(
               " SELECT pg_terminate_backend(pid)  FROM pg_stat_activity  WHERE pid <> "
               "pg_backend_pid() ; ",
               "N")
        .logical();
}

bool CONEXOES_ATIVAS__FECHAR_TODAS__INCLUSIVE_ATUAL() {
    RT_ROUTINE("CONEXOES_ATIVAS__FECHAR_TODAS__INCLUSIVE_ATUAL");
    if (!ehPostgres()) return false;
    // This also ends this program's own session. The answer follows the runner's "N" mode.
    return COMANDO_SQL__KORVO(" SELECT pg_terminate_backend(pid)  FROM pg_stat_activity ", "N").logical();
}

}  // namespace rvz
