// The daily step that deletes documents whose items were selected but never
// confirmed, once they are older than the days CG6 says to keep them.
#include "background/daily_run.h"

#include <cstdlib>

#include "background/daily_support.h"
#include "dbaccess/sql_helpers.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"

namespace rvz {

namespace {

constexpr std::string_view kDocumentos = "m674_dbf";
constexpr std::string_view kItens = "m675_dbf";
constexpr std::string_view kTipo = "MUL";
constexpr std::string_view kDescricao = "Exclusao de Documenos com Itens Selecionados e Nao Confirmados";
constexpr std::string_view kCrLf = "\r\n";

// One condition: c262 <= the first entry of the values array, the limit date.
rt::Value filtroAteOLimite() { return rt::arr({rt::arr({"c262", "D", "<=", "", "", ""})}); }

}  // namespace

// Takes C140 as number or text; " 30 " gives 30, while zero, negative or unreadable values such as
// "abc" fall back to kDiasPadraoDocumentos.
int diasParaManterDocumentos(const rt::Value& c140) {
    std::int64_t dias = 0;
    if (c140.isNumber()) dias = c140.toInt();
    else if (c140.isString()) dias = std::atoll(rt::ALLTRIM(c140.str()).c_str());
    return dias > 0 ? static_cast<int>(dias) : kDiasPadraoDocumentos;
}

rt::Date limiteDosDocumentos(rt::Date hoje, int dias) {
    // Goes back dias + 1 days: with dias 30 and today D, the limit is D - 31, so c262 <= limit
    // removes documents 31 or more days old.
    return rt::addDays(hoje, -static_cast<std::int64_t>(dias) - 1);
}

std::string APAGAR_DOCUMENTOS_C_ITENS_SELECIONADOS_E_NAO_CONFIRMADOS(LogDaExecucao& log) {
    RT_ROUTINE("APAGAR_DOCUMENTOS_C_ITENS_SELECIONADOS_E_NAO_CONFIRMADOS");
    rt::AreaSelect volta(rt::workAreas().current());
    const rt::Date hoje = rt::DATE();
    daily::Aberta cg6("CG6");
    // Nothing is counted or deleted unless CG6 opens and its first row can be locked.
    if (!cg6.ok() || !daily::primeiraLinhaTravada("CG6")) return {};
    const int dias = diasParaManterDocumentos(rt::fieldPos("C140") > 0 ? rt::fieldGetByName("C140") : rt::Value());
    // The effective days are written back, so a blank C140 ends up holding the default.
    daily::gravar("C140", rt::Value(dias));
    daily::liberar();

    const rt::Date limite = limiteDosDocumentos(hoje, dias);
    const rt::Value valores = rt::arr({rt::Value(limite)});
    // Counted before deleting, because a count afterwards would find none; the log reports this
    // total.
    const std::int64_t total =
        SR_EXISTTABLE(kDocumentos) ? SQL_KORVO__COUNT(kDocumentos, filtroAteOLimite(), valores) : 0;
    GRAVA_PROCESSO_EXECUTADO_ROTINA_DIARIA(
        log, kTipo,
        "Documentos Antes do Dia " + rt::DTOC(limite) + ", Qtde de Documentos Excluidos " + std::to_string(total),
        kDescricao);

    const rt::Value campos = rt::arr({rt::arr({"c262", "<="})});
    // Documents and their items are removed with the same c262 <= limit condition.
    if (SR_EXISTTABLE(kDocumentos)) SQL_KORVO__DELETE(kDocumentos, "AE4", campos, valores, "N");
    if (SR_EXISTTABLE(kItens)) SQL_KORVO__DELETE(kItens, "AE5", campos, valores, "N");

    // C142 gets today's date only when the row can be locked again.
    if (daily::primeiraLinhaTravada("CG6")) {
        daily::gravar("C142", rt::Value(hoje));
        daily::liberar();
    }
    // The report shows limit + 1, the oldest day that was kept.
    return std::string(kCrLf) + "-> Documentos com Itens Selecionados e Nao Confirmados" + std::string(kCrLf) +
           "   Deletados Antes do Dia " + rt::DTOC(rt::addDays(limite, 1)) + "  -> Total.: " + std::to_string(total) +
           std::string(kCrLf) + std::string(kCrLf);
}

}  // namespace rvz
