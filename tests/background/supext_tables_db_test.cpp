// The external supervisor over its shared tables on PostgreSQL and MariaDB: the
// heartbeat age that lets a new supervisor start, a request's road from the
// queue to a child and to its end (finished or killed at its deadline), the
// re-run interval of the installation-wide routine lock, request codes
// taken under the counter row's lock by two processes at once (or while
// another holds it longer than one try's waits), and the routine's lock row
// and the PC's row created once when two processes start together.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "background/routine_request.h"
#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "common/other_session.h"
#include "common/server_fixture.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "supext_test_fixture.h"
#include "supext_test_tables.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using rt::arr;

// The test's clock, whose waits also pass in real time, a hundredth of
// theirs and 10 ms at most: the record lock's one-second pauses between
// tries then leave another process the time to end its transaction, as
// they do in a run.
class PausingClock final : public rt::Clock {
public:
    explicit PausingClock(std::shared_ptr<rt::Clock> inner) : inner_(std::move(inner)) {}
    std::chrono::system_clock::time_point now() const override { return inner_->now(); }
    std::int64_t monotonicMs() const override { return inner_->monotonicMs(); }
    void sleepMs(std::int64_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(ms / 100, 10)));
        inner_->sleepMs(ms);
    }

private:
    std::shared_ptr<rt::Clock> inner_;
};

// Installs the pausing clock over the test's while it lives.
class RealPauses {
public:
    RealPauses() : inner_(rt::setClock(nullptr)) { rt::setClock(std::make_shared<PausingClock>(inner_)); }
    ~RealPauses() { rt::setClock(inner_); }
    RealPauses(const RealPauses&) = delete;
    RealPauses& operator=(const RealPauses&) = delete;

private:
    std::shared_ptr<rt::Clock> inner_;
};

class SupextTables : public supext_test::SupextServerTest {
protected:
    void SetUp() override {
        SupextServerTest::SetUp();
        if (!ready()) return;
        // The shared test database: the tables go at the end.
        for (const auto& t : supext_test::tabelas()) dropAtEnd(t.sql);
        prepare("supext_pg");
    }

    void TearDown() override {
        for (std::int64_t pid : started_) supextMatarProcesso(pid);
        SupextServerTest::TearDown();
    }

    std::vector<std::vector<std::string>> rows(const std::string& table, const std::string& cols) {
        return db_.rows(table, cols);
    }

    // Routine 1001 with limit and re-run, run by the given program.
    std::string request(int limit, int rerun, const std::string& exe) {
        PedidoRotina p;
        p.rotina = 1001;
        p.semPath = "S";
        p.limite = limit;
        p.deNovo = rerun;
        p.usuario = "ABC";
        p.estab = "01";
        p.executavel = exe;
        return montarPedido(p);
    }

    // Runs `body` here and in a child process with a connection of its own,
    // both released at the same moment from no open table; the two answers
    // (the child's through its exit status, 255 when it could not start).
    std::pair<int, int> juntos(const std::function<int()>& body) {
        rt::workAreas().closeAll();
        int ready[2], go[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(go), 0);
        const pid_t child = fork();
        if (child == 0) {
            const int own = connect();
            if (own <= 0) _exit(255);
            SR_SETACTIVECONNECTION(own);
            rt::declareGlobal("NCNN", own);
            char c = 'r';
            if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(255);
            _exit(body());  // no destructors: the parent's sessions stay intact
        }
        char c = 0;
        const bool released = read(ready[0], &c, 1) == 1 && write(go[1], &c, 1) == 1;
        const int mine = released ? body() : -1;
        int status = 0;
        waitpid(child, &status, 0);
        for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
        rt::workAreas().unlockAll();
        commitAllKeepingLocks();
        return {mine, WIFEXITED(status) ? WEXITSTATUS(status) : 255};
    }

    std::vector<std::int64_t> started_;
};

TEST_P(SupextTables, AHeartbeatOlderThanSixtySecondsLetsANewSupervisorStart) {
    struct Case {
        const char* heartbeat;
        bool allowed;
        const char* check;
    } cases[] = {{"09:59:01", false, ""}, {"09:59:00", false, ""}, {"09:58:59", true, "00000008"}};
    const std::string pc = supext::nomeDoPc();
    for (const auto& c : cases) {
        SR_CONNECTION* cn = SR_GETCNN(main_);
        cn->Exec("DELETE FROM m8390_dbf", false);
        cn->Exec(
            "INSERT INTO m8390_dbf (nomepc, windolinux, dtultconfi, hrultconfi, ultnrochec, sr_deleted) "
            "VALUES ('PC-TESTE', 'L', '2026-12-12', '" +
            std::string(c.heartbeat) + "', '00000007', ' ')");
        cn->Commit();
        rt::workAreas().closeAll();
        rt::setName("V__BACKGROUND_EXTERNO__AU90_RECNO", 0);
        std::string check;
        EXPECT_EQ(SUPEXT_PODE_ATIVAR("S", check), c.allowed) << c.heartbeat;
        EXPECT_EQ(check, c.check) << c.heartbeat;
        rt::workAreas().unlockAll();
        commitAllKeepingLocks();
        if (c.allowed) {
            const auto r = rows("m8390_dbf", "ultnrochec, nrochecag");
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0], (std::vector<std::string>{"00000008", "00000008"}));
        }
    }
    // No row for this PC yet: one is added, with check number 1.
    SR_GETCNN(main_)->Exec("DELETE FROM m8390_dbf", false);
    SR_GETCNN(main_)->Commit();
    rt::workAreas().closeAll();
    std::string check;
    EXPECT_TRUE(SUPEXT_PODE_ATIVAR("S", check));
    EXPECT_EQ(check, "00000001");
    rt::workAreas().unlockAll();
    commitAllKeepingLocks();
    EXPECT_EQ(rows("m8390_dbf", "nomepc, windolinux, ultnrochec"),
              (std::vector<std::vector<std::string>>{{"PC-TESTE", "L", "00000001"}}));
}

TEST_P(SupextTables, RequestGoesFromTheQueueToAChildAndEndsWhenTheChildEnds) {
    rt::setName("V__BACKGROUND_EXTERNO__ATIVACAO", supext::carimbo());
    rt::setName("V__BACKGROUND_EXTERNO__ATIVO", "S");
    ASSERT_TRUE(SUPEXT_AU90_GRAVAR_INICIO_ATIVO());
    const std::string exe = standIn("exit 0");
    ASSERT_TRUE(SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(request(40, 0, exe)));
    auto queued = rows("m839_dbf", "codpedroex, situacao, proarray, nomepcloca, windolinux, usuario");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], (std::vector<std::string>{"00000001", "P", "N", "PC-TESTE", "L", "ABC"}));

    SUPEXT_DEOUTROS_CHECAR();
    EXPECT_EQ(rows("m839_dbf", "proarray")[0][0], "S");
    ASSERT_EQ(supext::lista(supext::kListaPedidos)->size(), 1u);
    SUPEXT_DEOUTROS_CHECAR();  // loading twice does not queue it twice
    ASSERT_EQ(supext::lista(supext::kListaPedidos)->size(), 1u);

    SUPEXT_DEOUTROS_EXECUTAR();
    EXPECT_TRUE(rows("m839_dbf", "codpedroex").empty()) << "a started request leaves the queue";
    EXPECT_TRUE(supext::lista(supext::kListaPedidos)->empty());
    auto run = rows("m8391_dbf", "codrotexte, situacao, horainicio, horafinal, nropid, aliasusado");
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0][0], "00000001");
    EXPECT_EQ(run[0][1], "A");
    EXPECT_EQ(run[0][2], "10:00:00");
    EXPECT_EQ(run[0][3], "10:40:00");
    EXPECT_EQ(run[0][5], "AU8");
    const std::int64_t pid = std::stoll(run[0][4]);
    started_.push_back(pid);
    EXPECT_GT(pid, 0);
    auto log = rows("m8393_dbf", "rotina, tiposuperv, situacao, pedusuari, pednomepc");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (std::vector<std::string>{"1001", "P", "A", "ABC", "PC-TESTE"}));
    EXPECT_EQ(rows("m838_dbf", "rotina, situacao"), (std::vector<std::vector<std::string>>{{"1001", "A"}}));

    // The child exits by itself: the next check ends the run as finished.
    for (int i = 0; i < 100 && supextProcessoAtivo(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    clock_->advanceMs(5000);
    SUPEXT_ATIVAS_CHECAR();
    EXPECT_TRUE(supext::lista(supext::kListaExecucoes)->empty());
    EXPECT_TRUE(rows("m8391_dbf", "codrotexte").empty());
    EXPECT_EQ(rows("m8393_dbf", "situacao, horafinal")[0], (std::vector<std::string>{"F", "10:00:05"}));
    EXPECT_EQ(rows("m838_dbf", "situacao, horafinal")[0], (std::vector<std::string>{"F", "10:00:05"}));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(SupextTables, ARunIsKilledAtTheFirstCycleOnceItsDeadlineHasCome) {
    rt::setName("V__BACKGROUND_EXTERNO__ATIVACAO", supext::carimbo());
    rt::setName("V__BACKGROUND_EXTERNO__ATIVO", "S");
    ASSERT_TRUE(SUPEXT_AU90_GRAVAR_INICIO_ATIVO());
    ASSERT_TRUE(SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(request(40, 0, standIn("exec sleep 120"))));
    ASSERT_TRUE(SUPEXT_CICLO());
    auto run = rows("m8391_dbf", "horafinal, nropid");
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0][0], "10:40:00");
    const std::int64_t pid = std::stoll(run[0][1]);
    started_.push_back(pid);

    clock_->advanceMs(static_cast<std::int64_t>((36000 + 39 * 60 + 59 - rt::secondsSinceMidnight()) * 1000));
    ASSERT_EQ(rt::timeText(), "10:39:59");
    ASSERT_TRUE(SUPEXT_CICLO());
    EXPECT_TRUE(supextProcessoAtivo(pid)) << "not killed before its deadline";
    EXPECT_EQ(rows("m8391_dbf", "situacao").size(), 1u);

    clock_->advanceMs(1000);
    ASSERT_TRUE(SUPEXT_CICLO());
    EXPECT_FALSE(supextProcessoAtivo(pid));
    EXPECT_TRUE(rows("m8391_dbf", "codrotexte").empty());
    EXPECT_EQ(rows("m8393_dbf", "situacao, horafinal")[0], (std::vector<std::string>{"T", "10:40:00"}));
    // The heartbeat went on meanwhile.
    EXPECT_EQ(rows("m8390_dbf", "hrultconfi")[0][0], "10:40:00");
    EXPECT_EQ(rows("m8392_dbf", "horafinal")[0][0], "10:40:00");
}

TEST_P(SupextTables, ARoutineIsNotStartedAgainBeforeItsRerunIntervalHasPassed) {
    SR_CONNECTION* cn = SR_GETCNN(main_);
    cn->Exec(
        "INSERT INTO m838_dbf (rotina, situacao, datafinal, horafinal, sr_deleted) "
        "VALUES ('1001', 'F', '2026-12-12', '07:01:00', ' ')");  // 179 minutes before 10:00
    cn->Commit();
    struct Case {
        std::int64_t advanceMs;
        bool allowed;
    } cases[] = {{0, false}, {59000, false}, {1000, true}};
    for (const auto& c : cases) {
        clock_->advanceMs(c.advanceMs);
        TravaUso lock = SUPEXT_USO_SIMULTANEO__TRAVAR("1001", 180, "N", "G");
        EXPECT_EQ(lock.permitido, c.allowed) << rt::timeText();
        if (lock.travou) {
            EXPECT_EQ(lock.inicio, "2026121210:01:00");
            SUPEXT_USO_SIMULTANEO__DESTRAVAR(lock, "1001");
        }
    }
    EXPECT_EQ(rows("m838_dbf", "situacao, horainicio, horafinal"),
              (std::vector<std::vector<std::string>>{{"F", "10:01:00", "10:01:00"}}));

    // The supervisor leaves such a request queued.
    rt::setName("V__BACKGROUND_EXTERNO__ATIVACAO", supext::carimbo());
    rt::setName("V__BACKGROUND_EXTERNO__ATIVO", "S");
    ASSERT_TRUE(SUPEXT_AU90_GRAVAR_INICIO_ATIVO());
    ASSERT_TRUE(SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(request(40, 180, standIn("exit 0"))));
    ASSERT_TRUE(SUPEXT_CICLO());
    EXPECT_EQ(rows("m839_dbf", "situacao").size(), 1u);
    EXPECT_TRUE(rows("m8391_dbf", "codrotexte").empty());
    EXPECT_EQ(supext::lista(supext::kListaPedidos)->size(), 1u);
}

TEST_P(SupextTables, TwoProcessesQueueingAtOnceNeverShareARequestCode) {
    // Both start together on an empty CG0: each round, the first request of
    // each process is the one that finds no counter row.
    constexpr int kRounds = 4, kEach = 4;
    const std::string exe = standIn("exit 0");
    const RealPauses pauses;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(db_.exec("DELETE FROM m3260_dbf"));
        ASSERT_TRUE(db_.exec("DELETE FROM m839_dbf"));
        const auto [mine, child] = juntos([&] {
            int ok = 0;
            for (int i = 0; i < kEach; ++i)
                ok += SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(request(40, 0, exe)) ? 1 : 0;
            return ok;
        });
        EXPECT_EQ(mine, kEach);
        EXPECT_EQ(child, kEach);
        std::set<std::string> codes;
        for (const auto& r : rows("m839_dbf", "codpedroex")) codes.insert(r[0]);
        EXPECT_EQ(codes.size(), 2u * kEach);
        EXPECT_EQ(*codes.rbegin(), "0000000" + std::to_string(2 * kEach));
        EXPECT_EQ(rows("m3260_dbf", "ultpedroex"),
                  (std::vector<std::vector<std::string>>{{"0000000" + std::to_string(2 * kEach)}}));
    }
}

// Another process holds the counter row longer than one try waits for
// it (its lock tries all refused): the try is rolled back and a new one,
// in a transaction of its own, takes the code after the one that process
// wrote.
TEST_P(SupextTables, ACodeIsTakenOnceAnotherProcessLetsTheCounterRowGo) {
    const std::string exe = standIn("exit 0");
    ASSERT_TRUE(SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(request(40, 0, exe)));
    const RealPauses pauses;
    testing::OtherSession other(server_, isPg());
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(other.run(isPg() ? "BEGIN" : "START TRANSACTION"), "");
    ASSERT_EQ(other.run("SELECT * FROM m3260_dbf FOR UPDATE"), "");
    std::thread holder([&] {
        // One try's 32 lock tries pause about 0.3 s in real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_EQ(other.run("UPDATE m3260_dbf SET ultpedroex = '00000005'"), "");
        EXPECT_EQ(other.run("COMMIT"), "");
    });
    const std::string code = SUPEXT_PROXIMO_PEDIDO();
    holder.join();
    EXPECT_EQ(code, "00000006");
    EXPECT_EQ(rows("m3260_dbf", "ultpedroex"), (std::vector<std::vector<std::string>>{{"00000006"}}));
}

TEST_P(SupextTables, TwoProcessesStartingTogetherCreateTheRoutineAndPcRowsOnce) {
    // Each case starts two processes together on a table without the row;
    // the answer is 0 when a process was refused, else 1 or its check number.
    struct Case {
        const char* what;
        const char* table;
        std::function<int()> body;
        const char* columns;
        supext_test::Linhas expected;
    } cases[] = {
        {"routine lock",
         "m838_dbf",
         [] { return SUPEXT_USO_SIMULTANEO__TRAVAR("1001", 180, "N", "G").permitido ? 1 : 0; },
         "rotina, situacao",
         {{"1001", "A"}}},
        {"activation",
         "m8390_dbf",
         [] {
             std::string check;
             const bool allowed = SUPEXT_PODE_ATIVAR("S", check);
             // Its caller gives the row back once the supervisor is launched.
             rt::workAreas().unlockAll();
             commitAllKeepingLocks();
             return allowed ? std::atoi(check.c_str()) : 0;
         },
         "nomepc, windolinux",
         {{"PC-TESTE", "L"}}},
        {"start record",
         "m8390_dbf",
         [] { return SUPEXT_AU90_GRAVAR_INICIO_ATIVO() ? 1 : 0; },
         "nomepc, windolinux, situacao",
         {{"PC-TESTE", "L", "A"}}},
    };
    constexpr int kRounds = 6;
    rt::setName("V__BACKGROUND_EXTERNO__ATIVACAO", supext::carimbo());
    for (const auto& c : cases) {
        for (int round = 1; round <= kRounds; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            ASSERT_TRUE(db_.exec(std::string("DELETE FROM ") + c.table));
            rt::setName("V__BACKGROUND_EXTERNO__AU90_RECNO", 0);
            rt::setName("V__BACKGROUND_EXTERNO__AU92_RECNO", 0);
            const auto [mine, child] = juntos(c.body);
            ASSERT_NE(mine, 255);
            ASSERT_NE(child, 255);
            EXPECT_GT(mine + child, 0) << "one of them at least gets its way";
            EXPECT_EQ(rows(c.table, c.columns), c.expected);
            if (std::string(c.what) == "activation" && mine > 0 && child > 0) {
                EXPECT_NE(mine, child) << "each activation has its own check number";
            }
        }
    }
}

TEST_P(SupextTables, ANewSupervisorTakesOverTheRunsAndRequestsAnEndedOneLeftBehind) {
    // What a supervisor that died left behind: a run whose process is gone
    // (with its log row) and a request it had loaded but not started.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    SR_CONNECTION* cn = SR_GETCNN(main_);
    ASSERT_EQ(cn->Exec("INSERT INTO m8393_dbf (nomepc, windolinux, rotina, tiposuperv, situacao, horainicio, "
                       "sr_deleted) VALUES ('PC-TESTE', 'L', '1001', 'P', 'A', '09:30:00', ' ')",
                       false),
              sqlrc::Success);
    cn->Commit();
    const std::string logRecno = rows("m8393_dbf", "sr_recno")[0][0];
    ASSERT_EQ(cn->Exec("INSERT INTO m8391_dbf (nomepc, windolinux, codrotexte, datainicio, horainicio, datafinal, "
                       "horafinal, nropid, situacao, au93recno, sr_deleted) VALUES ('PC-TESTE', 'L', '00000007', "
                       "'2026-12-12', '09:30:00', '2026-12-12', '10:10:00', " +
                           std::to_string(gone) + ", 'A', " + logRecno + ", ' ')",
                       false),
              sqlrc::Success);
    // Another PC's run is none of this supervisor's business.
    ASSERT_EQ(cn->Exec("INSERT INTO m8391_dbf (nomepc, windolinux, codrotexte, nropid, situacao, sr_deleted) "
                       "VALUES ('OUTRO-PC', 'L', '00000008', 1, 'A', ' ')",
                       false),
              sqlrc::Success);
    cn->Commit();
    ASSERT_TRUE(SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(request(40, 0, standIn("exec sleep 120"))));
    SUPEXT_DEOUTROS_CHECAR();
    ASSERT_EQ(rows("m839_dbf", "proarray")[0][0], "S");

    // The new session.
    rt::workAreas().closeAll();
    rt::setName(supext::kListaExecucoes, rt::Value::array());
    rt::setName(supext::kListaPedidos, rt::Value::array());
    rt::setName("V__BACKGROUND_EXTERNO__ATIVACAO", supext::carimbo());
    rt::setName("V__BACKGROUND_EXTERNO__ATIVO", "S");
    ASSERT_TRUE(SUPEXT_AU90_GRAVAR_INICIO_ATIVO());
    SUPEXT_CARREGAR_LISTAS();
    EXPECT_EQ(supext::lista(supext::kListaExecucoes)->size(), 1u);
    EXPECT_EQ(supext::lista(supext::kListaPedidos)->size(), 1u);

    ASSERT_TRUE(SUPEXT_CICLO());
    EXPECT_EQ(rows("m8393_dbf", "horainicio, situacao, horafinal"),
              (std::vector<std::vector<std::string>>{{"09:30:00", "F", "10:00:00"}, {"10:00:00", "A", ""}}));
    const auto runs = rows("m8391_dbf", "nomepc, codrotexte");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"OUTRO-PC", "00000008"}));
    EXPECT_EQ(runs[1][0], "PC-TESTE");
    EXPECT_TRUE(rows("m839_dbf", "situacao").empty());
    const auto pid = rows("m8391_dbf", "nropid");
    started_.push_back(std::stoll(pid.back()[0]));
    EXPECT_TRUE(errors_.empty()) << errorsText();
}

TEST_P(SupextTables, GateShutInThisProgramsRoleRefusesQueueing) {
    rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "N");
    EXPECT_FALSE(SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR(request(40, 0, "x")));
    EXPECT_FALSE(SUPEXT_INICIAR_EXECUTAVEL_EXTERNO());
    EXPECT_TRUE(rows("m839_dbf", "codpedroex").empty());
    rt::setName("V_ARQUIVO_EXECUTAVEL", "roviveza.exe");
    EXPECT_FALSE(SUPEXT_CHAMADO_DA_ROTINA_EXTERNA(""));  // this program (ROVIVEZA) takes no role
}

// "Servidores": the test names stay those of the earlier runs.
INSTANTIATE_TEST_SUITE_P(Servidores, SupextTables, ::testing::ValuesIn(testing::kBackends), testing::backendName);

}  // namespace
}  // namespace rvz
