// Who is at the keyboard: each role of the process against the four tests
// the program makes, and the scope that silences a piece of work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "console/unattended.h"
#include "runtime/names.h"
#include "services/alerta.h"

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

// One line per message on stderr and in the run's log: a server's answer
// on several lines, and an alert's ";" line breaks, become "; ".
TEST_F(UnattendedTest, EachMessageIsOneLineOfTheRunLog) {
    rvz::testing::ScratchFolder folder("rvz_unattended_lines");
    rt::setName("W_GERAR_BKP", "S");
    rt::setName("VRELAT", (folder / "relat/").string());
    logUnattended("Nao Voltou o Backup: pg_restore: error: falhou\r\n\tDETAIL:  motivo\n");
    ALERTA("Nao Achou o Tipo de Banco de Dados ;;O Definido e  -> P-Postgres ;;Definido: \"\"");
    const std::string log = rvz::testing::readFile(unattendedLogPath());
    std::vector<std::string> lines;
    for (std::size_t pos = 0, end; (end = log.find('\n', pos)) != std::string::npos; pos = end + 1)
        lines.push_back(log.substr(pos + 9, end - pos - 9));  // after "hh:mm:ss "
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Nao Voltou o Backup: pg_restore: error: falhou; DETAIL:  motivo",
                         "Nao Achou o Tipo de Banco de Dados; O Definido e  -> P-Postgres; Definido: \"\""}))
        << log;
}

}  // namespace
}  // namespace rvz
