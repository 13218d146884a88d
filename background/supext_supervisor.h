#pragma once
// The external supervisor: one process per PC and operating system that
// runs the numbered background routines other programs ask for.
//
//   AU9   (m839)   request queue          "P" pending, PROARRAY "S" loaded
//   AU91  (m8391)  runs under control     one row per running child
//   AU93  (m8393)  run log                "A", then "F" ended / "T" killed
//   AU90  (m8390)  one row per PC         heartbeat DTULTCONFI/HRULTCONFI
//   AU92  (m8392)  one row per session    DATAFINAL/HORAFINAL = heartbeat
//   AU8   (m838)   routine lock for the whole installation
//   CG0   (m3260)  counters ULTPEDROEX (requests), ULTROTEXTE (runs)
//   K005  "korrot05.sys" in VCONFIG: routine lock for this station (DBF)
//   the exclusive marker (V__BACKGROUND_EXTERNO__DBF_EXCLUSIVO, DBF)
//
// Every entry asks the background gate first: in this program the role
// decision never opens it, so all of this stays idle here unless a test or
// another program of the suite sets the role.
//
// Time limits are minutes everywhere: a run's deadline is start + limit x
// 60 seconds, and the watch of a child started outside the supervisor
// counts its 10-second steps against limit x 60 as well, so one request
// means the same time whichever way it runs.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// --- role at start, liveness and activation --------------------------------

// Role decision at start for the process's start parameter; true when the
// process took a role here.  May end the program (routine processes).
bool SUPEXT_CHAMADO_DA_ROTINA_EXTERNA(std::string_view startParameter);

// A supervisor runs on this PC: its exclusive marker is held by a process,
// or something answers on the supervisor's port.
bool SUPEXT_ESTA_ATIVADO();

// May this process become the supervisor?  Mode "S" (heartbeat older than
// 60 s), "5" (the standard-routine runner) or "N" (started with a check
// number in its parameter).  On true the PC's AU90 row is locked and
// `check` holds the new 8-digit check number.
bool SUPEXT_PODE_ATIVAR(std::string_view mode, std::string& check);

// Switches V_BKGR row 4 on; its starter adds the periodic start task.
bool SUPEXT_LIGA_SE_DESLIGADO();
bool SUPEXT_LIGANDO(rt::Value& task, rt::Value& idle);
// Starts the supervisor process when none is alive.
bool SUPEXT_INICIAR_EXECUTAVEL_EXTERNO();

// --- heartbeat and start record (AU90 / AU92) ------------------------------

// Makes the PC's AU90 row current: kept record number, current row,
// seek on the first index, full scan.  False when it has none.
bool SUPEXT_AU90_POSICIONAR_NO_REGISTRO(std::string_view key);
bool SUPEXT_AU90_GRAVAR_ESTA_ATIVO();
bool SUPEXT_AU90_GRAVAR_INICIO_ATIVO();

// --- request queue (AU9, CG0) ----------------------------------------------

// Queues a request for this PC's supervisor; false when the gate refuses
// or the row could not be written.  `requester` is "+++++..." data.
bool SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(std::string_view request, std::string_view askedSite = "N",
                                               std::string_view requester = {});
bool SUPEXT_DEOUTROS_ENVIAR_SOCKET_PRO_SUPERVISOR(std::string_view request, std::string_view askedSite = "N",
                                                  std::string_view requester = {});
// The supervisor a request goes to: this PC (name = key 1-80, W/L = 81).
void SUPEXT_SELECIONAR_QUAL_SUPERVISOR_USAR(std::string& pcName, std::string& winLin);
// The next request / run code from CG0 under its row lock (8 digits);
// empty on failure.
std::string SUPEXT_PROXIMO_PEDIDO();
std::string SUPEXT_PROXIMA_EXECUCAO();

// --- the cycle ---------------------------------------------------------------

// Loads the runs of this PC (AU91) and the pending requests (AU9).
void SUPEXT_CARREGAR_LISTAS();
// Ends the runs whose deadline has come or whose process is gone.
void SUPEXT_ATIVAS_CHECAR();
// Loads this PC's new requests into the pending list.
void SUPEXT_DEOUTROS_CHECAR();
// Starts the pending requests.
void SUPEXT_DEOUTROS_EXECUTAR();
// One cycle: heartbeat, runs, requests, starts, heartbeat.  False when the
// supervisor was told to end (V__BACKGROUND_EXTERNO__ATIVO "N").
bool SUPEXT_CICLO();

// The supervisor process's main loop (never returns while it runs).
void BACKGROUND__SUPERVISOR__EXTERNO();
// The start locks of the supervisor process: the AU90 row and the
// exclusive marker, the AU90 update and the AU92 session row.
bool SUPEXT_TRAVAS_DE_INICIO();
// In-process supervisor (V__BKG row 7) and its end.
bool SUPEXT_ATIVAR_EXECUCAO(rt::Value& task, rt::Value& idle);
void SUPEXT_FINALIZAR_EXECUCAO();

// --- the exclusive marker ------------------------------------------------------

// Held by a live process (an exclusive lock on the file).
bool SUPEXT_MARCADOR_EM_USO();
// Creates the marker, opens it exclusively under alias "supervisor" and
// writes its row; false when another process holds it.
[[nodiscard]] bool SUPEXT_MARCADOR_CRIAR();
// Closes the marker work area and erases the file.
void SUPEXT_MARCADOR_APAGAR();

// --- children ----------------------------------------------------------------

// A request run by the supervisor: "ROTINAS" normalised into "SUPERVI",
// the word turned into "EXECUTA", the child started.
struct InicioDaRotina {
    bool iniciou = false;
    std::int64_t pid = 0;
    int limite = 0;           // minutes
    std::string inicioTrava;  // lock start stamp yyyymmdd + time ("" without lock)
    std::int64_t travaRecno = 0;
    std::string aliasTrava;  // "AU8" or "K005" ("" without lock)
    bool abriuTrava = false;
    std::string executavel;
    std::string parametro;  // what the child received
};
InicioDaRotina SUPEXT_CHAMADO_DO_SUPERVISOR(std::string_view request);
// Starts a child for an "EXECUTA"/"SUPERVI" string.  bySupervisor "N":
// watches it to its end and releases the lock.
InicioDaRotina SUPEXT_SUPERVISOR_EXECUTA_ROTINA(std::string_view request, std::string_view bySupervisor);
// Watches a child: state "T" killed at its limit (minutes), "F" ended.
std::string SUPEXT_SUPERVISOR_SUPERVISIONA_A_ROTINA(std::int64_t pid, int limitMinutes, std::string_view request,
                                                    std::string_view lockStart);
// Starts a program with one parameter (kept whole, blanks and all), not
// waiting; noPath "S" uses exe as given, else the program folder goes in
// front.  The pid, 0 when it could not be started.
std::int64_t supextLancar(const std::string& exe, const std::string& param, std::string_view noPath);
// Whether a child started here (or any pid) is still running.
bool supextProcessoAtivo(std::int64_t pid);
// Ends a child (SIGTERM) and reaps it when it was started here.
bool supextMatarProcesso(std::int64_t pid);

// --- simultaneous-use lock ---------------------------------------------------

struct TravaUso {
    bool permitido = false;  // may run
    bool travou = false;     // a lock row was written (release it later)
    std::string alias;       // "AU8" or "K005"
    bool abriu = false;      // this lock opened the table
    std::int64_t recno = 0;
    std::string inicio;  // yyyymmdd + HH:MM:SS
};
// kind "G" installation-wide (AU8, age in minutes) or "E" this station
// (K005, age in seconds).  rerun 0 or simultaneous "S": no lock, allowed.
TravaUso SUPEXT_USO_SIMULTANEO__TRAVAR(std::string_view routine, int rerun, std::string_view simultaneous,
                                       std::string_view kind);
void SUPEXT_USO_SIMULTANEO__DESTRAVAR(const TravaUso& lock, std::string_view routine);
// The station lock table, created when missing; true when open as K005.
[[nodiscard]] bool SUPEXT_ABRIR_TRAVA_DA_ESTACAO(bool& opened);

// --- child side and run log --------------------------------------------------

bool SUPEXT_EXECUTA_MODULO_DA_ROTINA(std::string_view request, std::string_view moduleParameter = {});
bool SUPEXT_GRAVAR_AS4_INICIO();
bool SUPEXT_GRAVAR_AS4_FINAL(std::string_view state);
bool SUPEXT_GRAVAR_AS5_DETALHES_AS4(std::string_view observation, std::string_view description);

// --- help requests between background programs (no protocol here) -----------

void BACKGROUND__AJUDA__PEDIR();
void BACKGROUND__AJUDA__FINALIZAR();
bool BACKGROUND__AJUDA__CHECAR();
void BACKGROUND__AJUDA__RESOLVER();
bool BACKGROUND__AJUDA__TABELA();
bool BACKGROUND__AJUDA__PODE_EXECUTAR_A_ACAO();

// Registers every routine above by name, and the two names the routine
// request unit calls: SUPEXT_ATIVAR_SUPERVISOR (start the supervisor
// process) and SUPEXT_GRAVAR_PEDIDO (queue a string for it).
void registerSupextRoutines();

}  // namespace rvz
