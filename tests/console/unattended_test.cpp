// Who is at the keyboard: each role of the process against the four tests
// the program makes, and the scope that silences a piece of work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "console/unattended.h"
#include "runtime/names.h"

namespace rvz {
namespace {

using UnattendedTest = rvz::testing::ConsoleTest;

TEST_F(UnattendedTest, EachRoleSilencesWhatItShould) {
    struct Case {
        const char* role;
        const char* flag;
        bool unattended, silentAlerts, noScreen, noOperator;
    };
    const std::vector<Case> cases = {
        {"operator at the menu", nullptr, false, false, false, false},
        {"routines for a supervisor", "V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", true, true, true, true},
        {"program the launcher runs", "V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG", false, true, true, true},
        {"standard-routine runner", "V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", false, false, true, false},
        {"scheduled export", "W_EXP_DBF", true, false, true, true},
        {"scheduled backup", "W_GERAR_BKP", true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        rt::clearGlobals();
        if (c.flag) rt::setName(c.flag, "S");
        EXPECT_EQ(runIsUnattended(), c.unattended);
        EXPECT_EQ(alertsAreSilent(), c.silentAlerts);
        EXPECT_EQ(runShowsNoScreen(), c.noScreen);
        // No console was started here, so only the role counts.
        EXPECT_EQ(noOperatorAtTerminal(), c.noOperator);
    }
}

TEST_F(UnattendedTest, SilentRolesGiveTheFlagsTheirEarlierValuesBack) {
    rt::setName("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "N");
    {
        const SilentRoles silent;
        EXPECT_TRUE(alertsAreSilent());
        EXPECT_TRUE(runIsUnattended());
    }
    EXPECT_EQ(rt::nameText("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001"), "N");
    // A flag nobody had declared comes back as "N", not as "S".
    EXPECT_EQ(rt::nameText("V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG"), "N");
    EXPECT_FALSE(alertsAreSilent());
}

}  // namespace
}  // namespace rvz
