// Starting and watching the children that run the routines: the request
// turned into an "EXECUTA" string, the simultaneous-use lock, the launch
// (the request travels as one argument, never through a shell), and the
// watch of a child started outside the supervisor.
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "background/routine_catalogue.h"
#include "background/routine_request.h"
#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/process.h"
#include "runtime/workarea.h"
#include "services/commands.h"
#include "services/processes.h"

namespace rvz {

namespace {

using namespace supext;

constexpr std::int64_t kPassoDaVigia = 10;  // seconds between looks at a watched child

// Children started by this process, kept so they are reaped when they end
// (an unreaped child would still be listed as running).
std::map<std::int64_t, rt::Process>& filhos() {
    // Function-local static, created on first use. It owns each launched Process, keyed by pid.
    static std::map<std::int64_t, rt::Process> children;
    return children;
}

std::string pos(std::string_view s, std::size_t from1, std::size_t len) {
    // 1-based slice matching the request layout. A start of 0, or one past the end, gives an empty
    // text, and len is cut at the end: pos("ABCDEF", 5, 4) gives "EF".
    if (from1 == 0 || s.size() < from1) return {};
    return std::string(s.substr(from1 - 1, len));
}

}  // namespace

std::int64_t supextLancar(const std::string& exeIn, const std::string& param, std::string_view noPath) {
    // Drops a leading "./" and prefixes the program path unless noPath is "S". It returns the
    // child's pid, or 0 when the file is not executable or the start fails.
    std::string exe = exeIn.starts_with("./") ? exeIn.substr(2) : exeIn;
    if (noPath != "S") exe = MYRUN__PATH_CAMINHO_DO_ARQUIVO() + exe;
    if (!rt::isExecutable(exe)) return 0;
    std::optional<rt::Process> child = iniciarSemEsperar(exe, param);
    if (!child) return 0;
    const std::int64_t pid = child->pid();
    filhos().insert_or_assign(pid, std::move(*child));
    return pid;
}

bool supextProcessoAtivo(std::int64_t pid) {
    if (pid <= 0) return false;
    auto& children = filhos();
    if (auto it = children.find(pid); it != children.end()) {
        // poll() false is read as still running. A finished child of this process is forgotten
        // once polled. Pids not in the map are asked of the process service.
        if (!it->second.poll()) return true;
        children.erase(it);
        return false;
    }
    return PROCESSOS__ID__PID_ESTA_ATIVO(rt::Value(static_cast<long long>(pid)));
}

bool supextMatarProcesso(std::int64_t pid) {
    if (pid <= 0) return false;
    auto& children = filhos();
    if (auto it = children.find(pid); it != children.end()) {
        // A child of this process is killed and then waited for, so it leaves no zombie. The
        // result says whether the kill was sent.
        const bool sent = it->second.kill();
        it->second.wait();
        children.erase(it);
        return sent;
    }
    return PROCESSOS__ID__MATAR_PROCESSO(rt::Value(static_cast<long long>(pid)));
}

InicioDaRotina SUPEXT_SUPERVISOR_EXECUTA_ROTINA(std::string_view request, std::string_view bySupervisor) {
    RT_ROUTINE("SUPEXT_SUPERVISOR_EXECUTA_ROTINA");
    InicioDaRotina r;
    // Request layout, 1-based: routine at 9 (4 chars), no-path flag at 15, limit at 16 (6 digits),
    // kind at 22, rerun at 23 (6 digits). Non-digits give 0 through atoi.
    const std::string routine = pos(request, 9, 4);
    r.limite = std::atoi(pos(request, 16, 6).c_str());
    const std::string noPath = pos(request, 15, 1) == "S" ? "S" : "N";
    const int rerun = std::atoi(pos(request, 23, 6).c_str());
    RotinaDados dados;
    SUPEXT_DADOS_DA_ROTINA(routine, request, dados);
    std::string kind = pos(request, 22, 1);
    // A kind other than "G" or "E" falls back to the routine's own setting.
    if (kind != "G" && kind != "E") kind = dados.geralOuEstacao;

    const TravaUso lock = SUPEXT_USO_SIMULTANEO__TRAVAR(routine, rerun, dados.simultaneo, kind);
    // When the simultaneous-use lock refuses, r is returned without any launch.
    if (!lock.permitido) return r;

    std::string semExecutavel;
    r.executavel = SUPEXT_OBTER_EXECUTAVEL_NO_PARAMETRO(routine, request, semExecutavel);
    // The request's first 7 characters are replaced by kPalavraExecuta. A text of 7 characters or
    // fewer leaves only the word.
    r.parametro = std::string(kPalavraExecuta) + (semExecutavel.size() > 7 ? semExecutavel.substr(7) : std::string());
    r.pid = supextLancar(r.executavel, r.parametro, noPath);
    // A failed launch releases the lock it took, so the routine is not left locked against its
    // next use.
    if (r.pid <= 0) {
        if (lock.travou) SUPEXT_USO_SIMULTANEO__DESTRAVAR(lock, routine);
        return r;
    }
    r.iniciou = true;
    if (lock.travou) {
        r.inicioTrava = lock.inicio;
        r.travaRecno = lock.recno;
        r.aliasTrava = lock.alias;
        r.abriuTrava = lock.abriu;
    }
    // Without the supervisor, the caller blocks here watching the child until it ends or passes
    // its limit, and then releases the lock. A child started by the supervisor keeps the lock,
    // whose details travel in r.
    if (bySupervisor != "S") {
        SUPEXT_SUPERVISOR_SUPERVISIONA_A_ROTINA(r.pid, r.limite, r.parametro, lock.inicio);
        if (lock.travou) SUPEXT_USO_SIMULTANEO__DESTRAVAR(lock, routine);
    }
    return r;
}

InicioDaRotina SUPEXT_CHAMADO_DO_SUPERVISOR(std::string_view requestIn) {
    RT_ROUTINE("SUPEXT_CHAMADO_DO_SUPERVISOR");
    std::string word, routine;
    // An invalid request gives an empty result before anything is launched.
    if (!SUPEXT_CONSISTE_PARAMETRO_EXTERNO("123", requestIn, word, routine)) return {};
    std::string request(requestIn);
    if (word == kPalavraRotinas || word == kPalavraSupervisor) {
        // Requests reach the queue as written by the asking program: check
        // and repair them here, as the supervisor runs them.
        int pid = 0, limit = 0, rerun = 0;
        std::string expression, description, routed;
        if (!SUPEXT_SUPERVISOR_INDIVIDUAL_POR_ROTINA(routine, request, pid, expression, limit, rerun, description, "S",
                                                     routed) ||
            routed.size() < 7)
            return {};
        request = routed;
    }
    // The first 7 characters become the execute word. The request then runs with bySupervisor "S",
    // so it is not watched here.
    request.replace(0, 7, kPalavraExecuta);
    return SUPEXT_SUPERVISOR_EXECUTA_ROTINA(request, "S");
}

std::string SUPEXT_SUPERVISOR_SUPERVISIONA_A_ROTINA(std::int64_t pid, int limitMinutes, std::string_view request,
                                                    std::string_view lockStart) {
    RT_ROUTINE("SUPEXT_SUPERVISOR_SUPERVISIONA_A_ROTINA");
    // The run log row of a child watched by the program that started it.
    bool abriu = false;
    std::int64_t logRecno = 0;
    // A lock start of at least 16 characters gives the log's start date (first 8) and time (next
    // 8); otherwise the current stamp is used.
    std::string inicio(lockStart.size() >= 16 ? lockStart : std::string_view{});
    if (inicio.empty()) inicio = carimbo();
    // When AU93 does not open or append, logRecno stays 0 and the closing update is skipped, but
    // the child is still watched.
    if (abrir("AU93", abriu) && rt::dbAppend()) {
        gravar("NOMEPC", nomeDoPc());
        gravar("WINDOLINUX", winLin());
        gravar("EXECUTAVEL", rt::nameText("V_ARQUIVO_EXECUTAVEL"));
        gravar("ROTINA", pos(request, 9, 4));
        gravar("PARAMETRO", request);
        gravar("TIPOSUPERV", "E");
        gravar("ESTACSERVI", rt::nameText("V_KORVO_INI_SERVIDOR_OU_ESTACAO"));
        gravar("SITUACAO", "A");
        gravarData("DATAINICIO", inicio.substr(0, 8));
        gravar("HORAINICIO", inicio.substr(8, 8));
        rt::dbCommit();
        logRecno = rt::recNo();
        rt::dbUnlock();
    }

    // "F" when the child ends by itself, "T" when it is killed. A limit of 0 minutes or less never
    // kills.
    std::string state = "F";
    std::int64_t elapsed = 0;
    const std::int64_t limitSeconds = static_cast<std::int64_t>(limitMinutes) * 60;
    while (supextProcessoAtivo(pid)) {
        rt::clock().sleepMs(kPassoDaVigia * 1000);
        elapsed += kPassoDaVigia;
        // The limit is tested after each 10 s sleep. With limitMinutes 1, elapsed 60 is not over
        // 60 s, so the kill comes at the look at 70 s.
        if (limitSeconds > 0 && elapsed > limitSeconds) {
            supextMatarProcesso(pid);
            state = "T";
            break;
        }
    }

    if (logRecno > 0 && selecionar("AU93")) {
        rt::dbGoTo(logRecno);
        if (!rt::isEof() && rt::dbRLock()) {
            gravar("SITUACAO", state);
            gravarData("DATAFINAL", hoje());
            gravar("HORAFINAL", agora());
            rt::dbCommit();
            rt::dbUnlock();
        }
    }
    fechar("AU93", abriu);
    return state;
}

}  // namespace rvz
