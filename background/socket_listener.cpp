// The listener of the request channel: its state globals, the port rule,
// the start (V_BKGR row 1's starter), the accept task, the service task of
// each client and the stop.
#include <algorithm>
#include <filesystem>

#include "background/gate.h"
#include "background/socket_channel.h"
#include "background/socket_support.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/names.h"
#include "runtime/socket.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace {

using rt::Value;

constexpr std::string_view kBkgr = "V_BKGR";
// Row 1's own items: address, port, listening socket.
constexpr int kItemEndereco = 13, kItemPorta = 14, kItemSocket = 15;
constexpr int kIntervaloPadraoMs = 1000;
constexpr int kIntervaloServicoMs = 1000;
// The drain after the echo: time-out per read, and the most reads.
constexpr int kDrenarTimeoutMs = 10;
constexpr int kDrenarMaxChamadas = 300;
constexpr std::size_t kDrenarBloco = 512;
// How long a probe waits for a connection.
constexpr int kSondaTimeoutMs = 500;

constexpr std::string_view kPrefixoCliente = "vBkGrSktEspCli";
constexpr std::string_view kPrefixoTarefa = "vBkGrSktEsp_Task";

struct PortaExe {
    const char* executavel;
    int porta;
};
// The first port of each executable of the suite.
constexpr PortaExe kPortas[] = {
    {"raruzizu.exe", 1800}, {"varivoda.exe", 1830}, {"korvo001.exe", 1840}, {"korvo003.exe", 1865},
    {"korvo004.exe", 1890}, {"korvo005.exe", 1905}, {"kcolinux", 1920},     {"korvo002", 1945},
    {"korvo004", 1860},     {"korvo005", 1880},
};

int asInt(const Value& v) { return v.isNumber() ? static_cast<int>(v.num()) : 0; }

std::string nomeSeq(std::string_view prefix, int seq) { return std::string(prefix) + socketsup::digitos(seq, 5); }

bool linhaUmLigada() {
    const Value state = tableItem(kBkgr, bkgr::SocketWait, bkgr::State);
    return state.isString() && state.str() == "A";
}

// Listens on the port, or (outside the supervisor's fixed port) on the next
// free one when the port found free cannot be bound after all (something
// bound but not listening, or listening on another address only).
int escutar(int& port, const std::string& address, bool portaFixa) {
    const std::string real = socketEnderecoReal(address);
    while (port > 0) {
        if (const int h = rt::socketListen(port, real)) return h;
        if (portaFixa) break;
        port = socketPrimeiraPortaLivre(port + 1, address);
    }
    port = 0;
    return 0;
}

void apagarArquivo(const std::string& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

bool existeArquivo(const std::string& file) {
    std::error_code ec;
    return !file.empty() && std::filesystem::exists(file, ec);
}

}  // namespace

std::string socketEnderecoReal(std::string_view address) {
    if (address.empty() || address == kSocketEnderecoPadrao) return std::string(kSocketLoopback);
    return std::string(address);
}

std::string socketEnderecoOuPadrao(std::string_view address) {
    return address.empty() ? std::string(kSocketEnderecoPadrao) : std::string(address);
}

void SOCKET_INICIAR_VARIAVEIS() {
    for (auto name : {"V_SOCKET_SERVIDOR", "V_SOCKET_SERV__IP", "V_SOCKET_REQUI__CLIENTE", "V_RASTRO"})
        rt::declareGlobal(name, "");
    for (auto name : {"V_SOCKET_SERV__TASK", "V_SOCKET_SERV__IDLE", "V_SOCKET_SERV__PORTA", "V_SOCKET_REQUI__SEQUE",
                      "V_SOCKET_REQUI__TASKCLI", "V_SOCKET_REQUI__IDLECLI"})
        rt::declareGlobal(name, 0);
    for (auto name :
         {"V_SOCKET_SERV__EXTERNO", "V_SOCKET_REQUI__MONITOR", "V_SOCKET_TESTE", "V_SOCKET_SERVIDOR__TESTE"})
        rt::declareGlobal(name, "N");
    rt::declareGlobal("V_SOCKET_SERV__STATUS", "D");
    rt::declareGlobal("V_ESPERANDO", "N");
}

bool SOCKET_ESPERAR_INICIO(std::string_view origin) {
    rt::setName("VBKGR_SKTESP_ORIGEM", Value(origin));
    // Switching the row on clears its own items before the starter runs; a
    // configured address travels in the listener's address setting.
    const Value configurado = tableItem(kBkgr, bkgr::SocketWait, kItemEndereco);
    if (configurado.isString() && !configurado.str().empty()) rt::setName("V_SOCKET_SERV__IP", configurado);
    std::string state;
    return SUPINT_LIGAR_ROTINA(bkgr::SocketWait, "S", state);
}

int socketPortaInicial(std::string_view origin, std::string_view executable, bool windows) {
    if (origin == "X") return windows ? kSocketPortaSupervisorWindows : kSocketPortaSupervisorLinux;
    if (origin == "5") return windows ? 1905 : 1880;
    const std::string exe = rt::LOWER(executable);
    for (const auto& p : kPortas)
        if (exe == p.executavel) return p.porta;
    return kSocketPortaOutros;
}

int socketPrimeiraPortaLivre(int start, std::string_view address) {
    for (int port = std::max(start, 1); port <= kSocketPortaMaxima; ++port) {
        if (port == kSocketPortaSupervisorLinux || port == kSocketPortaSupervisorWindows) continue;
        if (!SOCKET_NA_PORTA_IP(port, address)) return port;
    }
    return 0;
}

bool SOCKET_ESPERAR_OBTER_PORTA(int& port, std::string_view address) {
    const std::string origin = rt::nameText("VBKGR_SKTESP_ORIGEM");
    const bool windows = socketsup::emWindows();
    const int start = socketPortaInicial(origin, rt::nameText("V_ARQUIVO_EXECUTAVEL"), windows);
    if (origin == "X") {
        // One supervisor per machine: a second one finds the first answering.
        port = SOCKET_NA_PORTA_IP(start, address) ? 0 : start;
        return port > 0;
    }
    port = socketPrimeiraPortaLivre(start, address);
    return port > 0;
}

bool SOCKET_NA_PORTA_IP(int port, std::string_view address) {
    const int h = rt::socketConnect(socketEnderecoReal(address), port, kSondaTimeoutMs);
    if (h == 0) return false;
    rt::socketClose(h);
    return true;
}

std::string socketArquivoParada(int port) {
    return rt::nameText("VBKGR_SKTESP_ARQINICIO") + socketsup::digitos(port, 6) + ".arq";
}

bool SOCKET_ESPERAR_ATIVAR(Value& task, Value& idle) {
    task = 0;
    idle = 0;
    if (BACKGROUND_NAO_RODAR()) return false;
    bool abriuAv5 = false;
    // The AV5 row tells other processes where to find this one; a listener
    // whose table cannot be opened still serves those that know its port.
    const bool temAv5 = socketsup::abrirAlias("AV5", abriuAv5);
    struct FechaAv5 {
        bool abriu;
        ~FechaAv5() { socketsup::fecharAlias("AV5", abriu); }
    } fecha{abriuAv5};

    const Value itemEndereco = tableItem(kBkgr, bkgr::SocketWait, kItemEndereco);
    const std::string address = socketEnderecoOuPadrao(itemEndereco.isString() && !itemEndereco.str().empty()
                                                           ? itemEndereco.str()
                                                           : rt::nameText("V_SOCKET_SERV__IP"));
    int port = 0;
    if (!SOCKET_ESPERAR_OBTER_PORTA(port, address)) return false;

    rt::setName("VBKGR_SKTESP_ARQDESLIGA", socketArquivoParada(port));
    SUPINT_ROTINA_SET_BACKGROUND(true);
    apagarArquivo(socketArquivoParada(port));

    rt::socketInit();
    const int listener = escutar(port, address, rt::nameText("VBKGR_SKTESP_ORIGEM") == "X");
    if (listener == 0) {
        rt::socketCleanup();
        return false;
    }
    // A stop file names the port; a port that moved needs its own name.
    rt::setName("VBKGR_SKTESP_ARQDESLIGA", socketArquivoParada(port));
    rt::socketSetTimeout(listener, kSocketEsperaAceitarMs);

    const Value interval = tableItem(kBkgr, bkgr::SocketWait, bkgr::Interval);
    idle = rt::addIdleCallback([] { rt::runBackgroundTasks(); });
    task = rt::addBackgroundTask(SOCKET_ESPERAR_ESPERANDO,
                                 interval.isNumber() ? static_cast<std::int64_t>(interval.num()) : kIntervaloPadraoMs);
    setTableItem(kBkgr, bkgr::SocketWait, kItemEndereco, address);
    setTableItem(kBkgr, bkgr::SocketWait, kItemPorta, port);
    setTableItem(kBkgr, bkgr::SocketWait, kItemSocket, listener);
    setTableItem(kBkgr, bkgr::SocketWait, bkgr::Task, task);
    setTableItem(kBkgr, bkgr::SocketWait, bkgr::Idle, idle);
    setTableItem(kBkgr, bkgr::SocketWait, bkgr::State, "A");

    rt::setName("V_SOCKET_SERVIDOR", std::to_string(listener));
    rt::setName("V_SOCKET_SERV__IP", address);
    rt::setName("V_SOCKET_SERV__PORTA", port);
    rt::setName("V_SOCKET_SERV__TASK", task);
    rt::setName("V_SOCKET_SERV__IDLE", idle);
    rt::setName("V_SOCKET_SERV__STATUS", "A");

    if (temAv5) socketRegistrarAtivo(address, port, asInt(task), asInt(idle));
    return true;
}

void SOCKET_ESPERAR_ESPERANDO() {
    const int listener = asInt(tableItem(kBkgr, bkgr::SocketWait, kItemSocket));
    const int client = listener > 0 ? rt::socketAccept(listener) : 0;
    const bool aceitou = client > 0 && rt::socketErrorCode(listener) == 0;
    socketsup::mostrarProgresso(aceitou ? "C" : ".");
    if (aceitou) {
        const int seq = static_cast<int>(rt::nameNumber("VBKGR_SKTESP_REQSEQ"));
        rt::setName("VBKGR_SKTESP_REQSEQ", seq + 1);
        rt::setName(nomeSeq(kPrefixoCliente, seq), client);
        const int servico = rt::addBackgroundTask([seq] { SOCKET_ESPERAR_CONFERE_RECEBIDO(seq); }, kIntervaloServicoMs);
        rt::setName(nomeSeq(kPrefixoTarefa, seq), servico);
        rt::setName("VBKGR_SKTESP_REQCLI", client);
        rt::setName("VBKGR_SKTESP_REQTAS", servico);
    }
    const std::string parada = rt::nameText("VBKGR_SKTESP_ARQDESLIGA");
    if (!linhaUmLigada() || existeArquivo(parada)) {
        SOCKET_ESPERAR_DESLIGAR();
        apagarArquivo(parada);
    }
}

void SOCKET_ESPERAR_CONFERE_RECEBIDO(int seq) {
    if (rt::nameIsYes("V_ESPERANDO")) return;  // the next run serves this one
    rt::setName("V_ESPERANDO", "S");
    struct Livre {
        ~Livre() { rt::setName("V_ESPERANDO", "N"); }
    } livre;

    const std::string nomeCliente = nomeSeq(kPrefixoCliente, seq);
    const std::string nomeTarefa = nomeSeq(kPrefixoTarefa, seq);
    const int client = static_cast<int>(rt::nameNumber(nomeCliente));
    if (rt::socketIsOpen(client)) {
        const std::string line = rt::socketRecvLine(client);
        rt::socketSend(client, line + "\r\n");
        // Whatever else the client sent is read and dropped, briefly, so the
        // close does not reset the connection under the reply.
        int chamadas = 0;
        rt::socketSetTimeout(client, kDrenarTimeoutMs);
        rt::socketSetProgress(client, [&chamadas](long) { ++chamadas; });
        do {
            std::string descarte;
            rt::socketRecv(client, descarte, kDrenarBloco);
        } while (rt::socketLastCount(client) > 0 && chamadas <= kDrenarMaxChamadas);
        rt::socketSetProgress(client, {});
        rt::socketSetTimeout(client, -1);
        rt::socketClose(client);
        rt::socketCleanup();
    }
    const int tarefa = static_cast<int>(rt::nameNumber(nomeTarefa));
    if (tarefa > 0) rt::deleteBackgroundTask(tarefa);
    rt::setName(nomeCliente, Value());
    rt::setName(nomeTarefa, Value());
    SUPINT_ROTINA_SET_BACKGROUND(true);
    rt::runBackgroundTasks();
}

void SOCKET_ESPERAR_DESLIGAR() {
    const int listener = asInt(tableItem(kBkgr, bkgr::SocketWait, kItemSocket));
    // Task and idle callback deleted, row off, items 13 on cleared.
    SUPINT_DESLIGAR_ROTINA(bkgr::SocketWait);
    if (listener > 0) rt::socketClose(listener);
    rt::socketCleanup();
    rt::setName("V_SOCKET_SERV__STATUS", "D");
    rt::setName("V_SOCKET_SERV__TASK", 0);
    rt::setName("V_SOCKET_SERV__IDLE", 0);
}

}  // namespace rvz
