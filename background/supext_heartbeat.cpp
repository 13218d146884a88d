// The supervisor's proof of life: its PC row in AU90 (start, heartbeat)
// and its session row in AU92 (start, last heartbeat), and the start record
// that opens the supervisor's tables and writes both rows.
#include <unistd.h>

#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "services/append_once.h"

namespace rvz {

namespace {

using namespace supext;

constexpr std::string_view kModulo = "SUPEXT_AU90_GRAVAR_ESTA_ATIVO";
constexpr std::string_view kModuloInicio = "SUPEXT_AU90_GRAVAR_INICIO_ATIVO";

std::int64_t recnoGuardado(std::string_view name) { return static_cast<std::int64_t>(rt::nameNumber(name)); }
void guardarRecno(std::string_view name, std::int64_t recno) {
    rt::setName(name, rt::Value(static_cast<long long>(recno)));
}

bool linhaDoPc(std::string_view key) {
    if (rt::isEof()) return false;
    const std::string nome = std::string(key.substr(0, 80));
    std::string trimmed = nome;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    return !rt::isDeleted() && texto("NOMEPC") == trimmed && texto("WINDOLINUX") == key.substr(80, 1);
}

// Writes the station facts shared by AU90 and AU92.
void gravarDadosDaEstacao() {
    gravarNumero("NROPID", static_cast<std::int64_t>(rt::nameNumber("V__BACKGROUND_EXTERNO__PID")), 12);
    gravar("ESTACSERVI", rt::nameText("V_KORVO_INI_SERVIDOR_OU_ESTACAO"));
    gravar("EXECUTAVEL", rt::nameText("V_ARQUIVO_EXECUTAVEL") + std::string(30, ' '));
    gravar("IPPCLOCAL", rt::nameText("V_KORVO_INI_IP_PC_LOCAL") + std::string(80, ' '));
    // Whether the maker's site is reachable is the station's own setting:
    // the supervisor makes no network probe of its own at start.
    gravar("ACESSOSITE", rt::nameText("V_KORVO_INI_TEM_ACESSO_SITE_KORVO") == "S" ? "S" : "N");
}

// The activation stamp split into date and time.
void ativacao(std::string& data, std::string& hora) {
    std::string stamp = rt::nameText("V__BACKGROUND_EXTERNO__ATIVACAO");
    if (stamp.size() < 16) stamp = carimbo();
    data = stamp.substr(0, 8);
    hora = stamp.substr(8, 8);
}

// Locks the PC's AU90 row (created before the transaction) and writes the
// start; appends the session's AU92 row once.  Runs inside the caller's
// transaction: a row missing here is a failed try.
bool gravarInicio() {
    if (!selecionar("AU90") || !SUPEXT_AU90_POSICIONAR_NO_REGISTRO(chaveDoPc()) || !rt::dbRLock()) return false;
    std::string data, hora;
    ativacao(data, hora);
    gravarData("DATAINICIO", data);
    gravar("HORAINICIO", hora);
    gravarData("DTULTCONFI", data);
    gravar("HRULTCONFI", hora);
    gravar("SITUACAO", "A");
    gravar("CODIGESTAC", rt::nameText("V_KORVO_INI_CODIGO_ESTACAO") + std::string(20, ' '));
    gravarDadosDaEstacao();
    rt::dbCommit();
    guardarRecno("V__BACKGROUND_EXTERNO__AU90_RECNO", rt::recNo());
    rt::dbUnlock();

    if (recnoGuardado("V__BACKGROUND_EXTERNO__AU92_RECNO") > 0) return true;
    if (!selecionar("AU92") || !rt::dbAppend()) return false;
    gravar("NOMEPC", nomeDoPc());
    gravar("WINDOLINUX", winLin());
    gravarData("DATAINICIO", data);
    gravar("HORAINICIO", hora);
    gravarData("DATAFINAL", data);
    gravar("HORAFINAL", hora);
    gravar("SITUACAO", "A");
    gravarDadosDaEstacao();
    rt::dbCommit();
    guardarRecno("V__BACKGROUND_EXTERNO__AU92_RECNO", rt::recNo());
    rt::dbUnlock();
    return true;
}

void reabrirAu92() {
    rt::WorkAreas& areas = rt::workAreas();
    if (areas.byAlias("AU92")) areas.close(areas.areaOfAlias("AU92"));
    bool abriu = false;
    // A table that did not open fails the next try's selection instead.
    (void)abrir("AU92", abriu);
    if (selecionar("AU90")) SUPEXT_AU90_POSICIONAR_NO_REGISTRO(chaveDoPc());
}

}  // namespace

bool supextGarantirLinhaDoPc() {
    if (!selecionar("AU90")) return false;
    const std::string key = chaveDoPc();
    const bool ok = appendOnceUnderTableLock([&] { return SUPEXT_AU90_POSICIONAR_NO_REGISTRO(key); },
                                             [] {
                                                 gravar("NOMEPC", nomeDoPc());
                                                 gravar("WINDOLINUX", winLin());
                                             });
    if (ok) guardarRecno("V__BACKGROUND_EXTERNO__AU90_RECNO", rt::recNo());
    return ok;
}

bool SUPEXT_AU90_POSICIONAR_NO_REGISTRO(std::string_view key) {
    if (!selecionar("AU90")) return false;
    const std::int64_t kept = recnoGuardado("V__BACKGROUND_EXTERNO__AU90_RECNO");
    if (kept > 0 && rt::recNo() != kept) rt::dbGoTo(kept);
    if (linhaDoPc(key)) return true;
    rt::dbGoTop();
    for (; !rt::isEof(); rt::dbSkip(1)) {
        if (linhaDoPc(key)) {
            guardarRecno("V__BACKGROUND_EXTERNO__AU90_RECNO", rt::recNo());
            return true;
        }
    }
    return false;
}

bool SUPEXT_AU90_GRAVAR_ESTA_ATIVO() {
    RT_ROUTINE("SUPEXT_AU90_GRAVAR_ESTA_ATIVO");
    if (!selecionar("AU90") || !SUPEXT_AU90_POSICIONAR_NO_REGISTRO(chaveDoPc())) return false;
    return gravarComTentativas(
        kTentativasGravacao, kModulo,
        [] {
            if (!selecionar("AU90") || !SUPEXT_AU90_POSICIONAR_NO_REGISTRO(chaveDoPc())) return false;
            if (!rt::dbRLock()) return false;
            const std::string data = hoje(), hora = agora();
            gravarData("DTULTCONFI", data);
            gravar("HRULTCONFI", hora);
            rt::dbCommit();
            rt::dbUnlock();
            const std::int64_t sessao = recnoGuardado("V__BACKGROUND_EXTERNO__AU92_RECNO");
            if (sessao > 0 && selecionar("AU92")) {
                rt::dbGoTo(sessao);
                if (!rt::isEof() && rt::dbRLock()) {
                    gravarData("DATAFINAL", data);
                    gravar("HORAFINAL", hora);
                    rt::dbCommit();
                    rt::dbUnlock();
                }
            }
            return true;
        },
        reabrirAu92);
}

bool SUPEXT_AU90_GRAVAR_INICIO_ATIVO() {
    RT_ROUTINE("SUPEXT_AU90_GRAVAR_INICIO_ATIVO");
    bool abriu = false;
    // A table that did not open fails the selection of the write that needs it.
    for (const char* alias : {"AU8", "AU9", "AU91", "AU93", "AU90", "AU92"}) (void)abrir(alias, abriu);
    (void)SUPEXT_ABRIR_TRAVA_DA_ESTACAO(abriu);
    // The PC's row is created once, under the table's lock and outside the
    // transaction: two supervisors starting together on a PC without a row
    // would otherwise each append one.
    supextGarantirLinhaDoPc();
    return gravarComTentativas(kTentativasGravacao, kModuloInicio, gravarInicio, [] {
        reabrirAu92();
        supextGarantirLinhaDoPc();
    });
}

}  // namespace rvz
