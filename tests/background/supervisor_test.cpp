// The gate, the task tables, the internal supervisor, the one-off slots and
// the on-screen clock, on the in-memory console and a virtual clock.
#include <gtest/gtest.h>

#include "background/gate.h"
#include "background/supervisor.h"
#include "background/task_tables.h"
#include "common/console_fixture.h"
#include "runtime/background.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen_color.h"

namespace {

using namespace rvz;
using rt::Value;

// The virtual clock starts at 10:00:00, so the times the tests expect are exact. By default the
// process plays the external supervisor, so the gate is open.
class Supervisor : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        rt::clearBackground();
        startClockAt(2026, 12, 12, 10, 0, 0);
        registerBackgroundRoutines();
        // A starter that always succeeds, for rows whose own starter lives
        // in another subsystem.
        rt::registerRoutine("TESTE_STARTER", [](std::span<Value> a) {
            // The starter puts the new task's handle in its first argument and 0 in its second.
            // Tests later find that same handle in the row's Task item.
            a[0] = rt::addBackgroundTask([] {}, 1000);
            a[1] = 0;
            return Value(true);
        });
        SUPINT_GLOBAIS();
        SUPINT_ARRAY_ROTINAS();
        SUPINT_VAR_GLOBAIS();
        role("SUPEXT");
    }
    void TearDown() override {
        rt::clearBackground();
        ConsoleTest::TearDown();
    }
    // Role flags of the start-up: "SUPEXT", "PADRAO" or "" (this console).
    void role(std::string_view r) {
        rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", r == "SUPEXT" ? "S" : "N");
        rt::setName("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", r == "PADRAO" ? "S" : "N");
    }
    std::string item(int row, int i) {
        Value v = tableItem("V_BKGR", row, i);
        return v.isString() ? v.str() : "";
    }
};

TEST_F(Supervisor, GateOpensOnlyForTheSupervisorAndTheStandardRoutineRunner) {
    struct Case {
        const char* supext;
        const char* padrao;
        bool shut;
    } cases[] = {{"N", "N", true}, {"S", "N", false}, {"N", "S", false}, {"S", "S", false}, {"", "", true}};
    for (const auto& c : cases) {
        rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", c.supext);
        rt::setName("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", c.padrao);
        EXPECT_EQ(BACKGROUND_NAO_RODAR(), c.shut) << c.supext << c.padrao;
    }
}

TEST_F(Supervisor, NothingSwitchesOnInThisProgramsRole) {
    role("");
    std::string state;
    for (int row = 1; row <= 5; ++row) EXPECT_FALSE(SUPINT_LIGAR_ROTINA(row, "S", state)) << row;
    EXPECT_FALSE(SUPINT_ROTINA_LIGAR(3, "S", state));
    EXPECT_FALSE(SUPINT_ROTINA_SET_BACKGROUND(true));
    EXPECT_FALSE(rt::backgroundTasksOn());
    EXPECT_FALSE(SUPINT_RELOGIO_INICIO());
    // -1 from msUntilNextBackgroundTask means no task is scheduled at all.
    EXPECT_EQ(rt::msUntilNextBackgroundTask(), -1);
}

TEST_F(Supervisor, ClockDrawsEverySecondWhileAKeyWaitIdlesAndPutsTheScreenBack) {
    screen().say(1, 70, "under clock");
    ASSERT_TRUE(SUPINT_RELOGIO_INICIO());
    EXPECT_EQ(item(bkgr::Clock, bkgr::State), "A");
    EXPECT_TRUE(rt::backgroundTasksOn());
    rt::inkey(3.0);
    // Three idle seconds of the key wait give "[10:00:03]" at row 1, column 70. Only the inner
    // text takes the N/G colour.
    EXPECT_EQ(screen().textAt(1, 70, 10), "[10:00:03]");
    EXPECT_EQ(screen().attrAt(1, 70), rt::parseColorSet("W+/G").standard());
    EXPECT_EQ(screen().attrAt(1, 71), rt::parseColorSet("N/G").standard());
    EXPECT_EQ(screen().attrAt(1, 79), rt::parseColorSet("W+/G").standard());
    SUPINT_RELOGIO_DESATIVAR();
    // Switching the clock off puts back the first 10 characters that were under it. Two more
    // seconds leave them unchanged, so no task redraws the clock.
    EXPECT_EQ(screen().textAt(1, 70, 10), "under cloc");
    EXPECT_EQ(item(bkgr::Clock, bkgr::State), "D");
    rt::inkey(2.0);
    EXPECT_EQ(screen().textAt(1, 70, 10), "under cloc");
}

TEST_F(Supervisor, LimitedRowIsSwitchedOffAfterItsEndAndTheSupervisorStopsItself) {
    setTableItem("V_BKGR", bkgr::SocketSend, bkgr::Starter, "TESTE_STARTER");
    setTableItem("V_BKGR", bkgr::SocketSend, bkgr::MaxSecs, 4);
    std::string state;
    ASSERT_TRUE(SUPINT_LIGAR_ROTINA(bkgr::SocketSend, "S", state));
    EXPECT_EQ(state, "A");
    // A MaxSecs of 4 from 10:00:00 gives the end time 10:00:04.
    EXPECT_EQ(item(bkgr::SocketSend, bkgr::EndTime), "10:00:04");
    // A limited row brings the internal supervisor with it.
    EXPECT_EQ(item(bkgr::SupInt, bkgr::State), "A");
    // Waiting 9 s reaches 10:00:09, before the supervisor's first run; 2 s more pass 10:00:10.
    // That run switches the expired row off, then the supervisor itself, since no limited row is
    // left.
    rt::inkey(9.0);
    EXPECT_EQ(item(bkgr::SocketSend, bkgr::State), "A");  // the supervisor has not run yet
    rt::inkey(2.0);                                       // its first run, at 10:00:10
    EXPECT_EQ(item(bkgr::SocketSend, bkgr::State), "D");
    EXPECT_EQ(item(bkgr::SupInt, bkgr::State), "D");
    EXPECT_FALSE(rt::backgroundTasksOn());
    EXPECT_NE(row(3).find("supint-desat"), std::string::npos);
    EXPECT_FALSE(SUPINT_ROTINA_ATIVA(bkgr::SocketSend, state));
}

TEST_F(Supervisor, ActiveRowIsLeftAloneAndALostTaskClearsItsRow) {
    std::string state;
    ASSERT_TRUE(SUPINT_LIGAR_ROTINA(bkgr::Clock, "S", state));
    const Value task = tableItem("V_BKGR", bkgr::Clock, bkgr::Task);
    // With "N" the already-on row only alerts, so the same task handle stays in the row.
    EXPECT_TRUE(SUPINT_LIGAR_ROTINA(bkgr::Clock, "N", state));  // already on: alert, no change
    EXPECT_EQ(state, "A");
    EXPECT_TRUE(tableItem("V_BKGR", bkgr::Clock, bkgr::Task).identical(task));
    // Deleting the task outside the supervisor leaves the row saying "A". SUPINT_ROTINA_ATIVA
    // notices the lost task, sets the state to "D" and zeroes the Task item.
    rt::deleteBackgroundTask(static_cast<int>(task.num()));
    EXPECT_FALSE(SUPINT_ROTINA_ATIVA(bkgr::Clock, state));
    EXPECT_EQ(state, "D");
    EXPECT_EQ(tableItem("V_BKGR", bkgr::Clock, bkgr::Task).num(), 0);
    // Without a prompt to confirm, an "all" other than "S"/"P" adds nothing.
    EXPECT_FALSE(SUPINT_LIGAR_ROTINA(bkgr::Clock, "N", state));
}

TEST_F(Supervisor, RowOneCountsItsHandleSoItIsNeverStartedTwice) {
    setTableItem("V_BKGR", bkgr::SocketWait, bkgr::Starter, "TESTE_STARTER");
    std::string state;
    ASSERT_TRUE(SUPINT_LIGAR_ROTINA(bkgr::SocketWait, "S", state));
    const Value task = tableItem("V_BKGR", bkgr::SocketWait, bkgr::Task);
    // A second start of row 1 keeps the first task, so only one task serves it.
    EXPECT_TRUE(SUPINT_LIGAR_ROTINA(bkgr::SocketWait, "S", state));
    EXPECT_TRUE(tableItem("V_BKGR", bkgr::SocketWait, bkgr::Task).identical(task));
}

TEST_F(Supervisor, StartersThatDoNotExistLeaveTheRowOff) {
    std::string state;
    EXPECT_FALSE(SUPINT_LIGAR_ROTINA(bkgr::SocketSend, "S", state));  // no starter in the system
    EXPECT_EQ(item(bkgr::SocketSend, bkgr::State), "D");
    EXPECT_FALSE(SUPINT_ROTINA_LIGAR(4, "S", state));
    EXPECT_FALSE(SUPINT_ROTINA_LIGAR(5, "S", state));
    // Row 99 is outside the tables, so nothing starts.
    EXPECT_FALSE(SUPINT_LIGAR_ROTINA(99, "S", state));
}

TEST_F(Supervisor, SecondTableRowsSwitchOnAndOffWithTheirFinisher) {
    int finished = 0;
    rt::registerRoutine("TESTE_FINISHER", [&](std::span<Value>) {
        ++finished;
        return Value();
    });
    setTableItem("V__BKG", 6, bkg::Starter, "TESTE_STARTER");
    setTableItem("V__BKG", 6, bkg::Finisher, "TESTE_FINISHER");
    std::string state;
    ASSERT_TRUE(SUPINT_ROTINA_LIGAR(6, "S", state));
    EXPECT_TRUE(SUPINT_ROTINA_ESTA_ATIVADA(6, state));
    EXPECT_NE(row(14).find("DbfLocal A"), std::string::npos);  // status of row 6 at screen row 14
    ASSERT_TRUE(SUPINT_ROTINA_DESLIGAR(6, "S"));
    EXPECT_FALSE(SUPINT_ROTINA_ESTA_ATIVADA(6, state));
    // Switching off calls the row's finisher exactly once.
    EXPECT_EQ(finished, 1);
    // With this flag at "N", second-table rows refuse to start.
    rt::setName("V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR", "N");
    EXPECT_FALSE(SUPINT_ROTINA_LIGAR(6, "S", state));
}

TEST_F(Supervisor, ChecarSetsTheIdleTimeWhenNoLimitedRowIsWithinItsTime) {
    setTableItem("V__BKG", 9, bkg::Starter, "TESTE_STARTER");
    setTableItem("V__BKG", 9, bkg::MaxSecs, 5);
    std::string state;
    ASSERT_TRUE(SUPINT_ROTINA_LIGAR(9, "S", state));
    SUPINT_CHECAR();
    EXPECT_EQ(rt::nameNumber("V__BKG_TEMPO_SEM_ROTINAS"), 0);
    // After 6 s the row's 5 s limit has passed. Checking then sets the idle time to 10, where it
    // was 0 while the row was within its time.
    clock_->advanceMs(6000);
    SUPINT_CHECAR();
    EXPECT_EQ(rt::nameNumber("V__BKG_TEMPO_SEM_ROTINAS"), 10);
}

TEST_F(Supervisor, ShutDownSwitchesEveryRowOffAndRestoresTheUnattendedFlags) {
    rt::setName("V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG", "N");
    std::string state;
    setTableItem("V_BKGR", bkgr::SocketSend, bkgr::Starter, "TESTE_STARTER");
    ASSERT_TRUE(SUPINT_LIGAR_ROTINA(bkgr::Clock, "S", state));
    ASSERT_TRUE(SUPINT_LIGAR_ROTINA(bkgr::SocketSend, "S", state));
    ASSERT_TRUE(SUPINT_ROTINA_ATIVA(bkgr::SupInt, state));
    std::vector<Value> none;
    rt::callRoutine("SUPERVISOR_INTERNO__DESATIVAR_TODAS", none);
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(item(r, bkgr::State), "D") << r;
    EXPECT_EQ(rt::msUntilNextBackgroundTask(), -1);
    EXPECT_EQ(rt::nameText("V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG"), "N");
}

TEST_F(Supervisor, OneOffSlotsAreReusedAndTheCommunicationCodeWraps) {
    EXPECT_EQ(SUPINT_AVULSAS_ADD("SKT", 0, 0, 30, "127.0.0.1", 5000, "oi", "R1", "0004", 2000), 1);
    EXPECT_EQ(SUPINT_AVULSAS_ADD("SKT", 0, 0, 30, "127.0.0.1", 5000, "oi", "R2", "0004", 2000), 2);
    EXPECT_EQ(tableItem("VBKGRAVULSAS", 2, 16).str(), "N");
    // Item 19 is 10:00:00 as 36000 seconds plus the 30 passed in, which is 36030.
    EXPECT_EQ(tableItem("VBKGRAVULSAS", 2, 19).num(), 10 * 3600 + 30);
    SUPINT_AVULSAS_DEL(1);
    EXPECT_EQ(tableItem("VBKGRAVULSAS", 1, 1).str(), "N");
    // Deleting slot 1 marks it "N", so the next add takes slot 1 again before any new slot.
    EXPECT_EQ(SUPINT_AVULSAS_ADD("SKT", 0, 0, 30, "127.0.0.1", 5000, "oi", "R3", "0004", 2000), 1);
    EXPECT_EQ(tableItem("VBKGRAVULSAS", 1, 13).str(), "R3");

    const std::pair<double, const char*> codes[] = {
        {0, "0000000001"}, {41, "0000000042"}, {9999999998.0, "9999999999"}, {9999999999.0, "0000000001"}};
    for (const auto& [last, next] : codes) EXPECT_EQ(SUPINT_PROXIMO_CODIGO_COMUNICACAO(last), next) << last;
}

TEST_F(Supervisor, MonitorMenuPadsTheTextsAndEndsWithOtherOptions) {
    const Value menu = SUPINT_MENU_DAS_ROTINAS();
    ASSERT_EQ(menu.size(), 10u);
    // The nine routine entries share the width of the first; the tenth is the fixed "Outras
    // Opcoes" entry.
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(menu.at(i).str().size(), menu.at(0).str().size());
    EXPECT_EQ(menu.at(9).str(), " O. Outras Opcoes ");
}

}  // namespace
