/*
 * Tests the background monitor. The call-stack sampler reports only the stack levels that changed
 * since its last sample, numbering rows with a sequence that keeps rising across samples. The
 * sampling task writes those rows to a work area. The status label changes colour when its table
 * row has a live background task. The interactive monitor box is driven by scripted keys and must
 * restore the screen underneath, and the demo row counts seconds and then switches itself off. All
 * tests share the screen, globals and background list, so each one clears background tasks before
 * ending.
 */
#include "background/monitor.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include "background/supervisor.h"
#include "background/task_tables.h"
#include "common/scratch_folder.h"
#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/workarea.h"

namespace {

using rvz::SampleFrame;

// A sample returns the frames from the first level that differs from previous onward, and a
// changed line in the same function counts as a difference. It then stores the new stack in
// previous. For example, {main,b} to {main,b,a,a2} first differs at level 2, which gives A and A.
TEST(CallStackSampler, RecordsFromTheFirstChangedLevel) {
    const SampleFrame main{"main.cpp", "MAIN", 10}, menu{"menu.cpp", "MENU", 20}, a{"a.cpp", "A", 5},
        a2{"a.cpp", "A", 6}, b{"b.cpp", "B", 7};
    struct Step {
        std::vector<SampleFrame> stack;
        std::vector<std::string> functions;
    };
    const Step steps[] = {
        {{main, menu, a}, {"MAIN", "MENU", "A"}},  // first sample: every level
        {{main, menu, a}, {}},                     // unchanged: nothing
        {{main, menu, a2}, {"A"}},                 // line moved in the innermost
        {{main, b}, {"B"}},                        // shallower stack
        {{main, b, a, a2}, {"A", "A"}},            // deeper stack
        {{}, {}},                                  // empty stack
        {{main}, {"MAIN"}},
    };
    std::vector<SampleFrame> previous;
    long counter = 0, expectedSeq = 0;
    for (const auto& step : steps) {
        const auto rows = rvz::sampleStackChanges(previous, step.stack, counter);
        ASSERT_EQ(rows.size(), step.functions.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].frame.function, step.functions[i]);
            char seq[32];
            // The counter is never reset, so sequences run from 00000001 upward across every step,
            // zero-padded to eight digits.
            std::snprintf(seq, sizeof seq, "%08ld", ++expectedSeq);
            EXPECT_EQ(rows[i].sequence, seq);
        }
        EXPECT_EQ(previous, step.stack);
    }
}

// Each RT_ROUTINE scope adds a frame, so the innermost routine comes last and its caller second to
// last.
TEST(CallStackSampler, TakesTheStackOutermostFirst) {
    RT_ROUTINE("OUTER");
    const auto inner = [] {
        RT_ROUTINE("INNER");
        return rvz::stackOutermostFirst();
    };
    const auto stack = inner();
    ASSERT_GE(stack.size(), 2u);
    EXPECT_EQ(stack[stack.size() - 2].function, "OUTER");
    EXPECT_EQ(stack.back().function, "INNER");
}

// The label's row, column and text come from V__BKG row 1. The cursor is placed at 3,4 first so
// the test can see that drawing leaves it there.
TEST(StatusDisplay, LabelAndTimeInTheStateColourCursorKept) {
    rvz::SUPINT_VAR_GLOBAIS();
    rt::declareGlobal("VCOR_PADRAO", "w+/b");
    rt::declareGlobal("VCOR_STATUS", "w+/r");
    rt::declareGlobal("V_BACKGROUND_TESTE", "N");
    rt::Screen& s = rt::screen();
    s.setPos(3, 4);
    const rt::Value pos = rvz::tableItem("V__BKG", 1, rvz::bkg::Status);
    ASSERT_TRUE(pos.isArray());
    const int r = static_cast<int>(pos.at(0).num()), c = static_cast<int>(pos.at(1).num());

    // With V_BACKGROUND_TESTE at "N" nothing is drawn, so the label's cell still holds a space.
    rvz::MOSTRAR_BACKGROUND_EXECUCOES(1);  // test flag off: nothing drawn
    EXPECT_EQ(s.cell(r, c).ch, static_cast<std::uint16_t>(0x20));

    rvz::MONITOR__BACKGROUND__MOSTRAR_POSICAO_ROTINA(1);
    std::string line;
    for (int i = 0; i < static_cast<int>(pos.at(2).str().size()); ++i) line += static_cast<char>(s.cell(r, c + i).ch);
    EXPECT_EQ(line, pos.at(2).str());
    const auto inactiveAttr = s.attrAt(r, c);
    EXPECT_EQ(s.row(), 3);
    EXPECT_EQ(s.col(), 4);

    // Giving row 1 a live background task redraws the label with a different attribute than when
    // it was inactive.
    const int task = rt::addBackgroundTask([] {}, 1000);
    rvz::setTableItem("V__BKG", 1, rvz::bkg::Task, task);
    rvz::MONITOR__BACKGROUND__MOSTRAR_POSICAO_ROTINA(1);
    EXPECT_NE(s.attrAt(r, c), inactiveAttr);
    rt::clearBackground();
}

// The inactive routine names stay registered and keep their answers: nil for the test one and
// logical false for the activate one.
TEST(InactiveRoutines, KeepTheirAnswers) {
    rvz::registerMonitorRoutines();
    EXPECT_TRUE(rt::callRoutine("DESATIVADO__BACKGROUND__TESTE").isNil());
    const rt::Value f = rt::callRoutine("DESATIVADO__BACKGROUND__SUP_INTERNO__ATIVAR");
    ASSERT_TRUE(f.isLogical());
    EXPECT_FALSE(f.logical());
}

}  // namespace

namespace {

// The scratch folder becomes VTMP for the work file, and starting the tracer must return a
// positive task number. Inside SAMPLED_ROUTINE, the first forced run writes one row per stack
// level, so the record count equals depth. The second run adds nothing, and the last row is the
// innermost routine, with a sequence equal to the record count.
TEST(CallStackSampler, TaskRecordsChangedLevelsInItsWorkFile) {
    namespace fs = std::filesystem;
    const rvz::testing::ScratchFolder dir("rvz_sampler");
    rt::declareGlobal("VTMP", dir.path().string() + "/");
    rt::declareGlobal("V__MONITOR_DE_EXECUCAO__ALIAS", "MoniExec");
    rt::declareGlobal("V__MONITOR_DE_EXECUCAO__NOME_DBF", "");
    rt::declareGlobal("V__MONITOR_DE_EXECUCAO__TASK", 0);
    rvz::SUPINT_VAR_GLOBAIS();
    rt::Value task(0), idle(0);
    ASSERT_TRUE(rvz::Monitor__Rastro_De_Execucao__Iniciar(task, idle));
    ASSERT_GT(task.num(), 0);
    rt::setBackgroundTasksOn(true);
    std::size_t depth = 0;
    {
        RT_ROUTINE("SAMPLED_ROUTINE");
        depth = rvz::stackOutermostFirst().size();
        rt::runBackgroundTasks(true);
        rt::runBackgroundTasks(true);  // same stack: no new rows
    }
    EXPECT_TRUE(rt::backgroundTaskActive(static_cast<int>(task.num())));
    {
        rt::AreaSelect area(std::string_view("MoniExec"));
        ASSERT_TRUE(area.ok());
        ASSERT_EQ(rt::lastRec(), static_cast<std::int64_t>(depth));
        rt::dbGoBottom();
        EXPECT_EQ(rt::fieldGetByName("FUNCAO").str().substr(0, 15), "SAMPLED_ROUTINE");
        char seq[32];
        std::snprintf(seq, sizeof seq, "%08lld", static_cast<long long>(rt::lastRec()));
        EXPECT_EQ(rt::fieldGetByName("SEQUENCIA").str(), seq);
    }
    rt::clearBackground();
    rt::workAreas().closeAll();
}

}  // namespace

namespace {

// Reads a whole screen row, column 0 to maxCol, as characters.
std::string rowText(int r) {
    std::string line;
    for (int c = 0; c <= rt::screen().maxCol(); ++c) line += static_cast<char>(rt::screen().cell(r, c).ch);
    return line;
}

// Called before every key wait, this keeps rows 15 and 19 as they stood while the box waited. The
// test can then look for the state text after the box has closed.
std::vector<std::string> g_seen;
void snapshot() { g_seen.push_back(rowText(15) + "|" + rowText(19)); }

TEST(MonitorScreen, ShowsTheRowAndItsStateAndRestoresTheScreen) {
    rvz::SUPINT_VAR_GLOBAIS();
    rt::declareGlobal("VCOR_STATUS", "w+/r");
    rt::declareGlobal("V_MONITOR_BKG_SITUACAO", "N");
    rt::Screen& s = rt::screen();
    s.clear();
    s.say(5, 5, "UNDERNEATH");
    // Row 2 gets a live task, so its state should read "Ativada".
    const int task = rt::addBackgroundTask([] {}, 1000);
    rvz::setTableItem("V__BKG", 2, rvz::bkg::Task, task);
    // Down to row 2, open it and ask its state; the script then runs dry
    // and Esc leaves the box and the screen.
    // This console is refused by the background gate; the supervisor's
    // process may open it.
    rt::declareGlobal("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "N");
    EXPECT_FALSE(rvz::MONITOR__BACKGROUND__INICIAR());
    rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "S");
    g_seen.clear();
    rt::setBeforeKeyWait(snapshot);
    rt::setKeySource(std::make_shared<rt::ScriptedKeys>(rt::parseKeyScript("{DOWN}{ENTER}S")));
    const bool shown = rvz::MONITOR__BACKGROUND__INICIAR();
    // The hooks are reset to nullptr right after the call, so they do not reach later tests.
    rt::setBeforeKeyWait(nullptr);
    rt::setKeySource(nullptr);
    ASSERT_TRUE(shown);
    bool sawState = false, sawActive = false;
    for (const auto& snap : g_seen) {
        sawState |= snap.find("Rotina - Task.: " + std::to_string(task)) != std::string::npos;
        sawActive |= snap.find("Situacao.: Ativada") != std::string::npos;
    }
    EXPECT_TRUE(sawState);
    EXPECT_TRUE(sawActive);
    // After the box closes, the text drawn under it at row 5 is back and V_MONITOR_BKG_SITUACAO is
    // still "N".
    EXPECT_NE(rowText(5).find("UNDERNEATH"), std::string::npos);
    EXPECT_EQ(rt::nameText("V_MONITOR_BKG_SITUACAO"), "N");
    rt::clearBackground();
}

}  // namespace

namespace {

TEST(DemoRows, ShowSecondsThenSwitchThemselvesOff) {
    // A VirtualClock replaces the clock for this test, and the old one is restored at the end.
    auto old = rt::setClock(std::make_shared<rt::VirtualClock>(rt::localTimePoint(2026, 12, 12, 10, 0, 0)));
    rt::declareGlobal("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "S");
    rvz::SUPINT_VAR_GLOBAIS();
    rvz::registerMonitorRoutines();
    rt::setBackgroundTasksOn(true);
    rt::screen().clear();
    std::string state;
    ASSERT_TRUE(rvz::SUPINT_ROTINA_LIGAR(1, "S", state));
    // Each pass runs the tasks, then advances one second. By the seventh pass row 12 shows 5
    // seconds elapsed.
    for (int sec = 0; sec <= 6; ++sec) {  // the first run comes one interval after the start
        rt::runBackgroundTasks();
        rt::clock().sleepMs(1000);
    }
    EXPECT_NE(rowText(12).find("Segundos Decorridos: 5"), std::string::npos) << rowText(12);
    for (int sec = 7; sec <= 24; ++sec) {
        rt::runBackgroundTasks();
        rt::clock().sleepMs(1000);
    }
    // By 24 seconds the demo row has cleared its text, and routine 1 reports it is no longer
    // switched on.
    EXPECT_EQ(rowText(12).find("Segundos"), std::string::npos);
    EXPECT_FALSE(rvz::SUPINT_ROTINA_ESTA_ATIVADA(1, state));
    rt::clearBackground();
    rt::setClock(old);
}

}  // namespace
