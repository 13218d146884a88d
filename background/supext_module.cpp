// The child side: a process started with an "EXECUTA" string runs the
// routine's expression from the catalogue, with its run log in AS4 (one
// header per run) and AS5 (steps).
#include <cstdlib>
#include <vector>

#include "background/gate.h"
#include "background/routine_catalogue.h"
#include "background/routine_request.h"
#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/workarea.h"

namespace rvz {

namespace {

using namespace supext;

// Run code held until the AS4 header is written and its real code is known.
constexpr std::string_view kCodigoInicial = "000000000000";

// The run log of this process's run (one run per child process).
struct LogDaExecucao {
    // Set only when the catalogue asks for a run log; the AS4 and AS5 writers do not read it.
    bool ativo = false;
    // Establishment code, taken from VCODIGUNIDA.
    std::string estab;
    // First four characters of the start date.
    std::string ano;
    std::string codigo = std::string(kCodigoInicial);
    std::string dataInicio, horaInicio;
    std::string rotina;
    // AS4 row of this run's header, tried first when the header is closed.
    std::int64_t recno = 0;
    // Step number written to AS5 C310 with six digits; it starts at 1 and advances after each step
    // written.
    int passo = 1;
    bool cabecalhoGravado = false;
    // "N" writes the header as soon as the run starts; "S" leaves it to the first AS5 step.
    std::string soQuandoFez = "S";
};

LogDaExecucao& logAtual() {
    // One log per process, reset by SUPEXT_EXECUTA_MODULO_DA_ROTINA at each run.
    static LogDaExecucao log;
    return log;
}

// One-based substring: pos("ABCDEFGH1234", 9, 4) gives "1234"; a start past the end gives an empty
// string and a length past the end is cut short.
std::string pos(std::string_view s, std::size_t from1, std::size_t len) {
    if (from1 == 0 || s.size() < from1) return {};
    return std::string(s.substr(from1 - 1, len));
}

bool cabecalhoDaExecucao(const LogDaExecucao& l) {
    // A header is this run's only when establishment, year and run code all match.
    return !rt::isEof() && !rt::isDeleted() && texto("C037") == l.estab && texto("C299") == l.ano &&
           texto("C300") == l.codigo;
}

// The next run code of the establishment and year: the highest one in AS4
// plus one.  Inside the caller's transaction.
std::string proximoCodigo(const LogDaExecucao& l) {
    // Codes are read with atoll, so a non-numeric code counts as 0: a highest code of 41 gives 42,
    // formatted by digitos to width 12.
    std::int64_t maior = 0;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
        if (!rt::isDeleted() && texto("C037") == l.estab && texto("C299") == l.ano)
            maior = std::max<std::int64_t>(maior, std::atoll(texto("C300").c_str()));
    return digitos(maior + 1, 12);
}

}  // namespace

bool SUPEXT_GRAVAR_AS4_INICIO() {
    RT_ROUTINE("SUPEXT_GRAVAR_AS4_INICIO");
    LogDaExecucao& l = logAtual();
    rt::AreaSelect keep(rt::workAreas().current());
    bool abriu = false;
    if (!abrir("AS4", abriu)) return false;
    const bool ok = gravarComTentativas(kTentativasGravacao, "SUPEXT_GRAVAR_AS4_INICIO", [&] {
        if (!selecionar("AS4")) return false;
        // The code is taken again on each try, so a retried try does not reuse a code read before
        // a failed append.
        const std::string codigo = proximoCodigo(l);
        if (!rt::dbAppend()) return false;
        gravar("C037", l.estab);
        gravar("C299", l.ano);
        gravar("C300", codigo);
        gravarData("C262I", l.dataInicio);
        gravar("C263I", l.horaInicio);
        gravar("C301", l.rotina);
        gravar("C302", "I");
        gravar("C001", rt::nameText("VUSU"));
        rt::dbCommit();
        // Code and row number are kept only after the commit; the final write and every AS5 step
        // use them.
        l.codigo = codigo;
        l.recno = rt::recNo();
        rt::dbUnlock();
        return true;
    });
    if (ok) l.cabecalhoGravado = true;
    fechar("AS4", abriu);
    return ok;
}

bool SUPEXT_GRAVAR_AS4_FINAL(std::string_view state) {
    RT_ROUTINE("SUPEXT_GRAVAR_AS4_FINAL");
    LogDaExecucao& l = logAtual();
    // A run whose header was never written has nothing to close.
    if (!l.cabecalhoGravado) return false;
    rt::AreaSelect keep(rt::workAreas().current());
    bool abriu = false;
    if (!abrir("AS4", abriu)) return false;
    const bool ok = gravarComTentativas(kTentativasGravacao, "SUPEXT_GRAVAR_AS4_FINAL", [&] {
        if (!selecionar("AS4")) return false;
        rt::dbGoTo(l.recno);
        // When the kept row no longer holds this run's header the table is scanned; if no match is
        // found the kept row is used as it is.
        if (!cabecalhoDaExecucao(l)) {
            bool achou = false;
            for (rt::dbGoTop(); !rt::isEof() && !achou;) {
                achou = cabecalhoDaExecucao(l);
                if (!achou) rt::dbSkip(1);
            }
            if (!achou) rt::dbGoTo(l.recno);
        }
        if (rt::isEof() || !rt::dbRLock()) return false;
        gravar("C302", state);
        gravarData("C262F", hoje());
        gravar("C263F", agora());
        rt::dbCommit();
        rt::dbUnlock();
        return true;
    });
    fechar("AS4", abriu);
    return ok;
}

bool SUPEXT_GRAVAR_AS5_DETALHES_AS4(std::string_view observation, std::string_view description) {
    RT_ROUTINE("SUPEXT_GRAVAR_AS5_DETALHES_AS4");
    LogDaExecucao& l = logAtual();
    // The first step writes the header when it was left for later.
    if (!l.cabecalhoGravado && !SUPEXT_GRAVAR_AS4_INICIO()) return false;
    rt::AreaSelect keep(rt::workAreas().current());
    bool abriu = false;
    if (!abrir("AS5", abriu)) return false;
    const bool ok = gravarComTentativas(kTentativasGravacao, "SUPEXT_GRAVAR_AS5_DETALHES_AS4", [&] {
        if (!selecionar("AS5") || !rt::dbAppend()) return false;
        gravar("C037", l.estab);
        gravar("C299", l.ano);
        gravar("C300", l.codigo);
        gravarData("C262I", l.dataInicio);
        gravar("C263I", l.horaInicio);
        gravar("C310", digitos(l.passo, 6));
        gravar("C311", observation);
        gravar("C312", description);
        gravar("C001", rt::nameText("VUSU"));
        gravarData("C262", hoje());
        gravar("C263", agora());
        rt::dbCommit();
        rt::dbUnlock();
        return true;
    });
    // A failed step write leaves the number unchanged, so the next step reuses it.
    if (ok) ++l.passo;
    fechar("AS5", abriu);
    return ok;
}

bool SUPEXT_EXECUTA_MODULO_DA_ROTINA(std::string_view request, std::string_view moduleParameter) {
    RT_ROUTINE("SUPEXT_EXECUTA_MODULO_DA_ROTINA");
    if (BACKGROUND_NAO_RODAR()) return false;
    // Routine code from positions 9 to 12 of the request.
    const std::string routine = pos(request, 9, 4);
    std::string semExecutavel;
    SUPEXT_OBTER_EXECUTAVEL_NO_PARAMETRO(routine, request, semExecutavel);
    std::string autor, corpo;
    SUPEXT_DADOS_AUTOR__CALCULA_PARAMETRO(semExecutavel, autor, corpo);
    std::string param(moduleParameter);
    // With no module parameter given, the body past its first 32 characters is used.
    if (param.empty() && corpo.size() > 32) param = corpo.substr(32);
    RotinaDados dados;
    // Routines 0010 and 0011 are looked up with the whole body; the others with the module
    // parameter.
    if (!SUPEXT_DADOS_DA_ROTINA(routine, routine == "0010" || routine == "0011" ? std::string_view(corpo) : param,
                                dados))
        return false;

    // User from the parameter's first three characters and unit from the next two; a shorter
    // parameter sets them empty.
    rt::setName("VUSU", param.size() >= 3 ? param.substr(0, 3) : std::string());
    rt::setName("VCODIGUNIDA", param.size() >= 5 ? param.substr(3, 2) : std::string());
    rt::setName("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "S");
    rt::setName("V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG", "S");
    const bool comLog = dados.logExecucao == "S";
    rt::setName("V_ROTEXT_K001_GRAVAR", comLog ? "S" : "N");

    LogDaExecucao& l = logAtual();
    l = LogDaExecucao{};
    if (comLog) {
        l.ativo = true;
        l.estab = rt::nameText("VCODIGUNIDA");
        l.dataInicio = hoje();
        l.horaInicio = agora();
        l.ano = l.dataInicio.substr(0, 4);
        l.rotina = routine;
        // Any value but "S" becomes "N".
        l.soQuandoFez = std::string(1, dados.logSoQuandoFez == "S" ? 'S' : 'N');
        if (l.soQuandoFez == "N") SUPEXT_GRAVAR_AS4_INICIO();
    }

    bool result = false;
    if (!dados.expressao.empty()) {
        // Routines 0010 and 0011 carry their work in the request itself,
        // which comes from a shared table: it may call only safe routines.
        const rt::Trust trust = routine == "0010" || routine == "0011" ? rt::Trust::Stored : rt::Trust::Program;
        const rt::Value v = rt::callText(dados.expressao, trust);
        // An empty expression or a non-logical result counts as failure.
        result = v.isLogical() && v.logical();
    }
    // The header is closed with "F" on success and "X" on failure, and only when it was written.
    if (comLog && l.cabecalhoGravado) SUPEXT_GRAVAR_AS4_FINAL(result ? "F" : "X");
    return result;
}

}  // namespace rvz
