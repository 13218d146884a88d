// The external supervisor run for real on a private PostgreSQL or MariaDB
// database:
// the supervisor process's main loop in a child process (start locks,
// heartbeat, a queued request run by a stand-in program to its end, a
// second supervisor refused), the in-process variant on the run-time's
// task list with its end, the watch of a child started outside the
// supervisor, the child side with its run log, and the role a process takes
// at start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "background/routine_request.h"
#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "supext_test_fixture.h"
#include "supext_test_tables.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using supext_test::Linhas;

using testing::readFile;

// Polls `done` every 50 ms for up to `seconds`.
bool esperar(const std::function<bool()>& done, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// In a forked child the program's end must not run the parent's clean-up
// (static destructors would close connections the parent still uses):
// every quit ends the child at once with the run's exit status.
void quitSemLimpeza() {
    rt::addQuitHook([] {
        std::fflush(nullptr);
        ::_exit(rt::finalExitStatus(0));
    });
}

class SupextProcess : public supext_test::SupextServerTest {
protected:
    void SetUp() override {
        SupextServerTest::SetUp();
        if (!ready()) return;
        useScratchDatabase();
        if (HasFatalFailure()) return;
        prepare("supext_proc");
        if (HasFatalFailure()) return;
        rt::setName("VCODIGUNIDA", "99");
        rt::setName("V__BACKGROUND_EXTERNO__TIPOPODEUSAR", "S");
        rt::setName("V__BACKGROUND_EXTERNO__ATIVO", "N");
    }

    void TearDown() override {
        for (pid_t pid : filhos_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (std::int64_t pid : rotinas_) supextMatarProcesso(pid);
        rt::clearBackground();
        SupextServerTest::TearDown();
    }

    static void papel(const char* supervisor, const char* executor) {
        rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", supervisor);
        rt::setName("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", executor);
    }

    std::string pedido(int routine, int limit, int rerun, const std::string& exe) {
        PedidoRotina p;
        p.rotina = routine;
        p.semPath = "S";
        p.limite = limit;
        p.deNovo = rerun;
        p.usuario = "ABC";
        p.estab = "01";
        p.executavel = exe;
        return montarPedido(p);
    }

    // Forks a child that runs `body` on a connection of its own to the
    // scratch database (the parent's work areas closed first); its run-time
    // errors go to errors.txt in the test folder.
    pid_t emFilho(const std::function<void()>& body) {
        rt::workAreas().closeAll();
        SR_ENDTRANSACTION(main_);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid != 0) {
            filhos_.push_back(pid);
            return pid;
        }
        const fs::path errs = dir_ / "errors.txt";
        rt::setErrorHandler([errs](rt::Error& e) {
            std::ofstream(errs, std::ios::app) << e.operation << ": " << e.description << "\n";
            return rt::ErrorAction::Default;
        });
        quitSemLimpeza();
        const int own = connect();
        if (own <= 0) ::_exit(90);
        SR_SETACTIVECONNECTION(own);
        rt::declareGlobal("NCNN", own);
        body();
        ::_exit(95);  // the body was expected to end the program
    }
    int status(pid_t pid) {
        int st = 0;
        if (::waitpid(pid, &st, 0) != pid) return -1;
        std::erase(filhos_, pid);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    std::string errosDoFilho() const { return readFile(dir_ / "errors.txt"); }

    std::vector<pid_t> filhos_;
    std::vector<std::int64_t> rotinas_;
};

// --- the supervisor process ------------------------------------------------

TEST_P(SupextProcess, SupervisorProcessRunsAQueuedRequestToItsEndAndKeepsItsHeartbeat) {
    // The stand-in writes what it was started with, then ends when told.
    const fs::path args = dir_ / "args.txt", go = dir_ / "go";
    const std::string exe =
        standIn("printf '%s|' \"$@\" > '" + args.string() + "'\n" + "i=0; while [ ! -e '" + go.string() +
                "' ] && [ $i -lt 600 ]; do sleep 0.05; "
                "i=$((i+1)); done");
    const std::string request = pedido(1001, 40, 0, exe);
    ASSERT_TRUE(SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(request));
    ASSERT_EQ(db_.rows("m839_dbf", "situacao").size(), 1u);

    const pid_t sup = emFilho([] {
        rt::setClock(nullptr);  // the real clock: heartbeats one second apart
        SUPEXT_CHAMADO_DA_ROTINA_EXTERNA(std::string(kParametroSupervisor) + "00000001000000000001");
    });

    // The child was started with the request as one "EXECUTA" argument,
    // checked by the supervisor (re-run from the catalogue: -1, always) and
    // without the executable's name.
    ASSERT_TRUE(esperar([&] { return fs::exists(args) && !readFile(args).empty(); })) << errosDoFilho();
    EXPECT_EQ(readFile(args), "EXECUTAR1001NSS000040G-000011001ABC01|");
    ASSERT_TRUE(esperar([&] { return db_.rows("m839_dbf", "situacao").empty(); })) << "the request left the queue";
    Linhas run = db_.rows("m8391_dbf", "codrotexte, situacao, origem, usuario");
    EXPECT_EQ(run, (Linhas{{"00000001", "A", "P", "ABC"}}));
    EXPECT_EQ(db_.rows("m8393_dbf", "rotina, tiposuperv, situacao"), (Linhas{{"1001", "P", "A"}}));

    // Alive: its marker is held, so a second supervisor is refused and a
    // starter does not even try.
    EXPECT_TRUE(SUPEXT_ESTA_ATIVADO());
    std::string check;
    EXPECT_FALSE(SUPEXT_PODE_ATIVAR("S", check));
    const pid_t second = emFilho([] {
        rt::setClock(nullptr);
        BACKGROUND__SUPERVISOR__EXTERNO();
    });
    EXPECT_EQ(status(second), 1) << "a second supervisor on the PC ends with a failure";

    // The heartbeat moves on with every cycle, in AU90 and in the session row.
    const Linhas beat1 = db_.rows("m8390_dbf", "hrultconfi");
    ASSERT_EQ(beat1.size(), 1u);
    ASSERT_TRUE(esperar([&] { return db_.rows("m8390_dbf", "hrultconfi") != beat1; }, 5));
    const Linhas au90 = db_.rows("m8390_dbf", "nomepc, windolinux, situacao, nropid, executavel");
    EXPECT_EQ(au90, (Linhas{{"PC-TESTE", "L", "A", std::to_string(sup), "korvo002"}}));
    const Linhas au92 = db_.rows("m8392_dbf", "situacao, nropid, horainicio, horafinal");
    ASSERT_EQ(au92.size(), 1u) << "one session row";
    EXPECT_EQ(au92[0][1], std::to_string(sup));
    EXPECT_GT(au92[0][3], au92[0][2]) << "the session row's end follows the heartbeat";

    // The routine ends: the next cycle ends its run as finished.
    std::ofstream(go).put('\n');
    ASSERT_TRUE(esperar([&] { return db_.rows("m8391_dbf", "situacao").empty(); })) << errosDoFilho();
    const Linhas log = db_.rows("m8393_dbf", "situacao, horafinal");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0][0], "F");
    EXPECT_FALSE(log[0][1].empty());

    ::kill(sup, SIGTERM);
    EXPECT_EQ(status(sup), 128 + SIGTERM);
    EXPECT_FALSE(SUPEXT_ESTA_ATIVADO()) << "a marker left by a dead supervisor does not count";
    EXPECT_TRUE(db_.rows("m839_dbf", "situacao").empty());
    EXPECT_TRUE(db_.rows("m8391_dbf", "situacao").empty());
    EXPECT_EQ(errosDoFilho(), "");
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(SupextProcess, StandardRoutineRunnerBecomesTheSupervisorAndQueuesItsOwnRequest) {
    papel("N", "S");
    const pid_t sup = emFilho([] {
        rt::setClock(nullptr);
        SUPEXT_CHAMADO_DA_ROTINA_EXTERNA("K5");
    });
    ASSERT_TRUE(esperar([&] { return db_.rows("m8392_dbf", "situacao").size() == 1; })) << errosDoFilho();
    ASSERT_TRUE(esperar([&] { return SUPEXT_ESTA_ATIVADO(); }, 5));
    // Routine 0004 runs in the standard-routine runner, which this folder
    // does not hold: the request stays queued for a later cycle.
    const Linhas queued = db_.rows("m839_dbf", "parametro, proarray");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(queued[0][0].starts_with("EXECUTAR0004NSN000060G0000600001N5_____korvo002")) << queued[0][0];
    EXPECT_EQ(db_.rows("m8390_dbf", "ultnrochec, nrochecag, situacao"), (Linhas{{"00000001", "00000001", "A"}}));
    ::kill(sup, SIGTERM);
    EXPECT_EQ(status(sup), 128 + SIGTERM);
    EXPECT_EQ(errosDoFilho(), "");
}

// --- the in-process supervisor ---------------------------------------------

TEST_P(SupextProcess, InProcessSupervisorCyclesEveryFiveSecondsAndEndsTheProgramWhenSwitchedOff) {
    // Started as the starter of its task row, handles by reference.
    std::vector<rt::Value> handles{rt::Value(0), rt::Value(0)};
    ASSERT_TRUE(rt::callRoutine("SupExt_Ativar_Execucao", handles).logical());
    ASSERT_GT(handles[0].toInt(), 0);
    rt::setBackgroundTasksOn(true);
    EXPECT_EQ(rt::nameText("V__BACKGROUND_EXTERNO__ATIVO"), "S");
    EXPECT_EQ(db_.rows("m8390_dbf", "situacao, horainicio, hrultconfi"), (Linhas{{"A", "10:00:00", "10:00:00"}}));
    EXPECT_EQ(db_.rows("m8392_dbf", "situacao, horafinal"), (Linhas{{"A", "10:00:00"}}));
    std::string check;
    EXPECT_FALSE(SUPEXT_PODE_ATIVAR("S", check)) << "its heartbeat is fresh";
    rt::workAreas().unlockAll();

    const std::string exe = standIn("exec sleep 120");
    ASSERT_TRUE(SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(pedido(1001, 1, 0, exe)));
    clock_->advanceMs(4000);
    rt::runBackgroundTasks();
    EXPECT_EQ(db_.rows("m8390_dbf", "hrultconfi")[0][0], "10:00:00") << "not due before five seconds";
    EXPECT_EQ(db_.rows("m839_dbf", "situacao").size(), 1u);

    clock_->advanceMs(1000);
    rt::runBackgroundTasks();
    EXPECT_EQ(db_.rows("m8390_dbf", "hrultconfi")[0][0], "10:00:05");
    EXPECT_EQ(db_.rows("m8392_dbf", "horafinal")[0][0], "10:00:05");
    const Linhas run = db_.rows("m8391_dbf", "horainicio, horafinal, nropid");
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0][1], "10:01:05");
    const std::int64_t pid = std::stoll(run[0][2]);
    rotinas_.push_back(pid);
    EXPECT_TRUE(db_.rows("m839_dbf", "situacao").empty());

    // A minute later the run passed its deadline: killed at the next cycle.
    clock_->advanceMs(60000);
    rt::runBackgroundTasks();
    EXPECT_FALSE(supextProcessoAtivo(pid));
    EXPECT_EQ(db_.rows("m8393_dbf", "situacao, horafinal"), (Linhas{{"T", "10:01:05"}}));
    EXPECT_TRUE(db_.rows("m8391_dbf", "situacao").empty());
    EXPECT_TRUE(errors_.empty()) << errorsText();

    // Switched off: the next cycle erases the marker and ends the program.
    std::ofstream(marcador()).put('x');
    const pid_t end = emFilho([this] {
        rt::setName("V__BACKGROUND_EXTERNO__ATIVO", "N");
        clock_->advanceMs(5000);
        rt::runBackgroundTasks();
    });
    EXPECT_EQ(status(end), 0);
    EXPECT_FALSE(fs::exists(marcador()));

    // Ended from inside the program: no more cycles.
    SUPEXT_FINALIZAR_EXECUCAO();
    EXPECT_EQ(rt::nameText("V__BACKGROUND_EXTERNO__ATIVO"), "N");
    clock_->advanceMs(5000);
    rt::runBackgroundTasks();
    EXPECT_EQ(db_.rows("m8390_dbf", "hrultconfi")[0][0], "10:01:05");
}

// --- a child started outside the supervisor ----------------------------------

TEST_P(SupextProcess, ChildStartedOutsideTheSupervisorIsWatchedToItsEndOrKilledAtItsLimit) {
    // Killed at its limit (one minute, counted in ten-second steps), with
    // the routine lock held during the run and released after it.
    const std::string slow = standIn("exec sleep 120");
    std::string request = pedido(1001, 1, 30, slow);
    request.replace(0, 7, "EXECUTA");
    const InicioDaRotina r = SUPEXT_SUPERVISOR_EXECUTA_ROTINA(request, "N");
    ASSERT_TRUE(r.iniciou);
    rotinas_.push_back(r.pid);
    EXPECT_FALSE(supextProcessoAtivo(r.pid));
    EXPECT_EQ(db_.rows("m8393_dbf", "rotina, tiposuperv, situacao, horainicio, horafinal"),
              (Linhas{{"1001", "E", "T", "10:00:00", "10:01:10"}}));
    EXPECT_EQ(db_.rows("m838_dbf", "rotina, situacao, horainicio, horafinal"),
              (Linhas{{"1001", "F", "10:00:00", "10:01:10"}}));

    // A child that ended by itself is "F" at once.
    const std::int64_t quick = supextLancar(standIn("exit 0"), "EXECUTA", "S");
    ASSERT_GT(quick, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(SUPEXT_SUPERVISOR_SUPERVISIONA_A_ROTINA(quick, 40, request, ""), "F");
    const Linhas log = db_.rows("m8393_dbf", "tiposuperv, situacao, horainicio, horafinal");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], (std::vector<std::string>{"E", "F", "10:01:10", "10:01:10"}));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// --- the child side and its run log -------------------------------------------

TEST_P(SupextProcess, ChildSideRunsTheCatalogueExpressionWithTheRequestsUserAndLogsTheRun) {
    struct Visto {
        int chamadas = 0;
        std::string param, usu, unidade, silencio, gravar;
    } visto;
    bool resposta = true;
    auto rotina = [&](std::span<rt::Value> a) {
        ++visto.chamadas;
        visto.param = a.size() > 2 && a[2].isString() ? a[2].str() : a.size() > 1 && a[1].isString() ? a[1].str() : "";
        visto.usu = rt::nameText("VUSU");
        visto.unidade = rt::nameText("VCODIGUNIDA");
        visto.silencio = rt::nameText("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001") +
                         rt::nameText("V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG");
        visto.gravar = rt::nameText("V_ROTEXT_K001_GRAVAR");
        return rt::Value(resposta);
    };
    rt::registerRoutine("executa_rotina_diaria", rotina);
    rt::registerRoutine("efetivar_automaticamente_no_inicio", rotina);
    auto executa = [&](int routine) {
        std::string s = pedido(routine, 0, 0, "korvo002");
        s.replace(0, 7, "EXECUTA");
        return s;
    };

    struct Case {
        int routine;
        bool answer;
        const char* header;  // "" no header
    } cases[] = {{1001, true, "000000000001|1001|F"}, {1001, false, "000000000002|1001|X"}, {1004, true, ""}};
    std::size_t headers = 0;
    for (const auto& c : cases) {
        resposta = c.answer;
        visto = Visto{};
        EXPECT_EQ(SUPEXT_EXECUTA_MODULO_DA_ROTINA(executa(c.routine)), c.answer) << c.routine;
        EXPECT_EQ(visto.chamadas, 1);
        EXPECT_EQ(visto.param, "ABC01");
        EXPECT_EQ(visto.usu + "/" + visto.unidade, "ABC/01") << "the request's user and establishment";
        EXPECT_EQ(visto.silencio, "SS");
        EXPECT_EQ(visto.gravar, "S");
        const Linhas as4 = db_.rows("m814_dbf", "c300, c301, c302, c037, c299, c001, c262i, c263i, c263f");
        if (*c.header) ++headers;
        ASSERT_EQ(as4.size(), headers) << c.routine;
        if (!*c.header) continue;
        const auto& h = as4.back();
        EXPECT_EQ(h[0] + "|" + h[1] + "|" + h[2], c.header);
        EXPECT_EQ(h[3] + h[4] + h[5], "012026ABC");
        EXPECT_EQ(h[6] + h[7] + h[8], "2026121210:00:0010:00:00");
    }
    // Refused by the gate in a process without a background role.
    papel("N", "N");
    visto = Visto{};
    EXPECT_FALSE(SUPEXT_EXECUTA_MODULO_DA_ROTINA(executa(1001)));
    EXPECT_EQ(visto.chamadas, 0);
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

// --- the role at start ---------------------------------------------------------

TEST_P(SupextProcess, RoleAtStartOfProgramsThatDoNotSuperviseListensOrEndsTheRoutineProcess) {
    std::vector<std::string> escutas;
    rt::registerRoutine("SOCKET_ESPERAR_INICIO", [&](std::span<rt::Value> a) {
        escutas.push_back(a.empty() ? "" : a[0].str());
        return rt::Value(true);
    });
    const std::string executa = [&] {
        std::string s = pedido(1001, 0, 0, "korvo002");
        s.replace(0, 8, "EXECUTAN");
        return s;
    }();
    papel("N", "N");

    // Programs that do not end here.
    struct Fica {
        const char* exe;
        const char* externas;
        const char* param;
        bool took;
        const char* escuta;
    } ficam[] = {
        {"korvo003", "N", "", true, "E"},  // any other program of the suite listens
        {"roviveza", "N", "", false, ""},  // this program takes no role
        {"korvoatu", "N", "", false, ""},  // nor does the executable update
    };
    for (const auto& c : ficam) {
        escutas.clear();
        rt::setName("V_ARQUIVO_EXECUTAVEL", c.exe);
        rt::setName("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", c.externas);
        EXPECT_EQ(SUPEXT_CHAMADO_DA_ROTINA_EXTERNA(c.param), c.took) << c.exe;
        EXPECT_EQ(escutas, *c.escuta ? std::vector<std::string>{c.escuta} : std::vector<std::string>{}) << c.exe;
    }
    // A routine process with another kind does nothing here.
    rt::setName("V_ARQUIVO_EXECUTAVEL", "korvo002");
    rt::setName("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "S");
    rt::setName("V_EXECUTANDO_ROTINA_EXTERNA_DO_ZAZARAV", "S");
    rt::setName("V_EXECUTANDO_ROTINA_EXTERNA_DO_K_CONFIG", "N");
    std::string outroTipo = executa;
    outroTipo[7] = 'R';
    EXPECT_FALSE(SUPEXT_CHAMADO_DA_ROTINA_EXTERNA(outroTipo));

    // Routine processes that end: status 0 unless the routine failed.
    struct Termina {
        const char* exe;
        const char* zazarav;
        std::string param;
        int status;
    } terminam[] = {
        {"korvo002", "N", executa, 0},                         // not started for a routine
        {"korvo009", "S", executa, 0},                         // not a program that runs routines
        {"korvo002", "S", "ROTINASN" + executa.substr(8), 0},  // not a run request
        // The run request reaches the child side, which the gate refuses in
        // a process without a background role: a failed run.
        {"korvo002", "S", executa, 1},
    };
    for (const auto& c : terminam) {
        const pid_t pid = emFilho([&] {
            rt::setName("V_ARQUIVO_EXECUTAVEL", c.exe);
            rt::setName("V_EXECUTANDO_ROTINA_EXTERNA_DO_ZAZARAV", c.zazarav);
            SUPEXT_CHAMADO_DA_ROTINA_EXTERNA(c.param);
        });
        EXPECT_EQ(status(pid), c.status) << c.exe << " " << c.param;
    }
}

// "Servidores": the test names stay those of the earlier runs.
INSTANTIATE_TEST_SUITE_P(Servidores, SupextProcess, ::testing::ValuesIn(testing::kBackends), testing::backendName);

}  // namespace
}  // namespace rvz
