// The pending items of version updates (AN1) and the browse screens of the
// queue and of those items.
#include <string>

#include "console/messages.h"
#include "dbaccess/open_table.h"
#include "dbadmin/maintenance_queue.h"
#include "runtime/error.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "services/record_lock.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

constexpr std::string_view kPendencias = "AN1";
constexpr std::string_view kExecutado = "Comando Executado com Exito";
constexpr std::string_view kNaoExecutado = "Comando NAO Foi Executado com Exito";
constexpr std::string_view kSemTipo = "Nao achou o Tipo para Executar ";

// Runs one statement of a pending item on the active connection; the
// statement is the item's own text, written by the suite's update.
bool executarComando(const std::string& sql) {
    SR_CONNECTION* c = SR_GETCNN();
    if (!c || rt::ALLTRIM(sql).empty()) return false;
    const int rc = c->Exec(sql, false);
    if (rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo && rc != sqlrc::NoMoreData) {
        c->RollBack();
        return false;
    }
    c->Commit();
    return true;
}

void naoDisponivel(std::string_view rotina) {
    rt::Error e;
    e.subCode = 9106;
    e.subSystem = "RVZ";
    e.description = std::string(rotina) + " nao disponivel neste programa";
    e.operation = std::string(rotina);
    rt::raise(std::move(e));
}

}  // namespace

bool ATUALIZACAO_DE_VERSAO__EXECUTAR_PENDENCIA(std::string_view origin, std::string_view message) {
    RT_ROUTINE("ATUALIZACAO_DE_VERSAO__EXECUTAR_PENDENCIA");
    if (rt::UPPER(rt::ALLTRIM(origin)) != "A") {
        // The browse line form belongs to the pending-item screen.
        naoDisponivel("ATUALIZACAO_DE_VERSAO__EXECUTAR_PENDENCIA");
        return false;
    }
    const bool falar = rt::UPPER(rt::ALLTRIM(message)) != "N";
    rt::AreaSelect sel(kPendencias);
    if (!sel.ok() || rt::isEof()) return false;
    const std::string tipo = rt::ALLTRIM(rt::fieldGetByName("C847").str());
    if (tipo != "001") {
        if (falar) G_ERRO(std::string(kSemTipo) + "\"" + tipo + "\"");
        return false;
    }
    const std::int64_t recno = rt::recNo();
    if (!executarComando(rt::fieldGetByName("C844").str())) {
        if (falar) ALERTA(kNaoExecutado);
        return false;
    }
    rt::dbGoTo(recno);
    while (G_EM_USO()) {
    }
    rt::fieldPutByName("C841", rt::Value("F"));
    rt::dbCommit();
    G_DESTRAVA();
    if (falar) ALERTA(kExecutado);
    return true;
}

void ROTINA_PARALELA__CONSULTAR(std::string_view) { naoDisponivel("ROTINA_PARALELA__CONSULTAR"); }

void ATUALIZACAO_DE_VERSAO__PENDENCIAS_GERADAS(std::string_view) {
    naoDisponivel("ATUALIZACAO_DE_VERSAO__PENDENCIAS_GERADAS");
}

}  // namespace rvz
