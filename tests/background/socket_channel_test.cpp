// The request channel on real loopback sockets: the listener started as
// V_BKGR row 1 echoes each request line (also an empty one for a client
// that sends nothing), stops on its stop file, the port rule skips taken
// and reserved ports, the command table answers each code, code 020001
// hands the routine request to the external supervisor's queue, and a
// one-off send gets its reply from a listener in another process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "background/socket_channel.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "runtime/background.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/socket.h"
#include "socket_test_support.h"

namespace {

using namespace rvz;
using rt::Value;
namespace fs = std::filesystem;

using rvz::testing::Occupied;

// Fixture for the channel on loopback. The start file lives in a scratch folder, and the
// executable name matches no known executable, so the port scan starts at kSocketPortaOutros. The
// open-socket count taken in SetUp lets tests detect leaked sockets.
class SocketChannel : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        rvz::testing::startFreshChannel();
        rt::setName("VBKGR_SKTESP_ARQINICIO", dir_.path().string() + "/SocketPorta");
        rt::setName("V_ARQUIVO_EXECUTAVEL", "teste_sem_porta");
        openBefore_ = rt::socketOpenCount();
    }
    void TearDown() override {
        if (item(bkgr::SocketWait, bkgr::State) == "A") SOCKET_ESPERAR_DESLIGAR();
        rt::clearBackground();
        ConsoleTest::TearDown();
    }
    // Sets the gate that lets the channel start (supervisor "S") and turns off the korvo005
    // routine flag.
    void role(bool supervisor) {
        rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", supervisor ? "S" : "N");
        rt::setName("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "N");
    }
    // A V_BKGR item that is not text reads as "", so comparisons with it simply fail.
    std::string item(int row, int i) {
        Value v = tableItem("V_BKGR", row, i);
        return v.isString() ? v.str() : "";
    }
    int listenerPort() { return static_cast<int>(tableItem("V_BKGR", bkgr::SocketWait, 14).num()); }
    // One second of the task list.
    void tick() {
        clock_->advanceMs(1000);
        rt::runBackgroundTasks();
    }
    int connect(int port) {
        // Connect waits at most 1 s and reads at most 3 s, so a listener that never answers fails
        // the test instead of hanging it.
        const int h = rt::socketConnect("127.0.0.1", port, 1000);
        rt::socketSetTimeout(h, 3000);
        return h;
    }
    rvz::testing::ScratchFolder dir_{"rvz_socket"};
    std::size_t openBefore_ = 0;
};

TEST_F(SocketChannel, ListenerEchoesEachRequestLineAndEmptyForASilentClient) {
    ASSERT_TRUE(SOCKET_ESPERAR_INICIO("E"));
    EXPECT_EQ(item(bkgr::SocketWait, bkgr::State), "A");
    EXPECT_EQ(item(bkgr::SocketWait, 13), "460.1.3.7");
    const int port = listenerPort();
    EXPECT_GE(port, kSocketPortaOutros);  // an unknown executable starts at 2050

    const int talker = connect(port);
    ASSERT_GT(talker, 0);
    // The request ends with CR LF; the echoed line is read back without it.
    rt::socketSend(talker, "000001abc\r\n");
    tick();  // accepted
    // After the first tick the client is accepted: the second character of row(20) shows "C".
    EXPECT_EQ(row(20).substr(1, 1), "C");
    tick();  // served
    EXPECT_EQ(rt::socketRecvLine(talker), "000001abc");
    EXPECT_EQ(rt::socketErrorCode(talker), 0);
    std::string rest;
    // A receive of 0 bytes means the listener closed the connection after replying.
    EXPECT_EQ(rt::socketRecv(talker, rest, 16), 0);  // and closed
    rt::socketClose(talker);

    // A client that sends nothing gets an empty line after the time-out.
    const int silent = connect(port);
    tick();
    tick();
    EXPECT_EQ(rt::socketRecvLine(silent), "");
    EXPECT_EQ(rt::socketErrorCode(silent), 0);
    EXPECT_EQ(rt::socketRecv(silent, rest, 16), 0);
    rt::socketClose(silent);
    EXPECT_EQ(rt::nameText("V_ESPERANDO"), "N");
    // Served clients leave no socket behind: only the listener is open.
    EXPECT_EQ(rt::socketOpenCount(), openBefore_ + 1);
}

TEST_F(SocketChannel, StopFileStopsTheListenerAndIsErased) {
    // A stop file for kSocketPortaOutros made before the start; if the listener takes that port,
    // the start erases it.
    const std::string early = socketArquivoParada(kSocketPortaOutros);
    std::ofstream(early) << "";
    ASSERT_TRUE(SOCKET_ESPERAR_INICIO("E"));
    const int port = listenerPort();
    // An old stop file of the port does not stop the new listener.
    if (port == kSocketPortaOutros) {
        EXPECT_FALSE(fs::exists(early));
    }
    tick();
    EXPECT_EQ(item(bkgr::SocketWait, bkgr::State), "A");

    const std::string stop = socketArquivoParada(port);
    // The name is the start file path plus the six-digit port and ".arq", for example port 2050
    // gives "SocketPorta002050.arq".
    EXPECT_EQ(stop, dir_.path().string() + "/SocketPorta" + std::string(6 - std::to_string(port).size(), '0') +
                        std::to_string(port) + ".arq");
    std::ofstream(stop) << "";
    // A single tick is enough: the state becomes "D", item 15 is cleared, the file is erased, the
    // port no longer answers and the listener's socket is closed.
    tick();
    EXPECT_EQ(item(bkgr::SocketWait, bkgr::State), "D");
    EXPECT_EQ(tableItem("V_BKGR", bkgr::SocketWait, 15).isNil(), true);
    EXPECT_FALSE(fs::exists(stop));
    EXPECT_FALSE(SOCKET_NA_PORTA_IP(port, ""));
    EXPECT_EQ(rt::socketOpenCount(), openBefore_);
    EXPECT_EQ(rt::nameText("V_SOCKET_SERV__STATUS"), "D");
}

TEST_F(SocketChannel, NothingStartsWhereTheGateIsShut) {
    // With the gate shut, starting, activating and sending all refuse, and the send still fills in
    // an error text.
    role(false);
    EXPECT_FALSE(SOCKET_ESPERAR_INICIO("E"));
    Value task, idle;
    EXPECT_FALSE(SOCKET_ESPERAR_ATIVAR(task, idle));
    std::string error;
    EXPECT_FALSE(SOCKET_ENVIAR_INICIAR("000001", "000001", "", 2050, 0, "", 0, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(rt::socketOpenCount(), openBefore_);
    // With the gate open but no lock row to take, no send starts either.
    role(true);
    // With the gate open, the send fails because it cannot take the lock row for process 000001,
    // as the exact message shows.
    EXPECT_FALSE(SOCKET_ENVIAR_INICIAR("000001", "000001", "", 2050, 0, "", 0, error));
    EXPECT_EQ(error, "Nao obteve a exclusividade do processo 000001");
}

TEST_F(SocketChannel, StartPortFollowsOriginAndExecutable) {
    struct Case {
        const char* origin;
        const char* exe;
        bool windows;
        int port;
    } cases[] = {
        {"X", "korvo005", false, 1998},
        {"X", "korvo005.exe", true, 1999},
        {"5", "korvo001.exe", false, 1880},
        {"5", "korvo001.exe", true, 1905},
        {"C", "VARIVODA.EXE", true, 1830},
        {"E", "raruzizu.exe", true, 1800},
        {"C", "korvo002", false, 1945},
        {"E", "kcolinux", false, 1920},
        {"C", "korvo004", false, 1860},
        {"E", "desconhecido", false, 2050},
        {"", "", false, 2050},
    };
    // The start port depends on origin, executable and platform; an unknown or empty executable
    // gets 2050.
    for (const auto& c : cases) EXPECT_EQ(socketPortaInicial(c.origin, c.exe, c.windows), c.port) << c.origin << c.exe;
}

TEST_F(SocketChannel, PortScanSkipsTakenAndReservedPorts) {
    // Three free ports in a row of the scan's range, the first two taken.
    int base = 0;
    // Each Occupied holds its port while in scope, so this finds three free ports in a row and
    // then releases them.
    for (int p = 2100; p < 2190 && base == 0; ++p) {
        Occupied a(p), b(p + 1), c(p + 2);
        if (a.ok() && b.ok() && c.ok()) base = p;
    }
    if (base == 0) GTEST_SKIP() << "no three free ports between 2100 and 2190";
    {
        Occupied a(base), b(base + 1);
        ASSERT_TRUE(a.ok() && b.ok());
        // With the first two held, the scan returns the third.
        EXPECT_EQ(socketPrimeiraPortaLivre(base, ""), base + 2);
    }
    // Starting past kSocketPortaMaxima finds nothing and gives 0.
    EXPECT_EQ(socketPrimeiraPortaLivre(kSocketPortaMaxima + 1, ""), 0);

    // A scan reaching 1998 goes on at 2000.
    {
        // The test needs 1997 and 2000 free before it holds 1997 alone.
        Occupied p1997(1997), free2000(2000);
        if (!p1997.ok() || !free2000.ok()) GTEST_SKIP() << "ports 1997 or 2000 in use";
    }
    Occupied p1997(1997);
    ASSERT_TRUE(p1997.ok());
    // Ports 1998 and 1999 are skipped, as the supervisor's start ports in the table above, so the
    // scan goes on at 2000.
    EXPECT_EQ(socketPrimeiraPortaLivre(1997, "460.1.3.7"), 2000);
}

TEST_F(SocketChannel, SecondSupervisorFindsItsPortAnsweringAndRefuses) {
    // Holding the supervisor's port stands for a running first supervisor: for origin "X" the port
    // search gives 0 and the start refuses, leaving state "D".
    Occupied first(kSocketPortaSupervisorLinux);
    if (!first.ok()) GTEST_SKIP() << "port 1998 in use on this machine";
    rt::setName("VBKGR_SKTESP_ORIGEM", "X");
    int port = -1;
    EXPECT_FALSE(SOCKET_ESPERAR_OBTER_PORTA(port, ""));
    EXPECT_EQ(port, 0);
    EXPECT_FALSE(SOCKET_ESPERAR_INICIO("X"));
    EXPECT_EQ(item(bkgr::SocketWait, bkgr::State), "D");
}

TEST_F(SocketChannel, CommandTableRepliesToEachCode) {
    // A free port held open, so the probing codes find something answering.
    Occupied open(0);
    ASSERT_TRUE(open.ok());
    const int openPort = open.port();
    struct Case {
        Value line;
        const char* reply;
    } cases[] = {
        {Value(), "ERRODados Inconsistentes"},
        {Value(""), "ERRODados Inconsistentes"},
        {Value("00000"), "ERRODados Inconsistentes"},
        {Value("00000\r\n"), "ERRODados Inconsistentes"},
        {Value(12), "ERRODados Inconsistentes"},
        {Value("999999resto"), "ERRONao Achou a Opcao 999999 para Executar"},
        {Value("000001"), "OK"},
        {Value("000002"), "Desligou"},
        {Value("010001qualquer"), "Enviado"},
        {Value("010002"), "Ligado"},
        {Value("010003"), "Desligado"},
        {Value("020002"), "Enviado"},
        {Value("020003"), "Ligado"},
        {Value("020004"), "Ligado"},
        {Value("020005\r\n"), "Desligado"},
        {Value("020006"), "Desligado"},
    };
    // Both flags are turned on so the test can see that some codes in the table turn them off.
    rt::setName("V_SOCKET_SERV__STATUS", "A");
    rt::setName("V__BACKGROUND_EXTERNO__ATIVO", "S");
    for (const auto& c : cases) {
        const Value r = SOCKET_ESPERAR_PROCESSA_RECEBIDO(c.line, "P", openPort, "460.1.3.7");
        ASSERT_TRUE(r.isString());
        // Every reply ends with CR LF; a value that is not text, or a line shorter than six
        // characters, gets the inconsistent-data error.
        EXPECT_EQ(r.str(), std::string(c.reply) + "\r\n") << (c.line.isString() ? c.line.str() : "(not text)");
    }
    EXPECT_EQ(rt::nameText("V_SOCKET_SERV__STATUS"), "D");
    EXPECT_EQ(rt::nameText("V__BACKGROUND_EXTERNO__ATIVO"), "N");

    // The probe answers NAO where nothing listens.
    const int closedPort = openPort;
    open.close();
    // With the port closed, the probe for code 000001 answers NAO.
    EXPECT_EQ(SOCKET_OPCOES_ENVIAR_RECEBER(Value("000001"), "X", closedPort, "").str(), "NAO\r\n");

    // Mode "A" returns the command table itself, 11 rows, with code 020001 sixth with its
    // description and menu label; mode "D" returns nil.
    const Value rows = SOCKET_ESPERAR_PROCESSA_RECEBIDO(Value(), "A", 0, "");
    ASSERT_TRUE(rows.isArray());
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows.at(5).at(0).str(), "020001");
    EXPECT_EQ(rows.at(5).at(1).str(), "Enviar Rotina para o Supervisor Externo Nesta Execucao");
    EXPECT_EQ(rows.at(5).at(3).str(), "020001. Enviar Rotina SupExt ");
    EXPECT_TRUE(SOCKET_ESPERAR_PROCESSA_RECEBIDO(Value("000001"), "D", 0, "").isNil());
}

TEST_F(SocketChannel, RoutineRequestGoesToTheSupervisorsQueue) {
    std::vector<std::vector<Value>> calls;
    bool accept = true;
    // The supervisor's queue routine is replaced by a recorder whose result is set by accept.
    rt::registerRoutine("SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR", [&](std::span<Value> a) {
        calls.emplace_back(a.begin(), a.end());
        return Value(accept);
    });
    const std::string request = "EXECUTAR0004NSN000060G0000600001_____dorvek6d.com";
    // The queue receives the request without its code and CR LF, then "N", then an empty author;
    // an accepted request gets the "Repassado" reply.
    EXPECT_EQ(SOCKET_ESPERAR_PROCESSA_RECEBIDO(Value("020001" + request + "\r\n"), "P", 0, "").str(),
              "OK Rotina Repassado ao Supervisor\r\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0].str(), request);
    EXPECT_EQ(calls[0][0].str().substr(8, 4), "0004");
    EXPECT_EQ(calls[0][1].str(), "N");
    EXPECT_EQ(calls[0][2].str(), "");

    // Requester data travels apart from the request.
    const std::string autor = "+++++korvo002###001###PC1###L###";
    // Author text after the request is passed as the third argument and kept out of the first.
    SOCKET_ESPERAR_PROCESSA_RECEBIDO(Value("020001" + request + autor), "P", 0, "");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1][0].str(), request);
    EXPECT_EQ(calls[1][2].str(), autor);

    // Not queued: the plain reply, and a request without a routine code is
    // never handed on.
    accept = false;
    // A refused queue call gets the plain "Enviado" reply. Routine codes "00A4" and "0000" never
    // reach the queue, so the count stays at 3.
    EXPECT_EQ(SOCKET_ESPERAR_PROCESSA_RECEBIDO(Value("020001" + request), "P", 0, "").str(), "Enviado\r\n");
    EXPECT_EQ(SOCKET_ESPERAR_PROCESSA_RECEBIDO(Value("020001EXECUTAR00A4NSN"), "P", 0, "").str(), "Enviado\r\n");
    EXPECT_EQ(SOCKET_ESPERAR_PROCESSA_RECEBIDO(Value("020001EXECUTAR0000NSN"), "P", 0, "").str(), "Enviado\r\n");
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(SocketChannel, OneOffSendGetsTheReplyOfAListenerInAnotherProcess) {
    ASSERT_TRUE(SOCKET_ESPERAR_INICIO("E"));
    const int port = listenerPort();
    // The child inherits the listening socket and runs its own task list for 10 s. It ends with
    // _exit, so gtest teardown does not run in the child.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The listener's process: its task list on the real clock.
        rt::setClock(nullptr);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            rt::runBackgroundTasks();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _exit(0);
    }
    // Stopping here closes only this process's copy of the listener.
    SOCKET_ESPERAR_DESLIGAR();  // this process's copy; the child keeps listening

    // The slot number is 1-based; its VBKGRAVULSAS entry is read at slot - 1 below.
    const int slot = SUPINT_AVULSAS_ADD("SKT", 0, 0, 8, "460.1.3.7", port, "000001hello", "000001", "000001", 500000);
    ASSERT_GT(slot, 0);
    const auto t0 = std::chrono::steady_clock::now();
    // The send runs directly, not through the task list, and returns once it has the reply.
    SOCKET_ENVIAR_COMUNICA(slot);
    const auto took = std::chrono::steady_clock::now() - t0;
    // The child is killed and reaped, so no listener outlives the test.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    const Value s = rt::getName("VBKGRAVULSAS").at(static_cast<std::size_t>(slot - 1));
    // The slot shows the reply with CR LF in item 14, no error in item 16, "N" in item 15 and "D"
    // in item 8.
    EXPECT_EQ(s.at(14).str(), "000001hello\r\n");
    EXPECT_EQ(s.at(16).str(), "");
    EXPECT_EQ(s.at(15).str(), "N");
    EXPECT_EQ(s.at(8).str(), "D");
    EXPECT_EQ(s.at(0).str(), "N");  // the slot is free again
    // The reply ends the wait, not the deadline.
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_EQ(rt::socketOpenCount(), openBefore_);
}

TEST_F(SocketChannel, OneOffSendToNobodyRecordsTheErrorAndEnds) {
    Occupied gone(0);
    const int port = gone.port();
    gone.close();
    const int slot = SUPINT_AVULSAS_ADD("SKT", 0, 0, 5, "", port, "000001", "000001", "000001", 500000);
    // A background task is registered for the slot and its handle stored in item 2, so that ending
    // the send can also end the task.
    const int task = rt::addBackgroundTask([slot] { SOCKET_ENVIAR_COMUNICA(slot); }, 500000);
    rt::getName("VBKGRAVULSAS").at(static_cast<std::size_t>(slot - 1)).arr()->at(2) = task;
    SOCKET_ENVIAR_COMUNICA(slot);
    const Value s = rt::getName("VBKGRAVULSAS").at(static_cast<std::size_t>(slot - 1));
    // The slot has no reply and does have an error text, the task is no longer active, and no
    // socket is left open.
    EXPECT_EQ(s.at(14).str(), "");
    EXPECT_FALSE(s.at(16).str().empty());
    EXPECT_FALSE(rt::backgroundTaskActive(task));
    EXPECT_EQ(rt::socketOpenCount(), openBefore_);
}

}  // namespace
