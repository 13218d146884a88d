/*
 * Runs the daily and the monthly routine through one shared sequence, with a FormaDaRotina naming
 * the tables and fields that differ between them. executar applies the request's user and
 * establishment for the run and opens every table the run needs. It then calls iniciar, the run's
 * steps and terminar in that order, with a LogDaExecucao passed along that holds the header key,
 * the header's record number, the step sequence and the log text. iniciar marks the configuration
 * row "I" and appends the header. Each step records itself through
 * GRAVA_PROCESSO_EXECUTADO_ROTINA_DIARIA or GRAVAR_PROCESSO_EXECUTADO_ROTINA_MENSAL, and terminar
 * marks the configuration row and the header "F" and stores the log text.
 */
#include "background/daily_run.h"

#include <memory>
#include <vector>

#include "background/daily_inactive.h"
#include "background/daily_support.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rvz {

namespace {

using daily::gravar;

// The two runs differ only in their tables and fields.
struct FormaDaRotina {
    bool mensal;
    std::string_view config;  // CG1 / CG6
    std::string_view fData, fInicio, fFim, fSituacao;
    std::string_view cabecalho;  // AH9 / AS6
    std::string_view fAno, fCodigo, fDataRun, fSitRun, fFinal, fTexto;
    std::vector<std::string_view> outras;  // step tables
    // When false, irAoCabecalho skips the index seek and scans the header table.
    bool indexado;                         // header's first order is estab + year + code
};

const FormaDaRotina kDiaria{false,  "CG1",  "C118", "C119", "C120", "C121",         "AH9", "C491",
                            "C492", "C493", "C494", "C495", "C496", {"AJ4", "AJ5"}, true};
const FormaDaRotina kMensal{true,   "CG6",  "C144", "C145", "C146", "C147",         "AS6", "C591",
                            "C592", "C593", "C594", "C595", "C596", {"AS7", "AS8"}, false};

// The establishment is padded to 2 characters, the year zero-filled to 4 and the run code 8 wide.
constexpr int kLarguraEstab = 2, kLarguraAno = 4, kLarguraCodigo = 8;
constexpr std::string_view kRotinaUltimosNumeros = "LIMPAR_E_AJUSTAR_TABELAS_ULTIMOS_NROS_K_FILES1";
constexpr std::string_view kRotinasParalelas = "ROTINA_PARALELA__TEM_PARA_EXECUTAR";
constexpr std::string_view kNadaFeito = "Nao disponivel neste programa, nada executado";

// First five characters of TIME, "HH:MM".
std::string horaMinuto() { return rt::TIME().substr(0, 5); }

std::string chave(const LogDaExecucao& log) { return log.estab + log.ano + log.codigo; }

// Goes to the run's header: by its record number when the key there still
// matches, else by the key through the first order.  False when not found.
bool irAoCabecalho(const FormaDaRotina& f, const LogDaExecucao& log) {
    if (!rt::workAreas().select(f.cabecalho)) return false;
    auto confere = [&] {
        return !rt::isEof() && rt::PADR(daily::texto("C037"), kLarguraEstab) == log.estab &&
               rt::PADR(daily::texto(f.fAno), kLarguraAno) == log.ano && daily::texto(f.fCodigo) == log.codigo;
    };
    // The saved record number is tried first, but the key is checked because that record may now
    // hold another run.
    if (log.registro > 0 && rt::dbGoTo(log.registro) && confere()) return true;
    if (f.indexado) {
        const int antes = rt::indexOrd();
        rt::ordSetFocus(rt::Value(1));
        // Checking indexOrd after the switch keeps a table without order 1 from being seeked on
        // the wrong order; the previous order is restored either way.
        const bool achou = rt::indexOrd() == 1 && rt::dbSeek(rt::Value(chave(log)), false) && confere();
        rt::ordSetFocus(rt::Value(antes));
        if (achou) return true;
    }
    // Last resort: a full scan from the top.
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
        if (confere()) return true;
    return false;
}

void gravarChaveDoCabecalho(const FormaDaRotina& f, const LogDaExecucao& log) {
    gravar("C037", rt::Value(log.estab));
    gravar(f.fAno, rt::Value(log.ano));
    gravar(f.fCodigo, rt::Value(log.codigo));
}

// Writes the start into the configuration row and appends the header; the
// run code is taken while the configuration row is still locked.
bool iniciar(const FormaDaRotina& f, std::string_view origem, LogDaExecucao& log) {
    const rt::Date hoje = rt::DATE();
    if (!daily::primeiraLinhaTravada(f.config)) return false;
    gravar(f.fData, rt::Value(hoje));
    gravar(f.fInicio, rt::Value(rt::TIME()));
    gravar(f.fFim, rt::Value(std::string()));
    gravar(f.fSituacao, rt::Value("I"));

    log.codigo =
        daily::proximoCodigo(f.cabecalho, "C037", f.fAno, f.fCodigo, log.estab, log.ano, kLarguraCodigo, f.indexado);
    rt::workAreas().select(f.cabecalho);
    rt::dbAppend();
    gravarChaveDoCabecalho(f, log);
    gravar(f.fDataRun, rt::Value(hoje));
    gravar(f.fSitRun, rt::Value("I"));
    gravar("ORIGE", rt::Value(std::string(origem)));
    if (f.mensal) gravar("C597", rt::Value(std::string(origem)));
    gravar("C001", rt::Value(log.usuario));
    gravar("C262", rt::Value(hoje));
    gravar("C263", rt::Value(horaMinuto()));
    // The record number lets later steps and terminar go straight back to this header.
    log.registro = rt::recNo();
    daily::liberar();

    // The configuration row stays locked through the header append and is released only at the
    // end, with its area selected again.
    rt::workAreas().select(f.config);
    daily::liberar();
    return true;
}

void terminar(const FormaDaRotina& f, LogDaExecucao& log) {
    // If the row cannot be locked it stays "I", which the due check treats as dead once 60 minutes
    // have passed.
    if (daily::primeiraLinhaTravada(f.config)) {
        gravar(f.fFim, rt::Value(rt::TIME()));
        gravar(f.fSituacao, rt::Value("F"));
        daily::liberar();
    }
    if (irAoCabecalho(f, log)) {
        daily::travarAtual();
        gravar(f.fSitRun, rt::Value("F"));
        gravar(f.fFinal, rt::Value("FINAL"));
        gravar(f.fTexto, rt::Value::memo(log.texto));
        gravar("C262F", rt::Value(rt::DATE()));
        gravar("C263F", rt::Value(horaMinuto()));
        daily::liberar();
    }
}

// The first step of a run writes the header's key again.
void primeiroPasso(const FormaDaRotina& f, LogDaExecucao& log) {
    // Runs once per run, on the first recorded step.
    if (!log.primeiroPasso) return;
    log.primeiroPasso = false;
    if (!irAoCabecalho(f, log)) return;
    daily::travarAtual();
    gravarChaveDoCabecalho(f, log);
    daily::liberar();
}

void linhaDePasso(std::string_view alias, const LogDaExecucao& log, std::string_view anoCampo,
                  std::string_view codigoCampo) {
    rt::workAreas().select(alias);
    rt::dbAppend();
    gravar("C037", rt::Value(log.estab));
    gravar(anoCampo, rt::Value(log.ano));
    gravar(codigoCampo, rt::Value(log.codigo));
    gravar("C001", rt::Value(log.usuario));
    gravar("C262", rt::Value(rt::DATE()));
    gravar("C263", rt::Value(horaMinuto()));
}

// The whole run over one form.
bool executar(const FormaDaRotina& f, std::string_view origem, std::string_view parametro,
              void (*passos)(LogDaExecucao&)) {
    // User and establishment of the request stand for this run only.
    const std::string p(parametro);
    // Positions 0-2 are the user and 3-4 the establishment, each trimmed: "ABC01" gives "ABC" and
    // "01"; a shorter parameter leaves the names as they were.
    const std::string usuario = p.size() >= 3 ? rt::ALLTRIM(p.substr(0, 3)) : std::string();
    const std::string estab = p.size() >= 5 ? rt::ALLTRIM(p.substr(3, 2)) : std::string();
    std::unique_ptr<daily::NomeTemporario> vusu, vestab;
    if (!usuario.empty()) vusu = std::make_unique<daily::NomeTemporario>("VUSU", rt::Value(usuario));
    if (!estab.empty()) vestab = std::make_unique<daily::NomeTemporario>("VCODIGUNIDA", rt::Value(estab));

    rt::AreaSelect volta(rt::workAreas().current());
    std::vector<std::unique_ptr<daily::Aberta>> abertas;
    // Every table is opened up front and any failure returns before anything is written; the daily
    // run also opens CG6, which its documents step locks.
    for (std::string_view a : {f.config, f.cabecalho}) abertas.push_back(std::make_unique<daily::Aberta>(a));
    for (std::string_view a : f.outras) abertas.push_back(std::make_unique<daily::Aberta>(a));
    if (!f.mensal) abertas.push_back(std::make_unique<daily::Aberta>("CG6"));
    for (const auto& a : abertas)
        if (!a->ok()) return false;

    LogDaExecucao log;
    log.mensal = f.mensal;
    // Read after the temporary names are set, so the request's establishment and user are the ones
    // written.
    log.estab = rt::PADR(rt::nameText("VCODIGUNIDA"), kLarguraEstab);
    log.ano = daily::zeros(rt::YEAR(rt::DATE()), kLarguraAno);
    log.usuario = rt::nameText("VUSU");
    // When the configuration row cannot be locked the run stops before any step.
    if (!iniciar(f, origem, log)) return false;
    passos(log);
    terminar(f, log);
    return true;
}

void passosDiarios(LogDaExecucao& log) {
    log.texto += APAGAR_DOCUMENTOS_C_ITENS_SELECIONADOS_E_NAO_CONFIRMADOS(log);
    // The pending numbered maintenance routines of the database.
    if (daily::rotinaDisponivel(kRotinasParalelas)) {
        const rt::Value r = rt::callRoutine(kRotinasParalelas);
        if (r.isString()) log.texto += r.str();
    }
}

void passosMensais(LogDaExecucao& log) {
    // The clean-up of the last-number tables belongs to the suite's business
    // programs; this program only carries its placeholder, which would end
    // the run, so the step says that nothing was done.
    std::string texto(kNadaFeito);
    if (daily::rotinaDisponivel(kRotinaUltimosNumeros)) {
        const rt::Value r = rt::callRoutine(kRotinaUltimosNumeros);
        // The routine's text replaces the default; a non-string result leaves it empty.
        texto = r.isString() ? r.str() : std::string();
    }
    const std::string tipo = TIPO_ROTINA_MENSAL();
    // The type doubles as description and process description.
    GRAVAR_PROCESSO_EXECUTADO_ROTINA_MENSAL(log, tipo, texto, tipo, tipo);
    log.texto += texto;
}

}  // namespace

void GRAVA_PROCESSO_EXECUTADO_ROTINA_DIARIA(LogDaExecucao& log, std::string_view tipo, std::string_view texto,
                                            std::string_view descricao, std::string_view chaveOrigem) {
    RT_ROUTINE("GRAVA_PROCESSO_EXECUTADO_ROTINA_DIARIA");
    rt::AreaSelect volta(rt::workAreas().current());
    primeiroPasso(kDiaria, log);
    // The step row goes to each of AJ4 and AJ5 that is open; only AJ5 gets the 4-digit sequence
    // and the origin key.
    for (std::string_view alias : {std::string_view("AJ4"), std::string_view("AJ5")}) {
        if (!rt::workAreas().byAlias(alias)) continue;
        linhaDePasso(alias, log, "C491", "C492");
        gravar("C512", rt::Value(std::string(tipo)));
        gravar("C514", rt::Value::memo(std::string(texto)));
        gravar("C515", rt::Value(std::string(descricao)));
        if (alias == "AJ5") {
            gravar("C494", rt::Value(daily::zeros(log.sequencia, 4)));
            gravar("C513", rt::Value(std::string(chaveOrigem)));
        }
        daily::liberar();
    }
    // The sequence advances even when no step table was open.
    ++log.sequencia;
}

void GRAVAR_PROCESSO_EXECUTADO_ROTINA_MENSAL(LogDaExecucao& log, std::string_view tipo, std::string_view texto,
                                             std::string_view descricao, std::string_view descricaoProcesso) {
    RT_ROUTINE("GRAVAR_PROCESSO_EXECUTADO_ROTINA_MENSAL");
    rt::AreaSelect volta(rt::workAreas().current());
    primeiroPasso(kMensal, log);
    if (rt::workAreas().byAlias("AS7")) {
        linhaDePasso("AS7", log, "C591", "C592");
        gravar("C512", rt::Value(std::string(tipo)));
        // The monthly step numbers its rows with an 8-digit sequence.
        gravar("SEQUE", rt::Value(daily::zeros(log.sequencia, 8)));
        gravar("C514", rt::Value::memo(std::string(texto)));
        gravar("C515", rt::Value(std::string(descricao)));
        gravar("C516", rt::Value(std::string(descricaoProcesso)));
        daily::liberar();
    }
    ++log.sequencia;
}

bool EXECUTA_ROTINA_DIARIA(std::string_view origem, std::string_view, std::string_view parametro) {
    RT_ROUTINE("EXECUTA_ROTINA_DIARIA");
    return executar(kDiaria, origem, parametro, passosDiarios);
}

bool EXECUTA_ROTINA_MENSAL(std::string_view origem, std::string_view, std::string_view parametro) {
    RT_ROUTINE("EXECUTA_ROTINA_MENSAL");
    return executar(kMensal, origem, parametro, passosMensais);
}

bool EXECUTA_ROT_DIARIA_E_MENSAL(std::string_view parametro) {
    RT_ROUTINE("EXECUTA_ROT_DIARIA_E_MENSAL");
    // Both runs are called before the results are combined, so the monthly one runs even when the
    // daily one fails.
    const bool diaria = EXECUTA_ROTINA_DIARIA("S", "N", parametro);
    const bool mensal = EXECUTA_ROTINA_MENSAL("R", "N", parametro);
    return diaria && mensal;
}

}  // namespace rvz
