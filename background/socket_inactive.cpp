// The older listener and request service of the channel (see
// socket_inactive.h).
#include "background/socket_inactive.h"

#include <cstdlib>
#include <span>

#include "background/gate.h"
#include "background/monitor.h"
#include "background/socket_channel.h"
#include "background/socket_support.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/socket.h"

namespace rvz {

namespace {

using rt::Value;

// kBkg holds row 5, the older listener's own row; kBkgr is read only to see whether the current
// listener (its row 1) is on.
constexpr std::string_view kBkg = "V__BKG";
constexpr std::string_view kBkgr = "V_BKGR";
constexpr std::string_view kPrefixoTarefa = "v_socket_task_";
// Accept-task period used when row 5's interval is not a positive number; kIntervaloClienteMs is
// the period of each client's service task.
constexpr int kIntervaloPadraoMs = 2000;
constexpr int kIntervaloClienteMs = 1000;
// Stopping or probing a listener of another process waits for its accept
// and client tasks (one run of each), unlike the half-second sender.
constexpr int kOutroProcessoMs = kIntervaloPadraoMs + kIntervaloClienteMs + kSocketAntigoEsperaMs;

// Codes sent to another process's listener; kDesligou is the only reply that counts as a
// successful remote stop.
constexpr std::string_view kDesligar = "000002";
constexpr std::string_view kSondar = "000003";
constexpr std::string_view kDesligou = "Desligou";
// Pieces of the confirmation text, joined around the received line's length.
constexpr std::string_view kRecebeu = "Servidor Recebeu ";
constexpr std::string_view kBytes = " bytes ";
constexpr std::string_view kProcessando = "Processando requisicao";

// Anything that is not a number reads as 0, so a missing or cleared global fails every "> 0"
// handle check below.
int asInt(const Value& v) { return v.isNumber() ? static_cast<int>(v.num()) : 0; }
int nomeInt(std::string_view name) { return static_cast<int>(rt::nameNumber(name)); }

// Only the exact string "A" counts as on; an empty or absent state reads as off.
bool canalAtualLigado() {
    const Value state = tableItem(kBkgr, bkgr::SocketWait, bkgr::State);
    return state.isString() && state.str() == "A";
}

// The older listener's socket (kept as text, as the channel keeps it); the
// globals belong to the channel's listener while that one is on.
int escuta() { return canalAtualLigado() ? 0 : std::atoi(rt::nameText("V_SOCKET_SERVIDOR").c_str()); }
// Nonzero only while this process's older listening socket is open, so it doubles as "this process
// listens" and as the port compared by ehDestaExecucao.
int portaPropria() { return escuta() > 0 && rt::socketIsOpen(escuta()) ? nomeInt("V_SOCKET_SERV__PORTA") : 0; }

// Example: own port 1905; port 0 or 1905 act locally, 1880 goes over the network. With no open
// listener, portaPropria is 0, so every positive port is treated as remote.
bool ehDestaExecucao(int port) { return port <= 0 || port == portaPropria(); }

std::string nomeTarefa(int seq) { return std::string(kPrefixoTarefa) + socketsup::digitos(seq, 6); }

// Marks row 5 on with the given handles, starts it now, and ends it MaxSecs later; with no
// positive MaxSecs the end date and time are left empty.
void marcarLinhaLigada(const Value& task, const Value& idle) {
    setTableItem(kBkg, kSocketAntigoLinhaBkg, bkg::Task, task);
    setTableItem(kBkg, kSocketAntigoLinhaBkg, bkg::Idle, idle);
    setTableItem(kBkg, kSocketAntigoLinhaBkg, bkg::State, "A");
    Value d, t;
    stampAfter(0, d, t);
    setTableItem(kBkg, kSocketAntigoLinhaBkg, bkg::StartDate, d);
    setTableItem(kBkg, kSocketAntigoLinhaBkg, bkg::StartTime, t);
    const Value max = tableItem(kBkg, kSocketAntigoLinhaBkg, bkg::MaxSecs);
    if (max.isNumber() && max.num() > 0) stampAfter(max.num(), d, t);
    else d = t = Value("");
    setTableItem(kBkg, kSocketAntigoLinhaBkg, bkg::EndDate, d);
    setTableItem(kBkg, kSocketAntigoLinhaBkg, bkg::EndTime, t);
}

// A client waiting to be served: its global "v_socket_task_" + sequence
// holds {task handle, client socket}.
int itemCliente(int seq, std::size_t i) {
    // Returns 0 when the global is absent, not an array, or too short; index 0 is the task handle,
    // index 1 the client socket.
    const auto v = rt::lookupName(nomeTarefa(seq));
    return v && v->isArray() && v->size() > i ? asInt(v->at(i)) : 0;
}

// Deletes the client's task before clearing its global; when called from that task it removes the
// task itself.
void esquecerCliente(int seq) {
    const int tarefa = itemCliente(seq, 0);
    if (tarefa > 0) rt::deleteBackgroundTask(tarefa);
    if (rt::lookupName(nomeTarefa(seq))) rt::setName(nomeTarefa(seq), Value());
}

}  // namespace

// Both outputs stay 0 on every failure; an already-open listener returns its stored handles
// without opening a second socket.
bool DESATIVADO_SOCKET__SERVIDOR__ATIVAR(Value& task, Value& idle) {
    task = 0;
    idle = 0;
    if (BACKGROUND_NAO_RODAR() || canalAtualLigado()) return false;
    if (portaPropria() > 0) {
        task = nomeInt("V_SOCKET_SERV__TASK");
        idle = nomeInt("V_SOCKET_SERV__IDLE");
        return true;
    }
    const std::string address = socketEnderecoOuPadrao(rt::nameText("V_SOCKET_SERV__IP"));
    int port = nomeInt("V_SOCKET_SERV__PORTA");
    // With no stored port, the channel's port rule picks one from VBKGR_SKTESP_ORIGEM; failing
    // that, nothing has been initialised yet, so a plain return suffices.
    if (port <= 0 && !SOCKET_ESPERAR_OBTER_PORTA(port, address)) return false;
    rt::socketInit();
    const int h = rt::socketListen(port, socketEnderecoReal(address));
    // A failed listen undoes the socketInit just made, keeping init and cleanup paired.
    if (h == 0) {
        rt::socketCleanup();
        return false;
    }
    // Each accept run blocks at most this long.
    rt::socketSetTimeout(h, kSocketAntigoEsperaMs);
    // Stored as text because escuta parses it back with atoi; it must be set before the service
    // starts, which refuses without an open listener.
    rt::setName("V_SOCKET_SERVIDOR", std::to_string(h));
    rt::setName("V_SOCKET_SERV__IP", address);
    rt::setName("V_SOCKET_SERV__PORTA", port);
    rt::setName("V_SOCKET_SERV__STATUS", "A");
    // FINALIZAR with its default port 0 acts locally and closes the socket opened above.
    if (!DESATIVADO_SOCKET__RECEBER_DADOS__INICIAR()) {
        DESATIVADO_SOCKET__SERVIDOR__FINALIZAR();
        return false;
    }
    // The idle callback drives runBackgroundTasks, which is what fires the accept task and each
    // client task.
    idle = rt::addIdleCallback([] { rt::runBackgroundTasks(); });
    rt::setName("V_SOCKET_SERV__IDLE", idle);
    task = nomeInt("V_SOCKET_SERV__TASK");
    return true;
}

// An already-active listener returns true without touching row 5 again.
bool DESATIVADO_SOCKET__SERVIDOR__INCIAR() {
    if (BACKGROUND_NAO_RODAR()) return false;
    if (DESATIVADO_SOCKET__SERVIDOR__ESTA_ATIVADO()) return true;
    Value task, idle;
    if (!DESATIVADO_SOCKET__SERVIDOR__ATIVAR(task, idle)) return false;
    marcarLinhaLigada(task, idle);
    MONITOR__BACKGROUND__MOSTRAR_POSICAO_ROTINA(kSocketAntigoLinhaBkg);
    SUPINT_ROTINA_SET_BACKGROUND(true);
    return true;
}

bool DESATIVADO_SOCKET__SERVIDOR__FINALIZAR(int port, std::string_view address) {
    if (!ehDestaExecucao(port)) {
        // Remote stop: the listener there sees status "D" only at its next accept run, hence the
        // longer wait.
        const auto reply = socketsup::trocarLinha(socketEnderecoOuPadrao(address), port, kDesligar, kOutroProcessoMs);
        return reply && *reply == kDesligou;
    }
    // While the current listener is on, the shared globals describe its socket, so nothing is torn
    // down here.
    if (canalAtualLigado()) return false;  // the listener is the channel's
    // Walks every sequence handed out so far; already served clients have no global, so
    // itemCliente gives 0 and nothing is closed for them.
    for (int seq = 1; seq <= nomeInt("V_SOCKET_REQUI__SEQUE"); ++seq) {
        if (itemCliente(seq, 1) > 0) rt::socketClose(itemCliente(seq, 1));
        esquecerCliente(seq);
    }
    const int tarefa = nomeInt("V_SOCKET_SERV__TASK");
    if (tarefa > 0) rt::deleteBackgroundTask(tarefa);
    const int idle = nomeInt("V_SOCKET_SERV__IDLE");
    if (idle > 0) rt::deleteIdleCallback(idle);
    // socketCleanup runs only when a socket was really open, matching the socketInit in ATIVAR.
    const int h = escuta();
    if (h > 0 && rt::socketIsOpen(h)) {
        rt::socketClose(h);
        rt::socketCleanup();
    }
    // Row 5 names these handles only when the older listener put them there.
    if (asInt(tableItem(kBkg, kSocketAntigoLinhaBkg, bkg::Task)) == tarefa && tarefa > 0)
        SUPINT_ROTINA_DESLIGAR(kSocketAntigoLinhaBkg, "S");
    // With the socket text emptied, portaPropria becomes 0 and ESTA_ATIVADO reads false.
    rt::setName("V_SOCKET_SERVIDOR", "");
    rt::setName("V_SOCKET_SERV__TASK", 0);
    rt::setName("V_SOCKET_SERV__IDLE", 0);
    rt::setName("V_SOCKET_SERV__STATUS", "D");
    return true;
}

bool DESATIVADO_SOCKET__SERVIDOR__ESTA_ATIVADO(int port, std::string_view address) {
    if (!ehDestaExecucao(port)) {
        const auto reply = socketsup::trocarLinha(socketEnderecoOuPadrao(address), port, kSondar, kOutroProcessoMs);
        // Any non-empty reply counts as alive; no reply or an empty one counts as off.
        return reply && !reply->empty();
    }
    // A status of "D" set by a remote stop already reads as off, even though the socket stays open
    // until the next accept run.
    return portaPropria() > 0 && rt::nameText("V_SOCKET_SERV__STATUS") == "A";
}

bool DESATIVADO_SOCKET__RECEBER_DADOS__INICIAR() {
    // Needs the listening socket stored and open, so ATIVAR must store V_SOCKET_SERVIDOR first.
    if (BACKGROUND_NAO_RODAR() || escuta() <= 0 || !rt::socketIsOpen(escuta())) return false;
    if (DESATIVADO_SOCKET__RECEBER_DADOS__ESTA_ATIVADO()) return true;
    const Value interval = tableItem(kBkg, kSocketAntigoLinhaBkg, bkg::Interval);
    const int task = rt::addBackgroundTask(
        DESATIVADO_SOCKET__RECEBER_DADOS__CHECANDO,
        interval.isNumber() && interval.num() > 0 ? static_cast<std::int64_t>(interval.num()) : kIntervaloPadraoMs);
    // The handle is stored even when addBackgroundTask returns 0, so later checks see no task.
    rt::setName("V_SOCKET_SERV__TASK", task);
    return task > 0;
}

void DESATIVADO_SOCKET__RECEBER_DADOS__CHECANDO() {
    // Command 000002 asked this listener to stop.
    if (rt::nameText("V_SOCKET_SERV__STATUS") == "D") {
        // Runs inside the accept task; FINALIZAR deletes this very task, so nothing may follow.
        DESATIVADO_SOCKET__SERVIDOR__FINALIZAR();
        return;
    }
    const int h = escuta();
    // Blocks up to the 500 ms wait set in ATIVAR; "C" marks an accepted client, "." an empty run.
    const int client = h > 0 ? rt::socketAccept(h) : 0;
    socketsup::mostrarProgresso(client > 0 ? "C" : ".");
    if (client > 0) DESATIVADO_SOCKET__RECEBER_DADOS__CHEGOU_REQUISICAO(client);
}

bool DESATIVADO_SOCKET__RECEBER_DADOS__CHEGOU_REQUISICAO(int client) {
    // The first client gets sequence 1; a sequence is used up even when its task cannot be
    // created.
    const int seq = nomeInt("V_SOCKET_REQUI__SEQUE") + 1;
    rt::setName("V_SOCKET_REQUI__SEQUE", seq);
    rt::setName("V_SOCKET_REQUI__CLIENTE", client);
    const int task = rt::addBackgroundTask(
        [seq, client] { DESATIVADO_SOCKET__RECEBER_DADOS__PROCESSANDO_REQUISICAO(seq, client); }, kIntervaloClienteMs);
    // Without a task nobody would serve or close the client, so it is closed here and no global is
    // written.
    if (task <= 0) {
        rt::socketClose(client);
        return false;
    }
    // Recorded only after the task exists, so FINALIZAR can close the socket and delete the task.
    rt::setName(nomeTarefa(seq), rt::arr({task, client}));
    rt::setName("V_SOCKET_REQUI__TASKCLI", task);
    return true;
}

bool DESATIVADO_SOCKET__RECEBER_DADOS__PROCESSANDO_REQUISICAO(int seq, int client) {
    // V_ESPERANDO is also the current listener's busy flag, so only one request is served at a
    // time across both listeners.
    if (rt::nameIsYes("V_ESPERANDO")) return false;  // the next run serves this one
    rt::setName("V_ESPERANDO", "S");
    // A client that is already closed is not served but is still forgotten.
    if (rt::socketIsOpen(client)) {
        DESATIVADO_SOCKET_REQUISICAO_ATENDENDO_RECEBIDAS(client);
        rt::socketClose(client);
    }
    // Removes this task, so each client is served once.
    esquecerCliente(seq);
    rt::setName("V_ESPERANDO", "N");
    return true;
}

bool DESATIVADO_SOCKET__RECEBER_DADOS__ESTA_ATIVADO() {
    const int task = nomeInt("V_SOCKET_SERV__TASK");
    return task > 0 && rt::backgroundTaskActive(task);
}

std::string DESATIVADO_SOCKET__ENVIAR_DADOS__GERAR_REQUISISCAO(std::string_view text, int port,
                                                               std::string_view address) {
    // One 500 ms limit covers the whole exchange; a missing reply and an empty reply both come
    // back as "".
    const auto reply = socketsup::trocarLinha(socketEnderecoOuPadrao(address), port, text, kSocketAntigoEsperaMs);
    return reply.value_or(std::string());
}

std::string DESATIVADO_SOCKET_REQUISICAO_ATENDENDO_RECEBIDAS(int client) {
    rt::socketSetTimeout(client, kSocketAntigoEsperaMs);
    const std::string line = rt::socketRecvLine(client);
    const Value reply = DESATIVADO_SOCKET_REQUISICAO_PROCESSANDO_RECEBIDAS(
        Value(line), "P", nomeInt("V_SOCKET_SERV__PORTA"), rt::nameText("V_SOCKET_SERV__IP"));
    // A non-string reply still sends a bare line end, so the client's line read finishes.
    rt::socketSend(client, reply.isString() ? reply.str() : std::string("\r\n"));
    const std::string confirma =
        std::string(kRecebeu) + std::to_string(line.size()) + std::string(kBytes) + std::string(kProcessando);
    if (rt::nameIsYes("V_SOCKET_REQUI__MONITOR"))
        socketsup::escrever(nomeInt("VBKGR_SKTESP_LIN") + 1, nomeInt("VBKGR_SKTESP_COL"), confirma);
    return confirma;
}

Value DESATIVADO_SOCKET_REQUISICAO_PROCESSANDO_RECEBIDAS(const Value& line, std::string_view action, int port,
                                                         std::string_view address) {
    return SOCKET_ESPERAR_PROCESSA_RECEBIDO(line, action, port, address);
}

void registerSocketInactiveRoutines() {
    using A = std::span<Value>;
    // Missing or mistyped arguments read as "", 0 or an empty Value, so a routine call without
    // arguments acts on this process.
    auto text = [](A a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    auto number = [](A a, std::size_t i) { return i < a.size() ? asInt(a[i]) : 0; };
    auto arg = [](A a, std::size_t i) { return i < a.size() ? a[i] : Value(); };
    rt::registerRoutine("DESATIVADO_SOCKET__SERVIDOR__INCIAR",
                        [](A) { return Value(DESATIVADO_SOCKET__SERVIDOR__INCIAR()); });
    rt::registerRoutine("DESATIVADO_SOCKET__SERVIDOR__ATIVAR", [](A a) {
        Value task, idle;
        const bool ok = DESATIVADO_SOCKET__SERVIDOR__ATIVAR(task, idle);
        // The task and idle handles are written back into the caller's first two argument slots
        // when those exist.
        if (a.size() > 0) a[0] = task;
        if (a.size() > 1) a[1] = idle;
        return Value(ok);
    });
    rt::registerRoutine("DESATIVADO_SOCKET__SERVIDOR__FINALIZAR",
                        [=](A a) { return Value(DESATIVADO_SOCKET__SERVIDOR__FINALIZAR(number(a, 0), text(a, 1))); });
    rt::registerRoutine("DESATIVADO_SOCKET__SERVIDOR__ESTA_ATIVADO", [=](A a) {
        return Value(DESATIVADO_SOCKET__SERVIDOR__ESTA_ATIVADO(number(a, 0), text(a, 1)));
    });
    rt::registerRoutine("DESATIVADO_SOCKET__RECEBER_DADOS__INICIAR",
                        [](A) { return Value(DESATIVADO_SOCKET__RECEBER_DADOS__INICIAR()); });
    rt::registerRoutine("DESATIVADO_SOCKET__RECEBER_DADOS__CHECANDO", [](A) {
        DESATIVADO_SOCKET__RECEBER_DADOS__CHECANDO();
        return Value();
    });
    rt::registerRoutine("DESATIVADO_SOCKET__RECEBER_DADOS__CHEGOU_REQUISICAO",
                        [=](A a) { return Value(DESATIVADO_SOCKET__RECEBER_DADOS__CHEGOU_REQUISICAO(number(a, 0))); });
    rt::registerRoutine("DESATIVADO_SOCKET__RECEBER_DADOS__PROCESSANDO_REQUISICAO", [=](A a) {
        return Value(DESATIVADO_SOCKET__RECEBER_DADOS__PROCESSANDO_REQUISICAO(number(a, 0), number(a, 1)));
    });
    rt::registerRoutine("DESATIVADO_SOCKET__RECEBER_DADOS__ESTA_ATIVADO",
                        [](A) { return Value(DESATIVADO_SOCKET__RECEBER_DADOS__ESTA_ATIVADO()); });
    rt::registerRoutine("DESATIVADO_SOCKET__ENVIAR_DADOS__GERAR_REQUISISCAO", [=](A a) {
        return Value(DESATIVADO_SOCKET__ENVIAR_DADOS__GERAR_REQUISISCAO(text(a, 0), number(a, 1), text(a, 2)));
    });
    rt::registerRoutine("DESATIVADO_SOCKET_REQUISICAO_ATENDENDO_RECEBIDAS",
                        [=](A a) { return Value(DESATIVADO_SOCKET_REQUISICAO_ATENDENDO_RECEBIDAS(number(a, 0))); });
    rt::registerRoutine("DESATIVADO_SOCKET_REQUISICAO_PROCESSANDO_RECEBIDAS", [=](A a) {
        return DESATIVADO_SOCKET_REQUISICAO_PROCESSANDO_RECEBIDAS(arg(a, 0), text(a, 1), number(a, 2), text(a, 3));
    });
}

}  // namespace rvz
