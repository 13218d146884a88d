// The channel's tools that nothing calls, on real loopback sockets: the
// older listener on task row 5 answers through the command table and stops
// on 000002, a listener of another process is probed, asked and stopped,
// the operator's test screen runs its entries, and the older accept step
// and the socket examples move their lines.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "background/socket_channel.h"
#include "background/socket_inactive.h"
#include "background/socket_samples.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "common/console_fixture.h"
#include "console/routines.h"
#include "runtime/background.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/socket.h"
#include "services/alerta.h"
#include "socket_test_support.h"

namespace {

using namespace rvz;
using rt::Value;
namespace fs = std::filesystem;

using rvz::testing::Occupied;

// Each test starts from a fresh channel in the external supervisor's role, with the console and
// alert routines registered and a one-second alert time. openBefore_ is taken last, so the socket
// counts the tests compare leave out whatever setup itself holds open.
class SocketInactive : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        rvz::testing::startFreshChannel();
        registerConsoleRoutines();
        registerAlertaRoutines();
        rt::setName("V_ARQUIVO_EXECUTAVEL", "teste_sem_porta");
        rt::setName("V_TEMPO_PADRAO_ALERTA", 1);
        // A port of the system's own range: the port scans of other tests
        // running beside this one (from 2050 up) never probe it.
        rt::setName("V_SOCKET_SERV__PORTA", freePort());
        openBefore_ = rt::socketOpenCount();
    }
    void TearDown() override {
        // The older listener is stopped before the background is cleared, so its socket and client
        // tasks go first. Each forked child is then killed and reaped with waitpid, so none keeps
        // a port open or lingers as a zombie.
        DESATIVADO_SOCKET__SERVIDOR__FINALIZAR();
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        rt::clearBackground();
        ConsoleTest::TearDown();
    }
    std::string rowState() {
        // A row item that is not a string reads as "", so "" tells a row never set apart from "A"
        // and "D".
        const Value v = tableItem("V__BKG", kSocketAntigoLinhaBkg, bkg::State);
        return v.isString() ? v.str() : "";
    }
    int port() { return static_cast<int>(rt::nameNumber("V_SOCKET_SERV__PORTA")); }
    void tick(int ms = 2000) {
        // The clock is virtual, so advancing it is what lets runBackgroundTasks find work; the
        // default 2000 ms is one step in every test here.
        clock_->advanceMs(ms);
        rt::runBackgroundTasks();
    }
    // One request line to this process's listener, served by two runs of
    // its tasks (accept, then the client's task).
    std::string ask(const std::string& line) {
        // A handle above 0 means connected; a failed connect gives 0, as the EXEMPLO_CONECTA check
        // near the end shows.
        const int h = rt::socketConnect("127.0.0.1", port(), 1000);
        EXPECT_GT(h, 0);
        // The 3000 ms timeout bounds socketRecvLine, so a listener that never replies fails the
        // test instead of hanging it.
        rt::socketSetTimeout(h, 3000);
        // The request is sent before the ticks, so it already waits in the socket when the
        // client's task first runs.
        rt::socketSend(h, line + "\r\n");
        tick();
        tick();
        const std::string reply = rt::socketRecvLine(h);
        // Each request's socket is closed here, or the final socketOpenCount checks would count
        // it.
        rt::socketClose(h);
        return reply;
    }
    // The older listener started in a child process that runs its tasks on
    // the real clock until killed; its port.
    int listenerInAChild(int port) {
        rt::setName("V_SOCKET_SERV__PORTA", port);
        const pid_t pid = fork();
        if (pid == 0) {
            // In the child the real clock replaces the test's clock, so its tasks run as time
            // passes without any tick.
            rt::setClock(nullptr);
            // The child answers this routine with true, so a request that calls it succeeds there
            // without a real supervisor.
            rt::registerRoutine("SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR",
                                [](std::span<Value>) { return Value(true); });
            // _exit leaves the child without running exit handlers or test teardown inherited from
            // the parent; code 3 marks a start that failed.
            if (!DESATIVADO_SOCKET__SERVIDOR__INCIAR()) _exit(3);
            // The 20 s limit ends the child even if the parent never kills it; the 5 ms sleep
            // keeps the loop from spinning.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < end) {
                rt::runBackgroundTasks(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            _exit(0);
        }
        children_.push_back(pid);
        // The parent polls up to 200 times at 10 ms (about 2 s) for something to answer on the
        // port. The port is returned either way, and the checks that follow fail if the child
        // never listened.
        for (int i = 0; i < 200 && !SOCKET_NA_PORTA_IP(port, ""); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return port;
    }
    int freePort() {
        // Occupied listens on port 0 to get a free port from the system. Its destructor closes it
        // on return, so another process could take the port before it is used.
        Occupied o;
        return o.port();
    }

    std::size_t openBefore_ = 0;
    std::vector<pid_t> children_;
};

TEST_F(SocketInactive, OlderListenerAnswersThroughTheCommandTableAndStopsOn000002) {
    ASSERT_TRUE(DESATIVADO_SOCKET__SERVIDOR__INCIAR());
    EXPECT_EQ(rowState(), "A");
    EXPECT_TRUE(DESATIVADO_SOCKET__SERVIDOR__ESTA_ATIVADO());
    EXPECT_TRUE(DESATIVADO_SOCKET__RECEBER_DADOS__ESTA_ATIVADO());
    // V_SOCKET_SERVIDOR holds the listening handle as text; atoi turns it back into a handle, and
    // socketLocalPort confirms it is bound to the configured port.
    EXPECT_EQ(port(), rt::socketLocalPort(std::atoi(rt::nameText("V_SOCKET_SERVIDOR").c_str())));
    EXPECT_TRUE(DESATIVADO_SOCKET__SERVIDOR__INCIAR()) << "already on";

    // The monitor flag is set so the served request shows on console row 21, checked after the
    // cases.
    rt::setName("V_SOCKET_REQUI__MONITOR", "S");
    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        {"12", "ERRODados Inconsistentes"},
        {"999999", "ERRONao Achou a Opcao 999999 para Executar"},
        {"010002", "Ligado"},
    };
    // Three requests are served, one client each. That is why the sequence counter reads 3
    // afterwards and why v_socket_task_000003, the last client's task, must already be gone.
    for (const auto& c : cases) EXPECT_EQ(ask(c.line), c.reply) << c.line;
    EXPECT_NE(row(21).find("Servidor Recebeu 6 bytes Processando requisicao"), std::string::npos) << row(21);
    EXPECT_EQ(rt::nameNumber("V_SOCKET_REQUI__SEQUE"), 3);
    EXPECT_TRUE(rt::getName("v_socket_task_000003").isNil()) << "a served client's task is gone";
    // The probe of its own port leaves a connection of its own to serve.
    EXPECT_EQ(ask("000001abc"), "OK");
    tick();
    tick();

    // The port is read before the stop, so the later probe targets the port the listener had.
    const int p = port();
    EXPECT_EQ(ask("000002"), "Desligou");
    // "Desligou" is the reply; the row is only checked as "D" after one more tick of the tasks.
    tick();
    EXPECT_EQ(rowState(), "D");
    EXPECT_EQ(rt::nameText("V_SOCKET_SERV__STATUS"), "D");
    EXPECT_FALSE(DESATIVADO_SOCKET__SERVIDOR__ESTA_ATIVADO());
    EXPECT_FALSE(SOCKET_NA_PORTA_IP(p, ""));
    EXPECT_EQ(rt::socketOpenCount(), openBefore_);
}

TEST_F(SocketInactive, ClientsWaitingAtTheStopAreClosed) {
    ASSERT_TRUE(DESATIVADO_SOCKET__SERVIDOR__INCIAR());
    const int h = rt::socketConnect("127.0.0.1", port(), 1000);
    ASSERT_GT(h, 0);
    // After one tick the connection is accepted and has its task, but nothing has been read.
    // Stopping then must delete the task and close the client's socket, so socketRecv sees the
    // peer's close (0 bytes).
    tick();  // accepted, not yet served
    EXPECT_FALSE(rt::getName("v_socket_task_000001").isNil());
    EXPECT_TRUE(DESATIVADO_SOCKET__SERVIDOR__FINALIZAR());
    EXPECT_TRUE(rt::getName("v_socket_task_000001").isNil());
    rt::socketSetTimeout(h, 1000);
    std::string rest;
    EXPECT_EQ(rt::socketRecv(h, rest, 16), 0) << "closed by the listener";
    rt::socketClose(h);
    EXPECT_EQ(rowState(), "D");
    EXPECT_EQ(rt::socketOpenCount(), openBefore_);
}

TEST_F(SocketInactive, ListenerOfAnotherProcessIsProbedAndStopped) {
    const int p = listenerInAChild(freePort());
    // The probe is given a port and a second argument and still reports the child's listener as
    // on.
    EXPECT_TRUE(DESATIVADO_SOCKET__SERVIDOR__ESTA_ATIVADO(p, "460.1.3.7"));
    // The stop returns before the child has closed its socket, so the loop waits up to 100 × 20 ms
    // for the port to go quiet.
    EXPECT_TRUE(DESATIVADO_SOCKET__SERVIDOR__FINALIZAR(p));
    for (int i = 0; i < 100 && SOCKET_NA_PORTA_IP(p, ""); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(SOCKET_NA_PORTA_IP(p, ""));
    EXPECT_FALSE(DESATIVADO_SOCKET__SERVIDOR__ESTA_ATIVADO(p));
    // Once nothing listens there, a second stop of that port returns false.
    EXPECT_FALSE(DESATIVADO_SOCKET__SERVIDOR__FINALIZAR(p));
    EXPECT_EQ(rt::socketOpenCount(), openBefore_);
}

TEST_F(SocketInactive, OlderSenderWaitsHalfASecondForTheReply) {
    // A peer that answers at once, and one that answers after a second.
    Occupied fast, slow;
    const int fastPort = fast.port(), slowPort = slow.port();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child tries each port with a 20 ms accept timeout until it has served two clients.
        // The fast port replies at once and the slow one after 1000 ms; the 100 ms pause before
        // closing lets the reply be read.
        for (int served = 0; served < 2;) {
            for (auto [h, pause] : {std::pair{fast.handle, 0}, std::pair{slow.handle, 1000}}) {
                rt::socketSetTimeout(h, 20);
                const int c = rt::socketAccept(h);
                if (c <= 0) continue;
                rt::socketSetTimeout(c, 2000);
                const std::string line = rt::socketRecvLine(c);
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                rt::socketSend(c, "eco " + line + "\r\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                rt::socketClose(c);
                ++served;
            }
        }
        _exit(0);
    }
    children_.push_back(pid);
    fast.close();
    slow.close();
    EXPECT_EQ(DESATIVADO_SOCKET__ENVIAR_DADOS__GERAR_REQUISISCAO("010003", fastPort, "460.1.3.7"), "eco 010003");
    const auto t0 = std::chrono::steady_clock::now();
    // The slow peer replies 1000 ms after reading the line. An empty result inside 900 ms shows
    // the sender stopped waiting before that reply came.
    EXPECT_EQ(DESATIVADO_SOCKET__ENVIAR_DADOS__GERAR_REQUISISCAO("010003", slowPort), "");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_EQ(rt::socketOpenCount(), openBefore_);
}

TEST_F(SocketInactive, NothingStartsWhereTheGateIsShutOrTheChannelListens) {
    // Both role flags are "N" here (startFreshChannel set the standard-routine flag to "N"), so
    // the start is refused.
    rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "N");
    EXPECT_FALSE(DESATIVADO_SOCKET__SERVIDOR__INCIAR());
    rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "S");
    // The channel's listener on (its row and its socket in the globals the
    // two listeners share).
    Occupied canal;
    setTableItem("V_BKGR", bkgr::SocketWait, bkgr::State, "A");
    rt::setName("V_SOCKET_SERVIDOR", std::to_string(canal.handle));
    rt::setName("V_SOCKET_SERV__STATUS", "A");
    EXPECT_FALSE(DESATIVADO_SOCKET__SERVIDOR__INCIAR());
    EXPECT_FALSE(DESATIVADO_SOCKET__SERVIDOR__ESTA_ATIVADO());
    EXPECT_EQ(rowState(), "D");
    // Stopping must refuse a listener it did not start and leave canal's socket open.
    EXPECT_FALSE(DESATIVADO_SOCKET__SERVIDOR__FINALIZAR()) << "the channel's listener is not the older one's";
    EXPECT_TRUE(rt::socketIsOpen(canal.handle));
    // The shared globals are cleared before canal closes its socket at the end of the test.
    setTableItem("V_BKGR", bkgr::SocketWait, bkgr::State, "D");
    rt::setName("V_SOCKET_SERVIDOR", "");
}

TEST_F(SocketInactive, TestScreenMenuListsTheCommandsAndAsksBeforeLeaving) {
    SOCKET_ENVIAR_VARIAVEIS();
    const Value menu = rt::getName("V_SOCKET_ENVIAR_MENU");
    ASSERT_EQ(menu.size(), 12u);
    // Eleven of the twelve entries are padded to the length of this longest text plus one space.
    const std::size_t width = std::string("020006. Desligar Sup. Externo de Outro ").size() + 1;
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(menu.at(i).str().size(), width) << i;
    EXPECT_EQ(menu.at(11).str(), " O. Outras Opcoes ");
    EXPECT_EQ(rt::nameText("V_SOCKET_ENVIAR_IP"), "460.1.3.7");
    EXPECT_EQ(rt::nameNumber("V_SOCKET_ENVIAR_PORTA"), 1998);

    // The keys go down twice, up once and down twice: three steps from entry 1 to entry 4, then
    // ENTER picks it. The next call starts again at entry 1, where UP wraps to 12.
    keys("{DOWN}{DOWN}{UP}{DOWN}{DOWN}{ENTER}");
    EXPECT_EQ(SOCKET_ENVIAR_MENU(), 4);
    keys("{UP}{ENTER}");
    EXPECT_EQ(SOCKET_ENVIAR_MENU(), 12) << "Up from the first entry wraps to the last";
    // ESC then N refuses to leave, and ENTER picks the current entry. With a starting entry of 2
    // that entry comes back, so the menu goes on.
    keys("{ESC}N{ENTER}");
    EXPECT_EQ(SOCKET_ENVIAR_MENU(2), 2) << "leaving refused: the menu goes on";
    keys("{ESC}S");
    EXPECT_EQ(SOCKET_ENVIAR_MENU(), 0);
    // Entry 12, "Outras Opcoes", has no command of its own.
    EXPECT_EQ(SOCKET_ENVIAR_EXECUTAR(12), "Nao tem menu para esta opcao");

    // With the gate shut, the test screen's options do not open.
    rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "N");
    EXPECT_FALSE(SOCKET_ENVIAR_OPCOES());
}

TEST_F(SocketInactive, TestScreenEntriesTalkToAListener) {
    SOCKET_ENVIAR_VARIAVEIS();
    {
        Occupied open;
        rt::setName("V_SOCKET_ENVIAR_PORTA", open.port());
        // Entry 1 has two prompts, accepted with ENTER. It answers "OK" while something listens on
        // the port and "NAO" once it is closed.
        keys("{ENTER}{ENTER}");
        EXPECT_EQ(SOCKET_ENVIAR_EXECUTAR(1), "OK");
        const int closed = open.port();
        open.close();
        rt::setName("V_SOCKET_ENVIAR_PORTA", closed);
        keys("{ENTER}{ENTER}");
        EXPECT_EQ(SOCKET_ENVIAR_EXECUTAR(1), "NAO");
        keys("{ESC}");
        EXPECT_EQ(SOCKET_ENVIAR_EXECUTAR(1), "") << "left at the prompts";
    }

    // The older listener of another process answers through the command
    // table; its supervisor queue takes the routine request.
    const int p = listenerInAChild(freePort());
    rt::setClock(nullptr);  // the probes after 000002 pause for real
    rt::setName("V_SOCKET_ENVIAR_PORTA", p);
    // Entries 6 and 4 take three ENTERs and entry 2 takes two. Entry 2 stops the child's listener.
    keys("{ENTER}{ENTER}{ENTER}");
    EXPECT_EQ(SOCKET_ENVIAR_EXECUTAR(6), "Rotina Aceita ");
    keys("{ENTER}{ENTER}{ENTER}");
    EXPECT_EQ(SOCKET_ENVIAR_EXECUTAR(4), "Ligado");
    keys("{ENTER}{ENTER}");
    EXPECT_EQ(SOCKET_ENVIAR_EXECUTAR(2), "Servidor de Socket Desligado");
    EXPECT_EQ(rt::socketOpenCount(), openBefore_);
}

TEST_F(SocketInactive, OlderAcceptStepAndTheExamplesMoveTheirLines) {
    // The channel's listening socket (row 1's item 15), on a port of the
    // system's range.
    Occupied canal;
    // Row 1's item 15 is where the older accept step finds the listening socket.
    setTableItem("V_BKGR", bkgr::SocketWait, 15, canal.handle);
    const int h = EXEMPLO_CONECTA("460.1.3.7", canal.port());
    ASSERT_GT(h, 0);
    // 16 bytes are sent: the 14 of "linha de teste" plus the two line-end bytes. The screen
    // reports the 14 text bytes, and the client reads the same text back from the accept step.
    EXPECT_EQ(EXEMPLO_ENVIA_DADOS(h, "linha de teste"), 16);
    ASSERT_TRUE(OLD_SOCKET_ESPERAR_ESPERANDO());
    EXPECT_EQ(row(20).substr(1, 22), "Atendendo a :127.0.0.1");
    EXPECT_EQ(row(21).substr(1, 17), "Bytes received:14");
    EXPECT_EQ(row(22).substr(1, 29), "Data  received:linha de teste");
    EXPECT_EQ(EXEMPLO_LE_DADOS_DO_SOCKET(h), "linha de teste");
    rt::socketClose(h);
    // With no client waiting in the backlog, the accept step returns false.
    EXPECT_FALSE(OLD_SOCKET_ESPERAR_ESPERANDO()) << "nobody waiting";
    // Item 15 is cleared before canal's socket closes.
    setTableItem("V_BKGR", bkgr::SocketWait, 15, Value());
    canal.close();

    // A printer port takes the raw text; a port nobody listens on fails.
    Occupied printer;
    // The form feed goes through unchanged. The connection waits in the backlog until accepted
    // after the send returns.
    EXPECT_TRUE(EXEMPLO_GFLUSHPRN("texto\fcom salto", "127.0.0.1", printer.port()));
    const int c = rt::socketAccept(printer.handle);
    ASSERT_GT(c, 0);
    std::string got;
    rt::socketSetTimeout(c, 1000);
    rt::socketRecv(c, got, 64);
    EXPECT_EQ(got, "texto\fcom salto");
    rt::socketClose(c);
    // none is a port that was just closed, so both the printer send and the connect fail;
    // EXEMPLO_CONECTA gives 0.
    const int none = printer.port();
    printer.close();
    EXPECT_FALSE(EXEMPLO_GFLUSHPRN("x", "127.0.0.1", none));
    EXPECT_EQ(EXEMPLO_CONECTA("127.0.0.1", none), 0);

    // The port monitor takes the line of the first client that comes.
    const pid_t pid = fork();
    if (pid == 0) {
        for (int i = 0; i < 500; ++i) {
            const int k = rt::socketConnect("127.0.0.1", none, 100);
            if (k > 0) {
                rt::socketSend(k, "do outro processo\r\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                _exit(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _exit(1);
    }
    children_.push_back(pid);
    EXPECT_EQ(EXEMPLO_MONITORA_PORTA(none, "", 5000), "do outro processo");
    EXPECT_EQ(rt::socketOpenCount(), openBefore_);
}

}  // namespace
