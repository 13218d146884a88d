// The decisions of the daily area that need no database: when the daily
// and monthly routines are due, the request the trigger sends, the limit
// date of unconfirmed documents and the next-run stamps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "background/daily_due.h"
#include "background/daily_run.h"
#include "background/daily_stamps.h"
#include "background/daily_trigger.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/registry.h"

namespace rvz {
namespace {

using std::chrono::system_clock;

rt::Date d(int y, int m, int day) { return rt::dateFromYMD(y, m, day); }

// Every case is judged at 2026-03-10 11:00. A run still marked "I" counts as stalled once its
// start is more than 60 minutes old: 09:59 is 61 minutes back and makes both routines due, while
// 10:00 (exactly 60) and 10:01 do not. An empty start time, or an "I" left on an earlier day, also
// makes both due.
TEST(DailyDue, DailyAndMonthlyTables) {
    const auto agora = rt::localTimePoint(2026, 3, 10, 11, 0, 0);
    struct Case {
        const char* what;
        // The last run's date, start time and state. In these cases "F" is a finished run, "I" one
        // still running, and an empty date means it never ran.
        UltimaExecucao ultima;
        bool diaria;
        bool mensal;
    } cases[] = {
        {"never ran", {{}, "", ""}, true, true},
        {"yesterday, finished", {d(2026, 3, 9), "08:00:00", "F"}, true, false},
        {"last month, finished", {d(2026, 2, 27), "08:00:00", "F"}, true, true},
        {"today, finished", {d(2026, 3, 10), "08:00:00", "F"}, false, false},
        {"today, running, started 61 min ago", {d(2026, 3, 10), "09:59:00", "I"}, true, true},
        {"today, running, started 60 min ago", {d(2026, 3, 10), "10:00:00", "I"}, false, false},
        {"today, running, started 59 min ago", {d(2026, 3, 10), "10:01:00", "I"}, false, false},
        // A run left "I" yesterday: the daily one is due by its date; the
        // monthly one (same month) because it died long ago.
        {"yesterday, running", {d(2026, 3, 9), "23:30:00", "I"}, true, true},
        {"today, running, start unreadable", {d(2026, 3, 10), "", "I"}, true, true},
    };
    // Each case checks both routines, and streaming its label makes a failure name the row that
    // broke.
    for (const auto& c : cases) {
        EXPECT_EQ(rotinaDiariaVencida(c.ultima, agora), c.diaria) << c.what;
        EXPECT_EQ(rotinaMensalVencida(c.ultima, agora), c.mensal) << c.what;
    }
}

// The fixture declares the user, unit and machine-name globals. It replaces the external routine
// with a lambda that records the first argument of each call, so a test can see what the trigger
// sends without running anything.
class DailyRequest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::declareGlobal("VUSU", "KOR");
        rt::declareGlobal("VCODIGUNIDA", "01");
        rt::declareGlobal("V_KORVO_INI_NOME_DO_PC", "caixa01");
        // A call with no arguments is recorded as an empty string, and the stub always answers
        // true.
        rt::registerRoutine("SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS", [this](std::span<rt::Value> a) {
            pedidos_.push_back(a.empty() ? std::string() : a[0].str());
            return rt::Value(true);
        });
    }
    std::vector<std::string> pedidos_;
};

// The request's tail carries the flags: 1003 when both are due, 1001 for daily only and 1002 for
// monthly only. When neither is due the request is empty.
TEST_F(DailyRequest, OneRequestNamesTheRoutinesDue) {
    EXPECT_EQ(pedidoDasRotinasDoDia("S", "S"), "ROTINASN1003NSN000000G0000001003");
    EXPECT_EQ(pedidoDasRotinasDoDia("S", "N"), "ROTINASN1001NSN000000G0000001001");
    EXPECT_EQ(pedidoDasRotinasDoDia("N", "S"), "ROTINASN1002NSN000000G0000001002");
    EXPECT_EQ(pedidoDasRotinasDoDia("N", "N"), "");

    EXPECT_TRUE(pedirRotinasDoDia("S", "S"));
    ASSERT_EQ(pedidos_.size(), 1u);
    // The 32-character request is followed by user "KOR" and unit "01", so the first 37 characters
    // are checked. The "+++++" and "###" markers around the machine name come later in the text.
    EXPECT_EQ(pedidos_[0].substr(0, 37), "ROTINASN1003NSN000000G0000001003KOR01");
    EXPECT_NE(pedidos_[0].find("+++++"), std::string::npos);
    EXPECT_NE(pedidos_[0].find("###KOR###caixa01###"), std::string::npos);

    // Nothing due: nothing asked.
    EXPECT_FALSE(pedirRotinasDoDia("N", "N"));
    // An empty request is never sent, so the recorded count stays at one and the call returns
    // false.
    EXPECT_EQ(pedidos_.size(), 1u);
}

// Days to keep fall back to 7 when the value is nil, zero, blank or negative, and text with
// leading spaces is read as a number. The limit is the date minus days plus one: 2026-03-10 with 7
// gives 2026-03-02, and 2026-03-01 with 7 crosses into February, giving 2026-02-21.
TEST(DailyDocuments, DaysToKeepAndLimit) {
    EXPECT_EQ(diasParaManterDocumentos(rt::Value()), 7);
    EXPECT_EQ(diasParaManterDocumentos(rt::Value(0)), 7);
    EXPECT_EQ(diasParaManterDocumentos(rt::Value("   ")), 7);
    EXPECT_EQ(diasParaManterDocumentos(rt::Value(-3)), 7);
    EXPECT_EQ(diasParaManterDocumentos(rt::Value(15)), 15);
    EXPECT_EQ(diasParaManterDocumentos(rt::Value(" 15")), 15);
    EXPECT_EQ(limiteDosDocumentos(d(2026, 3, 10), 7), d(2026, 3, 2));
    EXPECT_EQ(limiteDosDocumentos(d(2026, 3, 1), 7), d(2026, 2, 21));
}

// A stamp is 16 characters, yyyymmdd then hh:mm:ss, padded with 20 spaces. In these cases "0003"
// adds 2 hours, and "0001" and "0002" add 4.
TEST(DailyStamps, NextRunStampAndItsTest) {
    const std::string carimbo = carimboDaProximaExecucao("0003", d(2026, 3, 10), "10:00:00");
    EXPECT_EQ(carimbo, "2026031012:00:00" + std::string(20, ' '));
    // A run is allowed only strictly after the stamped moment: 11:59:59 and 12:00:00 are refused,
    // 12:00:01 is allowed.
    EXPECT_FALSE(carimboPermiteRodar(carimbo, rt::localTimePoint(2026, 3, 10, 11, 59, 59)));
    EXPECT_FALSE(carimboPermiteRodar(carimbo, rt::localTimePoint(2026, 3, 10, 12, 0, 0)));
    EXPECT_TRUE(carimboPermiteRodar(carimbo, rt::localTimePoint(2026, 3, 10, 12, 0, 1)));
    // The interval crosses midnight.
    EXPECT_EQ(carimboDaProximaExecucao("0001", d(2026, 3, 10), "22:30:00").substr(0, 16), "2026031102:30:00");
    EXPECT_EQ(carimboDaProximaExecucao("0002", d(2026, 12, 31), "23:00:00").substr(0, 16), "2027010103:00:00");
    // Unknown checks and unreadable stamps never allow a run.
    EXPECT_EQ(carimboDaProximaExecucao("0004", d(2026, 3, 10), "10:00:00"), "");
    EXPECT_EQ(carimboDaProximaExecucao("0003", d(2026, 3, 10), "xx:00"), "");
    const auto tarde = rt::localTimePoint(2030, 1, 1, 0, 0, 0);
    // Each malformed stamp is refused even at a moment as late as 2030: empty, blank, too short,
    // month 13, hour 25 and plain text.
    for (const char* ruim : {"", "                    ", "2026031", "20261310120000xx", "2026031025:00:00", "abc"})
        EXPECT_FALSE(carimboPermiteRodar(ruim, tarde)) << '"' << ruim << '"';
    // The database-backed entries also refuse the unknown code "0004".
    EXPECT_FALSE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR("0004"));
    EXPECT_FALSE(ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__GRAVAR("0004", d(2026, 3, 10), "10:00:00"));
}

// With both background-process flags at "N", the start entry returns false and zeroes the task
// number it was handed as 5.
TEST(DailyTrigger, RefusedOutsideTheBackgroundProcesses) {
    rt::declareGlobal("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "N");
    rt::declareGlobal("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "N");
    rt::Value task(5), idle(5);
    EXPECT_FALSE(SUPINT_ROTINA_DO_K_CONFIG_INICIA(task, idle));
    EXPECT_EQ(task.toInt(), 0);
    // The child-side entry answers true at once and does not end the program.
    EXPECT_TRUE(SUPINT_ROTINA_DO_K_CONFIG_EXECUTA("ROTINASN1003NSN000000G0000001003KOR01"));
}

}  // namespace
}  // namespace rvz
