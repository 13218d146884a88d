// The real program at a real terminal (tmux, 80x25) on both servers, with
// its sessions ended by the server (pg_terminate_backend, KILL) while it
// sits at a screen: whichever of the browser's keys E, D, A, I comes next,
// and the import, says the connection is lost and to connect again, never
// that a structure could not be read, a table has no indexes or is not
// there; the menu then no longer shows the connection, refuses its options
// with the same words, and option A connects again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_program_e2e_fixture.h"

namespace rvz {
namespace {

constexpr const char* kPerdida = "Conexao com o Banco de Dados perdida, conecte de novo (opcao A)";

class LostConnectionE2e : public testing::ConsoleProgramE2e {};

TEST_P(LostConnectionE2e, EveryActionAfterTheServerEndedTheSessionSaysItIsLost) {
    makeTable(3);
    auto pane = program("rvz_lost_connection");
    testing::TmuxPane& t = *pane;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> steps;  // keys, then the text awaited ("" none)
    };
    const std::vector<Case> cases = {
        {"E", {{"C", "M001_DBF"}, {"E", ""}}},
        {"D", {{"C", "M001_DBF"}, {"D", "Posicao para Posicionar"}, {"Enter", ""}}},
        {"A", {{"C", "M001_DBF"}, {"A", "Confirma a Exclusao da Tabela M001_DBF"}, {"S", ""}}},
        {"I", {{"C", "M001_DBF"}, {"I", ""}}},
        {"import",
         {{"D", "Importar Um Arquivo p/ DBF"},
          {"Enter", "arquivo(s).....:"},
          {"Enter", "confirma os dados acima"},
          {"S", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(signIn(t, server_.port)) << t.capture();
        // The first step shows the screen; the server ends the sessions
        // under it.
        t.keys(c.steps[0].first);
        ASSERT_TRUE(t.waitFor(c.steps[0].second)) << t.capture();
        ASSERT_GE(endProgramSessions(), 1);
        for (std::size_t i = 1; i < c.steps.size(); ++i) {
            t.keys(c.steps[i].first);
            if (!c.steps[i].second.empty()) {
                ASSERT_TRUE(t.waitFor(c.steps[i].second)) << t.capture();
            }
        }
        ASSERT_TRUE(t.waitFor(kPerdida)) << t.capture();
        for (const char* wrong :
             {"Nao foi possivel", "Total de Indices 0", "Nao Achou", "Tabela ou View", "Erro abrindo tabela"}) {
            EXPECT_EQ(t.capture().find(wrong), std::string::npos) << wrong << "\n" << t.capture();
        }
        t.keys("Enter");
        ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
        EXPECT_EQ(t.capture().find(connectionLine()), std::string::npos) << t.capture();
    }

    // A later import, and the browser, are refused as lost too.
    for (const char* option : {"E", "C"}) {
        t.keys(option);
        ASSERT_TRUE(t.waitFor(kPerdida)) << t.capture();
        t.keys("Enter");
        ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
    }
    t.keys("Escape");
    EXPECT_TRUE(t.waitFor("EXITED:0")) << t.capture();
}

RVZ_INSTANTIATE_SERVERS(LostConnectionE2e);

}  // namespace
}  // namespace rvz
