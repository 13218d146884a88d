/*
 * Manages the connection to the maker's site database and the opening of its two tables. The
 * connection number lives in the global N_CNN_SITE_KORVO and is used again only while SR_GETCNN
 * still knows it. SITE__ABRIR_ARQ_DO_SITE connects when needed and makes that connection active.
 * It then opens kor008_dbf or m837_dbf, creating the first through criarKor008 when allowed.
 * Through ConexaoAtivaGuardada, the connection that was active before is active again on return.
 * fecharConexaoDoSite ends the connection and zeroes the global.
 */
#include "update/site_database.h"

#include <optional>

#include "dbaccess/connections.h"
#include "dbaccess/open_table.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/rdd.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/transactions.h"
#include "update/site_settings.h"

namespace rvz {

namespace {

int conexaoDoSite() {
    const int n = static_cast<int>(rt::nameNumber("N_CNN_SITE_KORVO"));
    // A stale number, or 0, reads as no connection.
    return n > 0 && SR_GETCNN(n) ? n : 0;
}

void definirConexaoDoSite(int n) {
    // The global may not exist yet, so it is declared on first use instead of set.
    if (rt::globalExists("N_CNN_SITE_KORVO")) rt::setName("N_CNN_SITE_KORVO", rt::Value(n));
    else rt::declareGlobal("N_CNN_SITE_KORVO", rt::Value(n));
}

// Puts the connection that was active back when it goes out of scope.
class ConexaoAtivaGuardada {
public:
    ConexaoAtivaGuardada() : anterior_(SR_GETACTIVECONNECTION()) {}
    ~ConexaoAtivaGuardada() {
        // Restores only when the saved connection is still live; one ended in the meantime is left
        // inactive.
        if (anterior_ > 0 && SR_GETCNN(anterior_)) SR_SETACTIVECONNECTION(anterior_);
    }
    ConexaoAtivaGuardada(const ConexaoAtivaGuardada&) = delete;
    ConexaoAtivaGuardada& operator=(const ConexaoAtivaGuardada&) = delete;

private:
    int anterior_;
};

void fecharAlias(std::string_view alias) {
    rt::WorkAreas& areas = rt::workAreas();
    if (areas.byAlias(alias)) areas.close(areas.areaOfAlias(alias));
}

// Creates kor008_dbf with its tags on the active (site) connection, in one
// transaction; true when it exists afterwards.
bool criarKor008() {
    const std::string tabela(kTabelaExecutaveis);
    SR_BEGINTRANSACTION();
    bool confirmou = false;
    // Creation and indexing run under protect inside one transaction; a failed dbCreate raises so
    // that the rollback path below runs.
    const std::optional<rt::Error> falha = rt::protect([&] {
        if (!rt::dbCreate(tabela, estruturaKor008(), "SQLDRV", true, kAliasExecutaveis, SR_GETACTIVECONNECTION())) {
            rt::Error e;
            e.subSystem = "KORVO";
            e.description = "Nao conseguiu criar a tabela " + tabela;
            e.operation = "SITE__ABRIR_ARQ_DO_SITE";
            rt::raise(e);
            return;
        }
        rt::WorkArea* w = rt::currentArea();
        const auto& chaves = chavesKor008();
        for (std::size_t i = 0; w && i < chaves.size(); ++i) {
            rt::OrderCreateInfo ordem;
            ordem.bag = tabela + "_x";
            // Tags are numbered from 1 and zero-padded to two digits: keys 0..2 become "01", "02"
            // and "03", all in the bag kor008_dbf_x.
            ordem.tag = rt::STRZERO(rt::Value(static_cast<long long>(i + 1)), 2);
            ordem.keyText = chaves[i];
            w->orderCreate(ordem);
        }
        fecharAlias(kAliasExecutaveis);
        // The new table is closed before the commit; the caller opens it again through the normal
        // opening path.
        confirmou = SR_COMMITTRANSACTION();
    });
    if (falha) {
        SR_ROLLBACKTRANSACTION();
        fecharAlias(kAliasExecutaveis);
    }
    SR_ENDTRANSACTION();
    // Success needs no raised error, a confirmed commit and the table visible afterwards.
    return !falha && confirmou && SR_EXISTTABLE(tabela);
}

}  // namespace

rt::Value estruturaKor008() {
    return rt::arr({rt::arr({"TIPO", "C", 1, 0}), rt::arr({"BDOUDBF", "C", 1, 0}), rt::arr({"CODIGO", "C", 20, 0}),
                    rt::arr({"DATACOMPIL", "D", 8, 0}), rt::arr({"HORACOMPIL", "C", 8, 0}),
                    rt::arr({"VERSAOCOMP", "C", 15, 0}), rt::arr({"TAMANHO", "N", 12, 0}),
                    rt::arr({"DATAENVIO", "D", 8, 0}), rt::arr({"HORAENVIO", "C", 8, 0}),
                    rt::arr({"TEXTO", "M", 10, 0}), rt::arr({"C001", "C", 3, 0}), rt::arr({"C262", "D", 8, 0}),
                    rt::arr({"C263", "C", 8, 0})});
}

const std::vector<std::string>& chavesKor008() {
    static const std::vector<std::string> chaves = {"TIPO+BDOUDBF+CODIGO", "dtos(datacompil)+horacompil",
                                                    "dtos(dataenvio)+horaenvio"};
    return chaves;
}

void fecharConexaoDoSite() {
    const int n = conexaoDoSite();
    if (n > 0) {
        // The guard puts back the previously active connection unless that was the one just ended.
        ConexaoAtivaGuardada guarda;
        SR_ENDCONNECTION(n);
    }
    definirConexaoDoSite(0);
}

int SITE__ABRIR_ARQ_DO_SITE(bool criar, std::string_view qual) {
    RT_ROUTINE("SITE__ABRIR_ARQ_DO_SITE");
    // Not configured means a database type other than "P" or "M", or no host.
    if (estacaoLinux() && rt::nameText("V_LINUX_NAO_CONECTA_INTERNET") == "S") return 0;
    const SiteSettings s = siteSettings();
    if ((s.tipoBd != "P" && s.tipoBd != "M") || s.hostBd.empty()) return 0;

    ConexaoAtivaGuardada guarda;
    int conexao = conexaoDoSite();
    // Records whether this call made the connection, so that only a connection made here is ended
    // on failure.
    const bool conectouAgora = conexao == 0;
    if (conectouAgora) {
        conexao = CONECTAR_DATABASE__CONECTAR_BD(s.tipoBd, s.usuarioBd, s.senhaBd, s.databaseBd, s.hostBd, "",
                                                 "N_CNN_SITE_KORVO", "N");
        if (conexao <= 0) {
            definirConexaoDoSite(0);
            return 0;
        }
        definirConexaoDoSite(conexao);
    }
    SR_SETACTIVECONNECTION(conexao);

    // Any qual other than "E", in any case, selects the executables table.
    const bool executaveis = rt::UPPER(qual) != "E";
    const std::string tabela(executaveis ? kTabelaExecutaveis : kTabelaErrosDoSite);
    const std::string alias(executaveis ? kAliasExecutaveis : kAliasErrosDoSite);
    bool aberta = rt::workAreas().byAlias(alias) != nullptr;
    if (!aberta) {
        bool existe = SR_EXISTTABLE(tabela);
        // Only the executables table is created when missing, and only its absence alerts the
        // operator.
        if (!existe && executaveis && criar) existe = criarKor008();
        if (!existe) {
            if (executaveis) ALERTA(site_texts::kNaoAchouKor008);
        } else {
            // Opening selects a new work area, so the caller's area is selected again.
            const int areaAnterior = rt::workAreas().current();
            aberta = ABRE_ARQ_EM_DATABASE_POR_NCNN(tabela, alias, conexao);
            rt::workAreas().select(areaAnterior);
        }
    }
    if (!aberta) {
        if (conectouAgora) fecharConexaoDoSite();
        return 0;
    }
    return conexao;
}

}  // namespace rvz
