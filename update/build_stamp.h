#pragma once
// Build stamps: every executable of the suite knows the date, time and
// version it was built with.  Started with the single parameter "DATAHORA"
// it writes them to a one-line answer file in the temporary folder VTMP and
// ends; the update code starts a sibling that way, waits for the file and
// reads the stamp from it.
//
// Answer file: VTMP + "datahora_" + the executable's file name without its
// folder, lower case, "__novo" removed, every "." replaced by "_", + ".kor"
// (korvo005__novo.exe answers in tmp/datahora_korvo005_exe.kor).  Content,
// without a line end:
//   dd/mm/yyyy=/=hh:mm:ss=/=version=/=file name=/=B|D=/=L|D=/=
// (build kind "B" database, "D" DBF; platform "L" Linux, "D" Windows).
#include <chrono>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// This build's stamp, yyyymmdd and hhmmss.
inline constexpr std::string_view kDataDaCompilacao = "20221110";
inline constexpr std::string_view kHoraDaCompilacao = "060841";

// What an answer file holds.
struct CarimboDeCompilacao {
    rt::Date data;     // empty when missing or not a date
    std::string hora;  // "hh:mm:ss"
    std::string versao;
    std::string arquivo;     // the program's file name
    std::string bancoOuDbf;  // "B" / "D"
    std::string plataforma;  // "L" / "D"
};

// Start-up step of every run: declares and fills V_DATA_COMPILACAO,
// V_HORA_COMPILACAO, V_VERSAO_COMPILACAO and V_LINUX_OU_DOS_OU_WINDOWS
// (date format dd/mm/yyyy with century).  With the parameter "DATAHORA"
// it writes this program's answer file and ends the program: status 0 when
// the file was written, 1 when it could not be.
void EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_OU_CALCULAR(const rt::Value& WPARAMETRO);

// Fills the four globals (the first two steps of the routine above).
void carimboProprioPreencher();
// The one-line content of this program's answer.
std::string carimboProprioTexto();
// Writes this program's answer file (replacing an old one, never leaving
// a half-written file under the answer's name).  True when written.
[[nodiscard]] bool carimboProprioGravar();

// The answer-file name for an executable (with VTMP in front); WANTIGO
// receives the same name.
std::string EXECUTAVEL__COMPILACAO_DATAHORA__NOME_TXT_POR_ARQUIVO(std::string_view W_EXE,
                                                                  std::string* WANTIGO = nullptr);

// Splits an answer on "=/=" (at most 6 fields; the last may lack its
// separator).  True when version, date and time are all present.
bool EXECUTAVEL__COMPILACAO_DATAHORA__OBTER_CAMPOS_DO_TXT(std::string_view WDADOS, CarimboDeCompilacao& out);

// May that executable be asked for its stamp?  Type "D" always (once this
// build is recent enough), "A" only from korvo001/002/003, "C" from
// korvo005/001/002/003 or a program the launcher started.
bool EXECUTAVEL__COMPILACAO_DATAHORA__PODE_USAR_EXE(std::string_view W_EXE, std::string_view W_TIPO);

// How long a program asked for its build stamp has to answer.
inline constexpr std::chrono::milliseconds kEsperaPelaDataHora{10'000};

// Starts the executable with "DATAHORA" (argument vector, no shell), waits
// up to `espera` (10 seconds) for its answer file, ends it when it is still running
// and reads the stamp.  W_NAO_ADICIONAR_PATH "S": the name is used as given
// (a full path always is); otherwise the program folder goes in front.
// W_FORCAR_EXE_DATAHORA "S" skips the may-ask test; W_NAO_APAGAR_ARQ_NAG
// "S" keeps the answer file.  True when the stamp was obtained; on failure
// date and time come back empty.
bool EXECUTAVEL__COMPILACAO_DATAHORA__CALCULAR_USANDO_EXE(std::string_view W_EXE, CarimboDeCompilacao& out,
                                                          std::string_view W_NAO_ADICIONAR_PATH = "N",
                                                          std::string_view W_FORCAR_EXE_DATAHORA = "N",
                                                          std::string_view W_NAO_APAGAR_ARQ_NAG = "N",
                                                          std::chrono::milliseconds espera = kEsperaPelaDataHora);

}  // namespace rvz
