// The request queue: a program queues a routine request for its PC's
// supervisor in AU9 under a request code from CG0, and the supervisor
// loads the new requests of its PC into its pending list.
#include <cstdlib>

#include "background/gate.h"
#include "background/routine_catalogue.h"
#include "background/routine_request.h"
#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "services/append_once.h"
#include "services/record_lock.h"

namespace rvz {

namespace {

using namespace supext;

constexpr std::string_view kModulo = "SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR";

std::string pos(std::string_view s, std::size_t from1, std::size_t len) {
    if (from1 == 0 || s.size() < from1) return {};
    return std::string(s.substr(from1 - 1, len));
}

// The counters live in the first row of CG0.  An empty table gets that row
// under the table's lock before any counter transaction (two processes
// starting together would otherwise each append a row holding 1, and every
// later code would come from the first row, one code issued twice).
bool garantirLinhaDoContador() {
    bool abriu = false;
    if (!abrir("CG0", abriu)) return false;
    return appendOnceUnderTableLock(
        [] {
            rt::dbGoTop();
            return !rt::isEof();
        },
        [] {});
}

// Next value of a CG0 counter, taken under the first row's lock.  Call
// inside a transaction: the lock holds until it commits, so two processes
// never get the same code.  An empty table (its row not created first) is
// a failed try: a row appended here would hold no lock in the database.
std::string proximoContador(std::string_view field) {
    bool abriu = false;
    if (!abrir("CG0", abriu)) return {};
    rt::dbGoTop();
    if (rt::isEof()) return {};
    while (G_EM_USO()) {}
    const std::int64_t next = numero(field) + 1;
    gravarNumero(field, next, 8);
    rt::dbCommit();
    return digitos(next, 8);
}

// A try that could not have the row's lock (another process held it past
// the lock's waits) or whose write the server refused (a deadlock, a lock
// wait time-out) is rolled back whole, counter step and all, and reported;
// the next try starts a new transaction and reads the counter again.
std::string contadorEmTransacao(std::string_view field) {
    if (!garantirLinhaDoContador()) return {};
    std::string code;
    const bool committed = gravarComTentativas(kTentativasGravacao, "SUPEXT_PROXIMO_CODIGO", [&] {
        code.clear();
        code = proximoContador(field);
        if (selecionar("CG0")) rt::dbUnlock();
        return !code.empty();
    });
    // A counter step that did not commit gave no code: handing it out would
    // give the next caller the same one.
    return committed ? code : std::string();
}

bool enviar(std::string_view requestIn, std::string_view askedSite, std::string_view requesterIn) {
    RT_ROUTINE("SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR");
    if (BACKGROUND_NAO_RODAR()) return false;
    std::string requester(requesterIn), semAutor;
    std::string embutido;
    SUPEXT_DADOS_AUTOR__CALCULA_PARAMETRO(requestIn, embutido, semAutor);
    if (requester.empty()) requester = embutido;
    const std::string request = semAutor + requester;

    const std::string routine = pos(request, 9, 4);
    int limit = 0;
    if (semAutor.size() >= 21) limit = std::atoi(pos(semAutor, 16, 6).c_str());
    if (limit <= 0) {
        RotinaDados dados;
        SUPEXT_DADOS_DA_ROTINA(routine, semAutor, dados);
        limit = dados.limite;
    }
    std::string user = rt::nameText("VUSU"), pc = nomeDoPc(), wl = winLin(), exe = rt::nameText("V_ARQUIVO_EXECUTAVEL");
    if (!requester.empty()) SUPEXT_DADOS_AUTOR__OBTEM_CAMPOS(requester, pc, wl, exe, user);
    std::string alvoPc, alvoWl;
    SUPEXT_SELECIONAR_QUAL_SUPERVISOR_USAR(alvoPc, alvoWl);

    rt::AreaSelect keep(rt::workAreas().current());
    bool abriuAu9 = false, abriuCg0 = false;
    if (!abrir("CG0", abriuCg0) || !abrir("AU9", abriuAu9) || !garantirLinhaDoContador()) {
        fechar("AU9", abriuAu9);
        fechar("CG0", abriuCg0);
        return false;
    }
    const bool ok = gravarComTentativas(kTentativasGravacao, kModulo, [&] {
        const std::string code = proximoContador("ULTPEDROEX");
        if (code.empty() || !selecionar("AU9") || !rt::dbAppend()) return false;
        gravar("PARAMETRO", request);
        gravar("NOMEPCLOCA", alvoPc);
        gravar("WINDOLINUX", alvoWl);
        gravar("CODPEDROEX", code);
        gravarData("DATAPEDIDO", hoje());
        gravar("HORAPEDIDO", agora());
        gravarNumero("TEMPOLIMIT", limit, 6);
        gravar("SITUACAO", "P");
        gravar("PEDIUSITE", askedSite == "S" ? "S" : "N");
        gravar("ESTACSERVI", rt::nameText("V_KORVO_INI_SERVIDOR_OU_ESTACAO"));
        gravar("USUARIO", user);
        gravar("EXECUTAVEL", exe);
        gravar("NOMPCPEDIU", pc);
        gravar("WINLIPEDIU", wl);
        gravar("IPPCLOCAL", rt::nameText("V_KORVO_INI_IP_PC_LOCAL"));
        gravar("PROARRAY", "N");
        rt::dbCommit();
        rt::dbUnlock();
        if (selecionar("CG0")) rt::dbUnlock();
        return true;
    });
    fechar("AU9", abriuAu9);
    fechar("CG0", abriuCg0);
    return ok;
}

rt::Value entradaPendente() {
    rt::Array e(pd::Itens);
    e[pd::Parametro - 1] = rt::Value(texto("PARAMETRO"));
    e[pd::Pc - 1] = rt::Value(texto("NOMEPCLOCA"));
    e[pd::WinLin - 1] = rt::Value(texto("WINDOLINUX"));
    e[pd::Codigo - 1] = rt::Value(texto("CODPEDROEX"));
    e[pd::Situacao - 1] = rt::Value(texto("SITUACAO"));
    e[pd::Data - 1] = rt::Value(dataTexto("DATAPEDIDO"));
    e[pd::Hora - 1] = rt::Value(texto("HORAPEDIDO"));
    e[pd::Limite - 1] = rt::Value(static_cast<long long>(numero("TEMPOLIMIT")));
    e[pd::Usuario - 1] = rt::Value(texto("USUARIO"));
    e[pd::Estacao - 1] = rt::Value(texto("ESTACSERVI"));
    e[pd::Executavel - 1] = rt::Value(texto("EXECUTAVEL"));
    e[pd::Ip - 1] = rt::Value(texto("IPPCLOCAL"));
    e[pd::Au9Recno - 1] = rt::Value(static_cast<long long>(rt::recNo()));
    return rt::Value::array(std::move(e));
}

}  // namespace

void SUPEXT_SELECIONAR_QUAL_SUPERVISOR_USAR(std::string& pcName, std::string& winLinOut) {
    const std::string key = chaveDoPc();
    pcName = key.substr(0, 80);
    winLinOut = key.substr(80, 1);
}

std::string SUPEXT_PROXIMO_PEDIDO() { return contadorEmTransacao("ULTPEDROEX"); }
std::string SUPEXT_PROXIMA_EXECUCAO() { return contadorEmTransacao("ULTROTEXTE"); }

std::string supextProximoContadorNaTransacao(std::string_view field) { return proximoContador(field); }
bool supextGarantirLinhaDoContador() { return garantirLinhaDoContador(); }

bool SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(std::string_view request, std::string_view askedSite,
                                               std::string_view requester) {
    return enviar(request, askedSite, requester);
}

bool SUPEXT_DEOUTROS_ENVIAR_SOCKET_PRO_SUPERVISOR(std::string_view request, std::string_view askedSite,
                                                  std::string_view requester) {
    return enviar(request, askedSite, requester);
}

// Loads the queue rows of this PC that are pending.  `todos` also takes the
// rows an earlier session had loaded (PROARRAY "S") and never started: its
// in-memory list died with it.
void supextCarregarPedidos(bool todos) {
    bool abriu = false;
    rt::AreaSelect keep(rt::workAreas().current());
    if (!abrir("AU9", abriu)) return;
    std::string pc, wl;
    SUPEXT_SELECIONAR_QUAL_SUPERVISOR_USAR(pc, wl);
    while (!pc.empty() && pc.back() == ' ') pc.pop_back();
    rt::ArrayRef pendentes = lista(kListaPedidos);
    std::vector<std::int64_t> novos;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) {
        if (rt::isDeleted() || texto("NOMEPCLOCA") != pc || texto("WINDOLINUX") != wl || texto("SITUACAO") != "P")
            continue;
        if (texto("PROARRAY") == "S" && !todos) continue;
        bool jaNaLista = false;
        for (const auto& e : *pendentes) jaNaLista = jaNaLista || itemNumero(e, pd::Au9Recno) == rt::recNo();
        if (jaNaLista) continue;
        pendentes->push_back(entradaPendente());
        novos.push_back(rt::recNo());
    }
    for (std::int64_t recno : novos) {
        // An unmarked row is met again at the next check, which finds it
        // already in the list.
        (void)gravarComTentativas(kTentativasGravacao, "SUPEXT_DEOUTROS_CHECAR", [&] {
            if (!selecionar("AU9")) return false;
            rt::dbGoTo(recno);
            if (rt::isEof() || !rt::dbRLock()) return false;
            gravar("PROARRAY", "S");
            rt::dbCommit();
            rt::dbUnlock();
            return true;
        });
    }
    fechar("AU9", abriu);
}

void SUPEXT_DEOUTROS_CHECAR() {
    RT_ROUTINE("SUPEXT_DEOUTROS_CHECAR");
    supextCarregarPedidos(false);
}

}  // namespace rvz
