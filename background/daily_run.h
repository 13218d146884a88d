#pragma once
// The daily and the monthly routine (run expressions of routines 1001,
// 1002 and 1003), with their run logs: a header per run (AH9 daily, AS6
// monthly) and one row per step (AJ4 and AJ5 daily, AS7 monthly).  The
// configuration rows CG1 (daily: C118 date, C119 start, C120 end, C121
// "I"/"F") and CG6 (monthly: C144, C145, C146, C147) say when each last
// ran; a run that dies leaves "I" and is started again after 60 minutes.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// What a run keeps of its log header while it runs.
struct LogDaExecucao {
    bool mensal = false;
    std::int64_t registro = 0;  // record number of the header
    std::string estab, ano, codigo;
    std::string usuario;
    int sequencia = 1;  // next step number
    bool primeiroPasso = true;
    std::string texto;  // the run's log text
};

// origin: "A" daily alone, "S" inside 1003; notice: "S"/"N" (the run is
// unattended: nothing is shown either way); parameter: user code
// (characters 1-3) and establishment (4-5), each replacing VUSU and
// VCODIGUNIDA for the run when present.  True when the run finished.
bool EXECUTA_ROTINA_DIARIA(std::string_view origem, std::string_view aviso, std::string_view parametro);
bool EXECUTA_ROTINA_MENSAL(std::string_view origem, std::string_view aviso, std::string_view parametro);
// Daily with origin "S", then monthly with "R".
bool EXECUTA_ROT_DIARIA_E_MENSAL(std::string_view parametro);

// Step rows.  The first step of a run writes the header's key again.
void GRAVA_PROCESSO_EXECUTADO_ROTINA_DIARIA(LogDaExecucao& log, std::string_view tipo, std::string_view texto,
                                            std::string_view descricao, std::string_view chaveOrigem = {});
void GRAVAR_PROCESSO_EXECUTADO_ROTINA_MENSAL(LogDaExecucao& log, std::string_view tipo, std::string_view texto,
                                             std::string_view descricao, std::string_view descricaoProcesso = {});

// Unconfirmed documents: days to keep from CG6.C140 (7 when empty), the
// limit date, and the step that deletes the documents (m674) and their
// items (m675) dated on or before it.  Returns the text for the run's log.
inline constexpr int kDiasPadraoDocumentos = 7;
int diasParaManterDocumentos(const rt::Value& c140);
rt::Date limiteDosDocumentos(rt::Date hoje, int dias);
std::string APAGAR_DOCUMENTOS_C_ITENS_SELECIONADOS_E_NAO_CONFIRMADOS(LogDaExecucao& log);

// Registers the routines of the daily and monthly area by name.
void registerDailyRoutines();

}  // namespace rvz
