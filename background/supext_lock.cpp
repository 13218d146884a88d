// Simultaneous-use lock of a routine: one row per routine in AU8 for the
// whole installation ("G", re-run interval in minutes) or in the station's
// own DBF table "korrot05.sys" ("E", in seconds).  The row says when the
// last run started and ended; its record lock arbitrates between processes
// that try at the same moment.
#include <filesystem>

#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "errors/error_report.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "services/append_once.h"
#include "services/record_lock.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace {

using namespace supext;

constexpr std::string_view kModulo = "SUPEXT_USO_SIMULTANEO__TRAVAR";
constexpr const char* kArquivoEstacao = "korrot05.sys";
constexpr std::string_view kAliasEstacao = "K005";

// Field names differ between the two tables.
struct Campos {
    const char* rotina;
    const char* dataInicio;
    const char* horaInicio;
    const char* dataFinal;
    const char* horaFinal;
    const char* unidade;  // age of the last end: "M" minutes, "S" seconds
};
const Campos kGeral{"ROTINA", "DATAINICIO", "HORAINICIO", "DATAFINAL", "HORAFINAL", "M"};
const Campos kEstacao{"ROTINA", "DATAINICI", "HORAINICI", "DATAFINAL", "HORAFINAL", "S"};

const Campos& camposDe(std::string_view alias) { return alias == kAliasEstacao ? kEstacao : kGeral; }

bool abrirTabela(std::string_view alias, bool& abriu) {
    if (alias == kAliasEstacao) return SUPEXT_ABRIR_TRAVA_DA_ESTACAO(abriu);
    return abrir(alias, abriu);
}

// Makes the routine's row current: kept record number, then a scan.
bool acharRotina(const Campos& c, std::string_view routine, std::int64_t recno = 0) {
    if (recno > 0) {
        rt::dbGoTo(recno);
        if (!rt::isEof() && !rt::isDeleted() && texto(c.rotina) == routine) return true;
    }
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
        if (!rt::isDeleted() && texto(c.rotina) == routine) return true;
    return false;
}

void gravarInicio(const Campos& c, std::string_view alias, std::string_view routine, TravaUso& lock) {
    const std::string data = hoje(), hora = agora();
    gravar(c.rotina, routine);
    gravarData(c.dataInicio, data);
    gravar(c.horaInicio, hora);
    gravar("SITUACAO", "A");
    gravar("EXECUTAVEL", rt::nameText("V_ARQUIVO_EXECUTAVEL"));
    gravar("USUARIO", rt::nameText("VUSU"));
    gravar("ESTACSERVI", rt::nameText("V_KORVO_INI_SERVIDOR_OU_ESTACAO"));
    gravar("IPPCLOCAL", rt::nameText("V_KORVO_INI_IP_PC_LOCAL"));
    gravar("NOMEPCLOCA", nomeDoPc());
    if (alias == kAliasEstacao) {
        gravar("LOGIN", rt::nameText("V_LOGIN_USU"));
        gravar("ORIGEM", "S");
    }
    rt::dbCommit();
    lock.recno = rt::recNo();
    lock.inicio = data + hora;
    lock.travou = true;
    lock.permitido = true;
}

}  // namespace

bool SUPEXT_ABRIR_TRAVA_DA_ESTACAO(bool& opened) {
    opened = false;
    if (selecionar(kAliasEstacao)) return true;
    const std::string folder = rt::nameText("VCONFIG");
    const std::string path =
        (folder.empty() ? std::filesystem::path(kArquivoEstacao) : std::filesystem::path(folder) / kArquivoEstacao)
            .string();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        const rt::Value fields = rt::arr(
            {rt::arr({"LOGIN", "C", 25, 0}), rt::arr({"ROTINA", "C", 4, 0}), rt::arr({"SITUACAO", "C", 1, 0}),
             rt::arr({"ORIGEM", "C", 1, 0}), rt::arr({"USUARIO", "C", 3, 0}), rt::arr({"DATAINICI", "D", 8, 0}),
             rt::arr({"HORAINICI", "C", 8, 0}), rt::arr({"DATAFINAL", "D", 8, 0}), rt::arr({"HORAFINAL", "C", 8, 0}),
             rt::arr({"EXECUTAVEL", "C", 20, 0}), rt::arr({"ESTACSERVI", "C", 30, 0}),
             rt::arr({"IPPCLOCAL", "C", 30, 0}), rt::arr({"NOMEPCLOCA", "C", 30, 0})});
        rt::AreaSelect keep(rt::workAreas().current());
        if (!rt::dbCreate(path, fields, "DBFNTX")) return false;
    }
    opened = rt::dbUseArea(true, "DBFNTX", path, kAliasEstacao, true);
    return opened && selecionar(kAliasEstacao);
}

TravaUso SUPEXT_USO_SIMULTANEO__TRAVAR(std::string_view routine, int rerun, std::string_view simultaneous,
                                       std::string_view kind) {
    RT_ROUTINE("SUPEXT_USO_SIMULTANEO__TRAVAR");
    TravaUso lock;
    if (rerun == 0 || simultaneous == "S") {
        lock.permitido = true;
        return lock;
    }
    lock.alias = kind == "E" ? std::string(kAliasEstacao) : std::string("AU8");
    const Campos& c = camposDe(lock.alias);
    rt::AreaSelect keep(rt::workAreas().current());
    if (!abrirTabela(lock.alias, lock.abriu)) return lock;

    // A routine's first lock creates its row, under the table's lock: two
    // processes starting the routine together would otherwise each append a
    // row of their own and neither would see the other.  The new row has no
    // state yet, so the tries below allow the run and write its start.
    if (!appendOnceUnderTableLock([&] { return acharRotina(c, routine); }, [&] { gravar(c.rotina, routine); }))
        return lock;
    const std::int64_t recno = rt::recNo();
    for (int tentativa = 0; tentativa < kTentativasTrava; ++tentativa) {
        bool decidido = false;
        const bool ok = gravarComTentativas(1, kModulo, [&] {
            selecionar(lock.alias);
            rt::dbGoTo(recno);
            if (!rt::dbRLock()) return true;  // busy: nothing written, try again
            decidido = true;
            const bool permitido =
                texto("SITUACAO") != "F" || rerun == -1 ||
                tempoEntre(c.unidade, dataTexto(c.dataFinal), texto(c.horaFinal), hoje(), agora()) >= rerun;
            if (permitido) gravarInicio(c, lock.alias, routine, lock);
            rt::dbUnlock();
            return true;
        });
        if (!ok) {
            lock.permitido = lock.travou = false;
            break;
        }
        if (decidido) break;
        rt::clock().sleepMs(1000);  // another process holds the row
    }
    return lock;
}

void SUPEXT_USO_SIMULTANEO__DESTRAVAR(const TravaUso& lock, std::string_view routine) {
    RT_ROUTINE("SUPEXT_USO_SIMULTANEO__DESTRAVAR");
    if (!lock.travou || lock.alias.empty()) return;
    const Campos& c = camposDe(lock.alias);
    rt::AreaSelect keep(rt::workAreas().current());
    bool abriu = false;
    if (!abrirTabela(lock.alias, abriu)) return;
    if (acharRotina(c, routine, lock.recno)) {
        // A row left unfinished only makes the next run's interval count
        // from the start: it never blocks the routine.
        (void)gravarComTentativas(kTentativasGravacao, "SUPEXT_USO_SIMULTANEO__DESTRAVAR", [&] {
            if (!selecionar(lock.alias) || !rt::dbRLock()) return false;
            gravar("SITUACAO", "F");
            gravarData(c.dataFinal, hoje());
            gravar(c.horaFinal, agora());
            rt::dbCommit();
            rt::dbUnlock();
            return true;
        });
    }
    if (abriu || lock.abriu) {
        rt::WorkAreas& areas = rt::workAreas();
        if (lock.alias == kAliasEstacao) areas.close(areas.areaOfAlias(lock.alias));
        else fechar(lock.alias, true);
    }
}

}  // namespace rvz
