#pragma once
// The older generation of the request channel, kept beside the current one
// (socket_channel.h) and reached by nothing in the suite: a listener on task
// row 5 of V__BKG (" 5. Sock Ativar o Servidor de Soket ") whose request
// service answers each line through the command table instead of echoing
// it, and a sender that waits at most half a second for the reply.
//
// The older listener keeps its state in the listener globals of the channel
// (V_SOCKET_SERVIDOR, V_SOCKET_SERV__IP/__PORTA/__TASK/__IDLE/__STATUS and
// V_SOCKET_REQUI__*), so it refuses to start while the current listener
// (V_BKGR row 1) is on.  Command 000002 sets V_SOCKET_SERV__STATUS to "D",
// which stops it at its next accept run.  A listener of another process is
// stopped by sending it "000002" and probed by sending "000003" (any reply
// means it is alive: the command table answers even an unknown code).
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

inline constexpr int kSocketAntigoLinhaBkg = 5;    // V__BKG row of the older listener
inline constexpr int kSocketAntigoEsperaMs = 500;  // accept wait, and the sender's limit

// --- The older listener ----------------------------------------------------

// Starts the listener and marks V__BKG row 5 on; true when it listens (also
// when it already did).  Refused by the gate and while the current
// listener is on.
bool DESATIVADO_SOCKET__SERVIDOR__INCIAR();
// The start proper: listens on V_SOCKET_SERV__PORTA (else the port rule of
// the channel) at V_SOCKET_SERV__IP (else the default address) with a
// 500 ms accept wait, starts the request service and an idle callback that
// runs the due tasks.  The service's task and the idle handle come back.
bool DESATIVADO_SOCKET__SERVIDOR__ATIVAR(rt::Value& task, rt::Value& idle);
// Port 0 (or this process's own port): stops this process's listener (its
// service and client tasks deleted, sockets closed, row 5 off); true.
// Another port: sends "000002" there and answers whether the reply was
// "Desligou" (waiting long enough for that listener's two task runs).
bool DESATIVADO_SOCKET__SERVIDOR__FINALIZAR(int port = 0, std::string_view address = {});
// Port 0 (or this process's own port): this process's listener is on.
// Another port: "000003" sent there got a reply.
bool DESATIVADO_SOCKET__SERVIDOR__ESTA_ATIVADO(int port = 0, std::string_view address = {});

// --- The older request service ---------------------------------------------

// Adds the accept task (row 5's interval) to an open listener; true when it
// runs (also when it already did).
bool DESATIVADO_SOCKET__RECEBER_DADOS__INICIAR();
// The accept task: stops the listener once V_SOCKET_SERV__STATUS is "D";
// else accepts a client within 500 ms and hands it to a task of its own.
void DESATIVADO_SOCKET__RECEBER_DADOS__CHECANDO();
// A client arrived: a task (every 1000 ms) serves it, kept in the global
// "v_socket_task_" + the request sequence as 6 digits.
bool DESATIVADO_SOCKET__RECEBER_DADOS__CHEGOU_REQUISICAO(int client);
// The client's task: serves its line (one request at a time, V_ESPERANDO),
// closes it and deletes itself.  False while another request is served.
bool DESATIVADO_SOCKET__RECEBER_DADOS__PROCESSANDO_REQUISICAO(int sequence, int client);
// The accept task is on.
bool DESATIVADO_SOCKET__RECEBER_DADOS__ESTA_ATIVADO();
// Sends one request line to address ("": "460.1.3.7") and port and waits at
// most 500 ms in all; the reply line, "" when none came.
std::string DESATIVADO_SOCKET__ENVIAR_DADOS__GERAR_REQUISISCAO(std::string_view text, int port,
                                                               std::string_view address = {});

// --- The older twins of the command table ----------------------------------

// Reads the client's line, answers it through the command table and
// returns the confirmation "Servidor Recebeu " + bytes + " bytes " +
// "Processando requisicao" (shown at the listener's progress position while
// V_SOCKET_REQUI__MONITOR is "S").
std::string DESATIVADO_SOCKET_REQUISICAO_ATENDENDO_RECEBIDAS(int client);
// The command table (as SOCKET_ESPERAR_PROCESSA_RECEBIDO).
rt::Value DESATIVADO_SOCKET_REQUISICAO_PROCESSANDO_RECEBIDAS(const rt::Value& line, std::string_view action, int port,
                                                             std::string_view address);

void registerSocketInactiveRoutines();

}  // namespace rvz
