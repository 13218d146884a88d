// The older accept and service steps of the listener and the socket
// examples (see socket_samples.h).
#include <span>

#include "background/socket_channel.h"
#include "background/socket_samples.h"
#include "background/socket_support.h"
#include "background/task_tables.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/socket.h"

namespace rvz {

namespace {

using rt::Value;

constexpr int kItemSocket = 15;  // V_BKGR row 1: the listening socket
// Wait in milliseconds for the older listener's accept and line read.
constexpr int kEsperaMs = 500;
// Connect timeout of the examples. EXEMPLO_GFLUSHPRN sets its send timeout to ten times this, 10
// s.
constexpr int kConectarMs = 1000;

constexpr std::string_view kAtendendo = "Atendendo a :";
constexpr std::string_view kBytesRecebidos = "Bytes received:";
constexpr std::string_view kDadosRecebidos = "Data  received:";

// A non-number reads as 0, so an absent handle fails the callers' `<= 0` and open checks.
int asInt(const Value& v) { return v.isNumber() ? static_cast<int>(v.num()) : 0; }

// The listener's progress position and the lines below it.
void mostrar(int below, std::string_view text) {
    // Writes nothing unless the flag is yes. `below` is added to VBKGR_SKTESP_LIN, and escrever
    // drops positions that fall off the screen.
    if (!rt::nameIsYes("VBKGR_SKTESP_MOSTRAR")) return;
    socketsup::escrever(static_cast<int>(rt::nameNumber("VBKGR_SKTESP_LIN")) + below,
                        static_cast<int>(rt::nameNumber("VBKGR_SKTESP_COL")), text);
}

}  // namespace

bool OLD_SOCKET_ESPERAR_ESPERANDO() {
    // Item 15 of the SocketWait row holds the listener. A 0 or closed handle returns false without
    // waiting.
    const int listener = asInt(tableItem("V_BKGR", bkgr::SocketWait, kItemSocket));
    if (listener <= 0 || !rt::socketIsOpen(listener)) return false;
    rt::socketSetTimeout(listener, kEsperaMs);
    // The accept waits at most 500 ms. With no client the function returns false, so a caller can
    // simply poll again.
    const int client = rt::socketAccept(listener);
    if (client <= 0) return false;
    mostrar(0, std::string(kAtendendo) + rt::socketPeerAddress(client));
    // The served line is discarded. True means a client was accepted, whatever it sent.
    OLD__SOCKET__ESPERAR_CONFERE_RECEBIDO(client);
    return true;
}

std::string OLD__SOCKET__ESPERAR_CONFERE_RECEBIDO(int client) {
    if (!rt::socketIsOpen(client)) return {};
    rt::socketSetTimeout(client, kEsperaMs);
    // One line within 500 ms. Nothing received shows "Bytes received:0".
    const std::string line = rt::socketRecvLine(client);
    mostrar(1, std::string(kBytesRecebidos) + std::to_string(line.size()));
    mostrar(2, std::string(kDadosRecebidos) + line);
    // The client gets its own line back with CR LF appended, and is then closed; the listener
    // stays open.
    rt::socketSend(client, line + "\r\n");
    rt::socketClose(client);
    return line;
}

std::string EXEMPLO_MONITORA_PORTA(int port, std::string_view address, int timeoutMs) {
    // socketInit and socketCleanup bracket the whole example, and both sockets are closed before
    // cleanup.
    rt::socketInit();
    const int listener = rt::socketListen(port, socketEnderecoReal(address));
    std::string line;
    if (listener > 0) {
        rt::socketSetTimeout(listener, timeoutMs);
        const int client = rt::socketAccept(listener);
        // If nobody connects within timeoutMs, `line` stays "".
        if (client > 0) {
            rt::socketSetTimeout(client, timeoutMs);
            line = rt::socketRecvLine(client);
            mostrar(2, std::string(kDadosRecebidos) + line);
            rt::socketClose(client);
        }
        rt::socketClose(listener);
    }
    rt::socketCleanup();
    return line;
}

int EXEMPLO_CONECTA(std::string_view address, int port) {
    return rt::socketConnect(socketEnderecoReal(address), port, kConectarMs);
}

bool EXEMPLO_GFLUSHPRN(std::string_view text, std::string_view address, int port) {
    // A port of 0 or below falls back to 9100, the same default the registration uses.
    const int h = rt::socketConnect(socketEnderecoReal(address), port > 0 ? port : 9100, kConectarMs);
    if (h == 0) return false;
    rt::socketSetTimeout(h, kConectarMs * 10);
    const long sent = rt::socketSend(h, text);
    rt::socketClose(h);
    // True only when socketSend reports the full length; a partial send gives false.
    return sent == static_cast<long>(text.size());
}

long EXEMPLO_ENVIA_DADOS(int handle, std::string_view text) {
    if (!rt::socketIsOpen(handle)) return -1;
    // The count includes the two line-end bytes, so "AB" gives 4 on success.
    return rt::socketSend(handle, std::string(text) + "\r\n");
}

std::string EXEMPLO_LE_DADOS_DO_SOCKET(int handle, int timeoutMs) {
    if (!rt::socketIsOpen(handle)) return {};
    rt::socketSetTimeout(handle, timeoutMs);
    return rt::socketRecvLine(handle);
}

void registerSocketSampleRoutines() {
    using A = std::span<Value>;
    auto text = [](A a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    // Missing or non-numeric arguments take the given default. For example, EXEMPLO_MONITORA_PORTA
    // called without a timeout waits 10000 ms.
    auto number = [](A a, std::size_t i, int deflt) { return i < a.size() && a[i].isNumber() ? asInt(a[i]) : deflt; };
    rt::registerRoutine("OLD_SOCKET_ESPERAR_ESPERANDO", [](A) { return Value(OLD_SOCKET_ESPERAR_ESPERANDO()); });
    rt::registerRoutine("OLD__SOCKET__ESPERAR_CONFERE_RECEBIDO",
                        [=](A a) { return Value(OLD__SOCKET__ESPERAR_CONFERE_RECEBIDO(number(a, 0, 0))); });
    rt::registerRoutine("EXEMPLO_MONITORA_PORTA", [=](A a) {
        return Value(EXEMPLO_MONITORA_PORTA(number(a, 0, 0), text(a, 1), number(a, 2, 10000)));
    });
    rt::registerRoutine("EXEMPLO_CONECTA", [=](A a) { return Value(EXEMPLO_CONECTA(text(a, 0), number(a, 1, 0))); });
    rt::registerRoutine("EXEMPLO_GFLUSHPRN",
                        [=](A a) { return Value(EXEMPLO_GFLUSHPRN(text(a, 0), text(a, 1), number(a, 2, 9100))); });
    rt::registerRoutine("EXEMPLO_ENVIA_DADOS", [=](A a) {
        // Widened to long long so that the -1 error value and byte counts fit a Value.
        return Value(static_cast<long long>(EXEMPLO_ENVIA_DADOS(number(a, 0, 0), text(a, 1))));
    });
    rt::registerRoutine("EXEMPLO_LE_DADOS_DO_SOCKET",
                        [=](A a) { return Value(EXEMPLO_LE_DADOS_DO_SOCKET(number(a, 0, 0), number(a, 1, 1000))); });
}

}  // namespace rvz
