#pragma once
// The local TCP request channel between the suite's processes.
//
// A background-capable process (external supervisor "X", standard-routine
// runner "5", routine child "C") listens on a port derived from its
// executable name, registers itself in the active-socket table AV5 and
// answers each request line; any process sends a one-line request to such a
// listener as a one-off background task.  Everything runs as background
// tasks of the internal supervisor (V_BKGR row 1 for the listener, one-off
// slots for the sends) and is refused where BACKGROUND_NAO_RODAR says so.
//
// Request line: 6-digit command code + parameter text + CR LF; reply: one
// line + CR LF.  The listener answers every line with the same line (the
// command table below is what the operator test screen uses).
//
// Stop file: VBKGR_SKTESP_ARQINICIO + port as 6 digits + ".arq"; when it
// exists at an accept run, that listener stops and the file is erased.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// The suite's text for "this machine".  It is no valid IPv4 address: it is
// kept wherever the suite stores or shows an address (settings, AV5, slots)
// and becomes the loopback address only where a socket is bound or
// connected (socketEnderecoReal).
inline constexpr std::string_view kSocketEnderecoPadrao = "460.1.3.7";
inline constexpr std::string_view kSocketLoopback = "127.0.0.1";
// Ports: the last one the scan tries, and the two kept for the supervisor.
inline constexpr int kSocketPortaMaxima = 2200;
inline constexpr int kSocketPortaSupervisorLinux = 1998;
inline constexpr int kSocketPortaSupervisorWindows = 1999;
inline constexpr int kSocketPortaOutros = 2050;
// The accept wait of the listener and the client's drain time-out.
inline constexpr int kSocketEsperaAceitarMs = 500;

// "" or the default text -> the loopback address; any other text as given.
std::string socketEnderecoReal(std::string_view address);
// The address to use: the given one, else the default text.
std::string socketEnderecoOuPadrao(std::string_view address);

// --- Listener --------------------------------------------------------------

// Start-up: the listener's state globals.
void SOCKET_INICIAR_VARIAVEIS();
// Keeps the origin ("X", "5", "C") in VBKGR_SKTESP_ORIGEM and switches
// V_BKGR row 1 on, whose starter is SOCKET_ESPERAR_ATIVAR.
bool SOCKET_ESPERAR_INICIO(std::string_view origin);
// The starter: listen, add the accept task, register in AV5.
bool SOCKET_ESPERAR_ATIVAR(rt::Value& task, rt::Value& idle);
// The port rule for VBKGR_SKTESP_ORIGEM and V_ARQUIVO_EXECUTAVEL.
bool SOCKET_ESPERAR_OBTER_PORTA(int& port, std::string_view address);
// Its two halves: the first port to try for an origin and executable, and
// the first port from `start` up to 2200 (1998 and 1999 skipped) where
// nothing answers on the address (0: none).
int socketPortaInicial(std::string_view origin, std::string_view executable, bool windows);
int socketPrimeiraPortaLivre(int start, std::string_view address);
// The accept task (every 1000 ms) and the service task of one client.
void SOCKET_ESPERAR_ESPERANDO();
void SOCKET_ESPERAR_CONFERE_RECEBIDO(int sequence);
// Stops the listener: tasks deleted, socket closed, row 1 off.
void SOCKET_ESPERAR_DESLIGAR();
// The stop file of a port.
std::string socketArquivoParada(int port);

// True when a TCP connection to address ("": the default) and port
// succeeds; the connection is closed at once.
bool SOCKET_NA_PORTA_IP(int port, std::string_view address);

// Writes this process's row of AV5 (address, port, task handle ...).  The
// row of the same PC, system and port is reused, else one is appended.
// False when AV5 cannot be opened.
bool socketRegistrarAtivo(std::string_view address, int port, int task, int idle);

// --- Sender ----------------------------------------------------------------

// Starts a one-off send of `text` to address:port.  Defaults for empty or
// non-positive arguments: address "460.1.3.7", time limit 10000 ms, repeat
// interval 500000 ms.  True when the send task started (it runs once at
// once); the reply lands in the slot (VBKGRAVULSAS item 15), errors in
// item 17.  `error` receives why nothing started.
bool SOCKET_ENVIAR_INICIAR(std::string_view requestCode, std::string_view text, std::string_view address, int port,
                           int limitMs, std::string_view requestId, int intervalMs, std::string& error);
// The send task of a one-off slot.
void SOCKET_ENVIAR_COMUNICA(int slot);

// --- Command table ---------------------------------------------------------

// action "A": the table rows {code, description, reply, menu text};
// "D": nil; any other: the reply to the request line + CR LF.  000001
// probes address:port.
rt::Value SOCKET_ESPERAR_PROCESSA_RECEBIDO(const rt::Value& line, std::string_view action, int port,
                                           std::string_view address);
rt::Value SOCKET_OPCOES_ENVIAR_RECEBER(const rt::Value& line, std::string_view action, int port,
                                       std::string_view address);

// Registers the routines above by name (the listener's starter among them,
// as "Socket_Esperar_Ativar" is how V_BKGR row 1 names it).
void registerSocketRoutines();

}  // namespace rvz
