#pragma once
// Tools of the request channel that nothing in the suite calls: the
// operator's test screen, the older accept and service steps of the
// listener, and small socket examples.  They are reachable by name for
// diagnosis.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// --- Operator test screen --------------------------------------------------
//
// A boxed menu of the command table's menu texts (padded to the longest + 1)
// and " O. Outras Opcoes "; Up and Down move, Enter runs an entry, Esc asks
// "Confirma Sair".  Each entry asks "IP.....:" and "Porta..:" (and, past the
// first two, a "Comando" of 70 characters) and shows what came back.

// The screen's settings: V_SOCKET_ENVIAR_MENU (the menu texts),
// V_SOCKET_ENVIAR_IP ("460.1.3.7"), V_SOCKET_ENVIAR_PORTA (1998 on Linux,
// 1999 on the desktop system).
void SOCKET_ENVIAR_VARIAVEIS();
// The screen; false when the gate refuses it.
bool SOCKET_ENVIAR_OPCOES();
// The menu at entry `pos`: the entry chosen, or 0 when the operator left.
int SOCKET_ENVIAR_MENU(int pos = 1);
// Runs one entry: 1 probes the port ("OK"/"NAO"); 2 sends "000002" and
// probes the port ten times one second apart; 6 hands a routine request to
// the supervisor ("Rotina Aceita " / "Rotina NAO Aceita"); the others send
// their code + the command and show the reply.  The text shown, "" when the
// operator gave up on the prompts.
std::string SOCKET_ENVIAR_EXECUTAR(int entry);

// The text entry 6 sends.
inline constexpr std::string_view kSocketPedidoDeTeste = "EXECUTAR0004NSN000060G0000600001_____dorvek6d.com";

// --- Older accept and service steps ----------------------------------------

// Accepts a client on the listener of V_BKGR row 1 (500 ms), shows
// "Atendendo a :" + its address and serves it; true when one was served.
bool OLD_SOCKET_ESPERAR_ESPERANDO();
// Reads the client's line, shows "Bytes received:" and "Data  received:",
// echoes the line and closes the client; the line.
std::string OLD__SOCKET__ESPERAR_CONFERE_RECEBIDO(int client);

// --- Socket examples -------------------------------------------------------

// Waits up to `timeoutMs` for one client on address:port, reads its line
// and shows it; the line ("" when nobody came).
std::string EXEMPLO_MONITORA_PORTA(int port, std::string_view address = {}, int timeoutMs = 10000);
// A connection to address:port within a second: its handle, 0 on failure.
int EXEMPLO_CONECTA(std::string_view address, int port);
// Sends the whole text raw to a network printer (port 9100 unless given);
// true when every byte went.
bool EXEMPLO_GFLUSHPRN(std::string_view text, std::string_view address, int port = 9100);
// Sends text + CR LF on a connection; the bytes sent (-1 on error).
long EXEMPLO_ENVIA_DADOS(int handle, std::string_view text);
// One line from a connection within `timeoutMs`; "" when none came.
std::string EXEMPLO_LE_DADOS_DO_SOCKET(int handle, int timeoutMs = 1000);

void registerSocketTestScreenRoutines();
void registerSocketSampleRoutines();

}  // namespace rvz
