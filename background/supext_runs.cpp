// Runs under the supervisor's control: starting the pending requests (AU9
// row -> AU91 run row + AU93 log row), and ending the runs whose deadline
// has come (killed, "T") or whose process has gone ("F").
#include <cstdlib>

#include "background/routine_request.h"
#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"

namespace rvz {

namespace {

using namespace supext;

rt::Value entradaDaExecucao() {
    rt::Array e(ex::Itens);
    e[ex::Pc - 1] = rt::Value(texto("NOMEPC"));
    e[ex::WinLin - 1] = rt::Value(texto("WINDOLINUX"));
    e[ex::Codigo - 1] = rt::Value(texto("CODROTEXTE"));
    e[ex::DataInicio - 1] = rt::Value(dataTexto("DATAINICIO"));
    e[ex::HoraInicio - 1] = rt::Value(texto("HORAINICIO"));
    e[ex::DataFinal - 1] = rt::Value(dataTexto("DATAFINAL"));
    e[ex::HoraFinal - 1] = rt::Value(texto("HORAFINAL"));
    e[ex::Pid - 1] = rt::Value(static_cast<long long>(numero("NROPID")));
    e[ex::Parametro - 1] = rt::Value(texto("PARAMETRO"));
    e[ex::TravaRecno - 1] = rt::Value(static_cast<long long>(numero("TRAVARECNO")));
    e[ex::AliasAbriu - 1] = rt::Value(texto("ALIASABRIU"));
    e[ex::AliasUsado - 1] = rt::Value(texto("ALIASUSADO"));
    e[ex::Situacao - 1] = rt::Value(texto("SITUACAO"));
    e[ex::Usuario - 1] = rt::Value(texto("USUARIO"));
    e[ex::Origem - 1] = rt::Value(texto("ORIGEM"));
    e[ex::Estacao - 1] = rt::Value(texto("ESTACSERVI"));
    e[ex::Executavel - 1] = rt::Value(texto("EXECUTAVEL"));
    e[ex::Ip - 1] = rt::Value(texto("IPPCLOCAL"));
    e[ex::Au93Recno - 1] = rt::Value(static_cast<long long>(numero("AU93RECNO")));
    e[ex::Au91Recno - 1] = rt::Value(static_cast<long long>(rt::recNo()));
    return rt::Value::array(std::move(e));
}

std::string pos(std::string_view s, std::size_t from1, std::size_t len) {
    if (from1 == 0 || s.size() < from1) return {};
    return std::string(s.substr(from1 - 1, len));
}

// Deletes record `recno` of the current area unless it is gone already.
// False when the record could not be locked (the write is tried again).
bool apagarSeAindaExiste(std::int64_t recno) {
    rt::dbGoTo(recno);
    if (rt::isEof() || rt::isDeleted()) return true;
    if (!rt::dbRLock()) return false;
    rt::dbDelete();
    rt::dbCommit();
    rt::dbUnlock();
    return true;
}

// Ends one run in the tables: its log row gets the state and the end, its
// run row goes, its routine lock is released.
void encerrarExecucao(const rt::Value& run, std::string_view state) {
    // The run leaves the list either way (its process is gone); rows that
    // could not be written keep their last state.
    (void)gravarComTentativas(kTentativasGravacao, "SUPEXT_ATIVAS_CHECAR", [&] {
        const std::int64_t logRecno = itemNumero(run, ex::Au93Recno);
        if (logRecno > 0 && selecionar("AU93")) {
            rt::dbGoTo(logRecno);
            if (!rt::isEof()) {
                if (!rt::dbRLock()) return false;
                gravar("SITUACAO", state);
                gravarData("DATAFINAL", hoje());
                gravar("HORAFINAL", agora());
                rt::dbCommit();
                rt::dbUnlock();
            }
        }
        const std::int64_t runRecno = itemNumero(run, ex::Au91Recno);
        if (runRecno > 0 && selecionar("AU91") && !apagarSeAindaExiste(runRecno)) return false;
        return true;
    });
    TravaUso lock;
    lock.travou = itemNumero(run, ex::TravaRecno) > 0 && !itemTexto(run, ex::AliasUsado).empty();
    lock.recno = itemNumero(run, ex::TravaRecno);
    lock.alias = itemTexto(run, ex::AliasUsado);
    lock.abriu = false;
    if (lock.travou) SUPEXT_USO_SIMULTANEO__DESTRAVAR(lock, pos(itemTexto(run, ex::Parametro), 9, 4));
}

// Writes the log and run rows of a started request and deletes its queue
// row, in one transaction.  The run entry, or nil when it failed.
rt::Value registrarInicio(const rt::Value& pedido, const InicioDaRotina& r, std::string_view autor) {
    std::string user = itemTexto(pedido, pd::Usuario), pc = itemTexto(pedido, pd::Pc),
                wl = itemTexto(pedido, pd::WinLin), exe = itemTexto(pedido, pd::Executavel);
    if (!autor.empty()) SUPEXT_DADOS_AUTOR__OBTEM_CAMPOS(autor, pc, wl, exe, user);
    const std::string inicio = r.inicioTrava.size() == 16 ? r.inicioTrava : carimbo();
    const int limit = r.limite > 0 ? r.limite : static_cast<int>(itemNumero(pedido, pd::Limite));
    std::string dataFim, horaFim;
    somarSegundos(inicio.substr(0, 8), inicio.substr(8, 8), static_cast<std::int64_t>(limit) * 60, dataFim, horaFim);

    rt::Value entry;
    // The run code's counter row exists before the transaction takes it.
    if (!supextGarantirLinhaDoContador()) return entry;
    const bool committed = gravarComTentativas(kTentativasGravacao, "SUPEXT_DEOUTROS_EXECUTAR", [&] {
        entry = rt::Value();
        if (!selecionar("AU93") || !rt::dbAppend()) return false;
        gravar("NOMEPC", nomeDoPc());
        gravar("WINDOLINUX", winLin());
        gravar("EXECUTAVEL", r.executavel);
        gravar("ROTINA", pos(r.parametro, 9, 4));
        gravar("PARAMETRO", r.parametro);
        gravar("TIPOSUPERV", "P");
        gravar("ESTACSERVI", itemTexto(pedido, pd::Estacao));
        gravar("SITUACAO", "A");
        gravarData("DATAINICIO", inicio.substr(0, 8));
        gravar("HORAINICIO", inicio.substr(8, 8));
        gravar("PEDNOMEPC", pc);
        gravar("PEDWINLIN", wl);
        gravar("PEDEXECUT", exe);
        gravar("PEDUSUARI", user);
        gravarData("DATAPEDIDO", itemTexto(pedido, pd::Data));
        gravar("HORAPEDIDO", itemTexto(pedido, pd::Hora));
        gravar("ACESSOSITE", rt::nameText("V_KORVO_INI_TEM_ACESSO_SITE_KORVO") == "S" ? "S" : "N");
        rt::dbCommit();
        const std::int64_t logRecno = rt::recNo();
        rt::dbUnlock();

        const std::string code = supextProximoContadorNaTransacao("ULTROTEXTE");
        if (code.empty() || !selecionar("AU91") || !rt::dbAppend()) return false;
        gravar("NOMEPC", nomeDoPc());
        gravar("WINDOLINUX", winLin());
        gravar("CODROTEXTE", code);
        gravarData("DATAINICIO", inicio.substr(0, 8));
        gravar("HORAINICIO", inicio.substr(8, 8));
        gravarData("DATAFINAL", dataFim);
        gravar("HORAFINAL", horaFim);
        gravarNumero("NROPID", r.pid, 12);
        gravar("PARAMETRO", r.parametro);
        gravar("SITUACAO", "A");
        gravar("USUARIO", user);
        gravar("ORIGEM", "P");
        gravar("ESTACSERVI", itemTexto(pedido, pd::Estacao));
        gravar("EXECUTAVEL", r.executavel);
        gravar("IPPCLOCAL", itemTexto(pedido, pd::Ip));
        gravarNumero("AU93RECNO", logRecno, 12);
        gravarNumero("TRAVARECNO", r.travaRecno, 12);
        gravar("ALIASABRIU", r.abriuTrava ? r.aliasTrava : std::string());
        gravar("ALIASUSADO", r.aliasTrava);
        rt::dbCommit();
        entry = entradaDaExecucao();
        rt::dbUnlock();
        if (selecionar("CG0")) rt::dbUnlock();

        return selecionar("AU9") && apagarSeAindaExiste(itemNumero(pedido, pd::Au9Recno));
    });
    // The last try's entry names rows that were rolled back.
    return committed ? entry : rt::Value();
}

// A request that can never run (not a request string, unknown routine)
// leaves the queue; its fault was reported when it was checked.
void descartarPedido(const rt::Value& pedido) {
    // Best effort: a request row that could not be deleted stays in the
    // queue table and is never run.
    (void)gravarComTentativas(kTentativasGravacao, "SUPEXT_DEOUTROS_EXECUTAR", [&] {
        return selecionar("AU9") && apagarSeAindaExiste(itemNumero(pedido, pd::Au9Recno));
    });
}

bool pedidoValido(std::string_view request) {
    std::string word, routine;
    if (!SUPEXT_CONSISTE_PARAMETRO_EXTERNO("123", request, word, routine)) return false;
    return normalizarPedido(routine, request).ok;
}

}  // namespace

void SUPEXT_CARREGAR_LISTAS() {
    RT_ROUTINE("SUPEXT_CARREGAR_LISTAS");
    rt::AreaSelect keep(rt::workAreas().current());
    rt::ArrayRef runs = lista(kListaExecucoes);
    runs->clear();
    lista(kListaPedidos)->clear();
    bool abriu = false;
    if (abrir("AU91", abriu)) {
        std::string pc = nomeDoPc();
        while (!pc.empty() && pc.back() == ' ') pc.pop_back();
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
            if (!rt::isDeleted() && texto("NOMEPC") == pc && texto("WINDOLINUX") == winLin())
                runs->push_back(entradaDaExecucao());
    }
    supextCarregarPedidos(true);
}

void SUPEXT_ATIVAS_CHECAR() {
    RT_ROUTINE("SUPEXT_ATIVAS_CHECAR");
    rt::AreaSelect keep(rt::workAreas().current());
    rt::ArrayRef runs = lista(kListaExecucoes);
    rt::Array ficam;
    for (const rt::Value& run : *runs) {
        const double restante =
            tempoEntre("S", hoje(), agora(), itemTexto(run, ex::DataFinal), itemTexto(run, ex::HoraFinal));
        const std::int64_t pid = itemNumero(run, ex::Pid);
        if (restante <= 0) {
            supextMatarProcesso(pid);
            encerrarExecucao(run, "T");
        } else if (!supextProcessoAtivo(pid)) {
            encerrarExecucao(run, "F");
        } else {
            ficam.push_back(run);
        }
    }
    *runs = std::move(ficam);
}

void SUPEXT_DEOUTROS_EXECUTAR() {
    RT_ROUTINE("SUPEXT_DEOUTROS_EXECUTAR");
    rt::AreaSelect keep(rt::workAreas().current());
    rt::ArrayRef pendentes = lista(kListaPedidos);
    rt::Array ficam;
    const rt::Array atuais = *pendentes;
    for (const rt::Value& pedido : atuais) {
        std::string autor, request;
        SUPEXT_DADOS_AUTOR__CALCULA_PARAMETRO(itemTexto(pedido, pd::Parametro), autor, request);
        if (!pedidoValido(request)) {
            descartarPedido(pedido);
            continue;
        }
        const InicioDaRotina r = SUPEXT_CHAMADO_DO_SUPERVISOR(request);
        if (!r.iniciou) {
            ficam.push_back(pedido);  // lock held or re-run interval not passed: stays queued
            continue;
        }
        const rt::Value entry = registrarInicio(pedido, r, autor);
        if (entry.isArray()) {
            lista(kListaExecucoes)->push_back(entry);
            continue;
        }
        // Not recorded: a run nobody watches must not go on; the request
        // stays queued for the next cycle.
        supextMatarProcesso(r.pid);
        if (!r.aliasTrava.empty()) {
            TravaUso lock;
            lock.travou = true;
            lock.alias = r.aliasTrava;
            lock.recno = r.travaRecno;
            SUPEXT_USO_SIMULTANEO__DESTRAVAR(lock, request.substr(8, 4));
        }
        ficam.push_back(pedido);
    }
    *lista(kListaPedidos) = std::move(ficam);
}

}  // namespace rvz
