// Purge of deleted rows and emptying of tables.
#include "dbadmin/purge.h"

#include <optional>
#include <string>

#include "console/messages.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

// The permission module checked before purging all tables.
constexpr std::string_view kModulo = "M5C12";
constexpr std::string_view kConfirma = "Confirma Limpar Registros Deletados de todas as tabelas";
constexpr std::string_view kFinal = "Final de Execucao da Rotina";
// Prefixes that are followed by the table name in error reports.
constexpr std::string_view kNaoExcluiuDeletados = "NAO Excluiu os Deletados no Banco de Dados de ";
constexpr std::string_view kNaoExcluiuTodos = "NAO Excluiu Todos no Banco de Dados de ";
// After kNaoExcluiuDeletados and a name the session's code page cannot
// write (no statement of the session can name that table).
constexpr std::string_view kForaDaPagina = ": nome fora da pagina de codigo da conexao, tabela inalcancavel";

// Runs one statement on the active connection, committed on its own; no
// error box from the driver: the caller reports in its own words.
bool runStatement(const std::string& sql) {
    // Without an active connection nothing runs and the answer is false.
    SR_CONNECTION* c = SR_GETCNN();
    if (!c) return false;
    const int rc = c->Exec(sql, false);
    // Success, success with info and no data count as done (a DELETE that matches no row may
    // report no data); anything else is rolled back so nothing half done stays pending.
    if (rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo && rc != sqlrc::NoMoreData) {
        c->RollBack();
        return false;
    }
    c->Commit();
    return true;
}

// `table` as a statement names it.
std::string deleteDeleted(const std::string& table, int sysId) {
    // Removes every row whose deleted-flag column, qualified for the connection's system, holds
    // 'T'; rows not marked deleted are kept.
    return "DELETE FROM " + table + " WHERE " + SR_DBQUALIFY(SR_DELETEDNAME(), sysId) + " = 'T'";
}

bool stopRequested() {
    // Only a pending Esc (code 27) stops the run; any other waiting key stays in the buffer.
    if (rt::nextKey() != 27) return false;
    // Consumes the Esc, so it does not reach the next prompt.
    rt::inkey(0);
    return true;
}

}  // namespace

bool temPermissao(std::string_view module) {
    if (!rt::routineExists("G_TEM_PERMISSAO")) return true;
    rt::Value arg[] = {rt::Value(module)};
    const rt::Value answer = rt::callRoutine("G_TEM_PERMISSAO", arg);
    // Only an explicit logical false denies; a program without the routine, or any other answer,
    // allows.
    return !(answer.isLogical() && !answer.logical());
}

bool APAGAR_DELETADOS_PACK_K_BD(std::string_view table) {
    RT_ROUTINE("APAGAR_DELETADOS_PACK_K_BD");
    SR_CONNECTION* c = SR_GETCNN();
    // The name is trimmed and qualified for the connection's system, while the error below shows
    // it as it was given.
    if (c && runStatement(deleteDeleted(SR_DBQUALIFY(rt::ALLTRIM(table), c->nSystemID), c->nSystemID))) return true;
    G_ERRO(std::string(kNaoExcluiuDeletados) + std::string(table));
    return false;
}

bool LIMPAR_ARQUIVO_ZAP_K_BD(std::string_view table) {
    RT_ROUTINE("LIMPAR_ARQUIVO_ZAP_K_BD");
    SR_CONNECTION* c = SR_GETCNN();
    // Removes all rows of the table, not only deleted ones, in one committed statement.
    if (c && runStatement("DELETE FROM " + SR_DBQUALIFY(rt::ALLTRIM(table), c->nSystemID))) return true;
    G_ERRO(std::string(kNaoExcluiuTodos) + std::string(table));
    return false;
}

std::vector<TabelaParaLimpar> tabelasParaLimpar() {
    std::vector<TabelaParaLimpar> out;
    SR_CONNECTION* c = SR_GETCNN();
    // No connection, or a failed listing, gives an empty list, so the purge then has nothing to go
    // through.
    const std::optional<std::vector<ListedTable>> list = c ? listSchemaTables(*c) : std::nullopt;
    if (!list) return out;
    for (const ListedTable& t : *list) {
        const std::string& name = t.reachable() ? t.name : t.shown;
        // Only tables whose name begins with M or m are taken.
        if (name.empty() || (name[0] != 'M' && name[0] != 'm')) continue;
        // An unreachable table keeps an empty name, which the purge reports instead of running a
        // statement.
        if (!t.reachable()) out.push_back({std::string(), t.shown});
        else if (nameMapsToItself(t.name)) out.push_back({t.name, rt::UPPER(t.name)});
        else out.push_back({t.name, rt::doubleQuoted(t.name)});
    }
    return out;
}

bool LIMPAR_REGISTROS_DELETADOS_TODOS_ARQUIVOS() {
    RT_ROUTINE("LIMPAR_REGISTROS_DELETADOS_TODOS_ARQUIVOS");
    if (!temPermissao(kModulo)) return false;
    if (!G_CONF(kConfirma)) return false;
    SR_CONNECTION* c = SR_GETCNN();
    if (!c) return false;
    // Pending buffers first: a row deleted in an open area but not yet
    // written would otherwise survive the purge.
    rt::workAreas().commitAll();
    const std::vector<TabelaParaLimpar> tables = tabelasParaLimpar();
    const std::string total = std::to_string(tables.size());
    bool stopped = false;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const TabelaParaLimpar& t = tables[i];
        G_MENS("Ajustando " + std::to_string(i + 1) + " de um total de " + total + " - Arquivo.: " + t.mostrada);
        // Checked after the progress message and before the statement, so the table shown when Esc
        // is pressed is left unpurged.
        if (stopRequested()) {
            stopped = true;
            break;
        }
        // Each table by its exact name: "M132_DBF" is not m132_dbf.
        if (t.nome.empty()) G_ERRO(std::string(kNaoExcluiuDeletados) + t.mostrada + std::string(kForaDaPagina));
        else if (!runStatement(deleteDeleted(exactTableName(*c, t.nome), c->nSystemID)))
            G_ERRO(std::string(kNaoExcluiuDeletados) + t.mostrada);
    }
    rt::workAreas().commitAll();
    ALERTA(kFinal);
    // Failures of single tables are only reported; the answer is false only when the run was
    // stopped.
    return !stopped;
}

void registerPurgeRoutines() {
    auto text = [](std::span<rt::Value> a, std::size_t i) {
        // A missing or non-string argument becomes an empty string.
        return i < a.size() && a[i].isString() ? a[i].str() : std::string();
    };
    rt::registerRoutine("LIMPAR_REGISTROS_DELETADOS_TODOS_ARQUIVOS",
                        [](std::span<rt::Value>) { return rt::Value(LIMPAR_REGISTROS_DELETADOS_TODOS_ARQUIVOS()); });
    rt::registerRoutine("APAGAR_DELETADOS_PACK_K_BD",
                        [text](std::span<rt::Value> a) { return rt::Value(APAGAR_DELETADOS_PACK_K_BD(text(a, 0))); });
    rt::registerRoutine("EXP_DO_BD_PARA_DBF", [text](std::span<rt::Value> a) {
        return rt::Value(EXP_DO_BD_PARA_DBF(text(a, 0), text(a, 1), text(a, 2)));
    });
    rt::registerRoutine("LIMPAR_ARQUIVO_ZAP_K_BD",
                        [text](std::span<rt::Value> a) { return rt::Value(LIMPAR_ARQUIVO_ZAP_K_BD(text(a, 0))); });
}

}  // namespace rvz
