// The real program at a real terminal (tmux, 80x25) on both servers, with
// the server frozen under it (a relay in front of the test server stops
// passing anything, every socket staying open: a hung server, a dropped
// network): option A signing in, the structure of a table asked for in the
// browser, an import whose rows stop coming midway, and an export from the
// menu whose rows the server stops taking midway (the program's sends wait
// for room, on PostgreSQL on the console's thread, on MariaDB on the
// load's thread, which the console's waits on), each put a notice on the
// status row after a few seconds; Esc gives the connection up, the
// operator is told it is lost (the export: in which file; the sign-in: the
// connection not made), the menu comes back without the connection's line,
// and the program leaves normally.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/freezing_relay.h"
#include "common/test_files.h"
#include "console_program_e2e_fixture.h"
#include "sqldriver/answer_wait.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

class FrozenServerE2e : public testing::ConsoleProgramE2e {
protected:
    // From the notice to the menu: Esc leaves the wait, the loss is told,
    // the menu has no connection line, and the program ends normally.
    void escapeAndLeave(testing::TmuxPane& t) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(t.waitFor("O Banco de Dados nao responde ha")) << t.capture();
        EXPECT_TRUE(t.waitFor("ESC-Desistir da conexao")) << t.capture();
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8.0);
        t.keys("Escape");
        ASSERT_TRUE(t.waitFor("Conexao com o Banco de Dados perdida, conecte de novo (opcao A)")) << t.capture();
        t.keys("Enter");
        ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
        EXPECT_EQ(t.capture().find(connectionLine()), std::string::npos) << t.capture();
        t.keys("Escape");
        EXPECT_TRUE(t.waitFor("EXITED:0")) << t.capture();
    }
};

TEST_P(FrozenServerE2e, EscLeavesAStructureTheServerNeverSends) {
    makeTable(3);
    testing::FreezingRelay relay(server_.host, server_.port);
    ASSERT_TRUE(relay.ok());
    auto pane = program("rvz_frozen_browser");
    testing::TmuxPane& t = *pane;
    ASSERT_TRUE(signIn(t, relay.port())) << t.capture();
    t.keys("C");
    ASSERT_TRUE(t.waitFor("M001_DBF")) << t.capture();
    relay.freeze();
    t.keys("E");
    escapeAndLeave(t);
}

// The server takes the connection and falls silent while the program
// signs in (on MariaDB after its greeting): the notice comes as for a
// statement, Esc leaves the sign-in, the form tells the connection failed
// and the menu comes back with no connection.
TEST_P(FrozenServerE2e, EscLeavesASignInTheServerNeverAnswers) {
    testing::FreezingRelay relay(server_.host, server_.port);
    ASSERT_TRUE(relay.ok());
    relay.freezeAfter(server_.user);
    auto pane = program("rvz_frozen_signin");
    testing::TmuxPane& t = *pane;
    ASSERT_TRUE(fillSignIn(t, relay.port())) << t.capture();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.waitFor("O Banco de Dados nao responde ha")) << t.capture();
    EXPECT_TRUE(t.waitFor("ESC-Desistir da conexao")) << t.capture();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8.0);
    EXPECT_TRUE(relay.frozen());
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("Erro de Conexao")) << t.capture();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("Host...........:")) << t.capture();
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
    EXPECT_EQ(t.capture().find(connectionLine()), std::string::npos) << t.capture();
    t.keys("Escape");
    EXPECT_TRUE(t.waitFor("EXITED:0")) << t.capture();
    std::string logs;
    for (const auto& entry : fs::directory_iterator(scratchFolder()))
        if (entry.path().extension() == ".log") logs += testing::readFile(entry.path());
    EXPECT_NE(logs.find(kAnswerGivenUp), std::string::npos) << logs;
}

TEST_P(FrozenServerE2e, EscLeavesAnImportWhoseRowsStopComingAndTheOlderFileStays) {
    makeTable(20000);
    const fs::path older = scratchFolder() / "m001.dbf";
    std::ofstream(older) << "older file, not a table";
    testing::FreezingRelay relay(server_.host, server_.port);
    ASSERT_TRUE(relay.ok());
    auto pane = program("rvz_frozen_import");
    testing::TmuxPane& t = *pane;
    ASSERT_TRUE(signIn(t, relay.port())) << t.capture();
    // The rows' statement goes, a part of its answer comes, then nothing.
    relay.freezeAfter(isPg() ? "TO STDOUT" : "/* Stream */", 64 * 1024);
    t.keys("D");
    ASSERT_TRUE(t.waitFor("Importar Um Arquivo p/ DBF")) << t.capture();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("arquivo(s).....:")) << t.capture();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("confirma os dados acima")) << t.capture();
    t.keys("S");
    escapeAndLeave(t);
    EXPECT_TRUE(relay.frozen());
    EXPECT_EQ(testing::readFile(older), "older file, not a table");
}

TEST_P(FrozenServerE2e, EscLeavesAnExportWhoseRowsTheServerStopsTaking) {
    // A file outside the catalogue (asked about, made as it describes
    // itself) of 4,000 records of 4 kB: 16 MB of rows, far more than the
    // sockets between the program and the server hold.
    testing::dbf::DbfWriter w;
    for (int f = 1; f <= 16; ++f) w.field("F" + std::to_string(10 + f), 'C', 250);
    const std::vector<std::string> record(16, std::string(250, 'x'));
    for (int i = 0; i < 4000; ++i) w.record(record);
    w.write((scratchFolder() / "m999.dbf").string());
    testing::FreezingRelay relay(server_.host, server_.port);
    ASSERT_TRUE(relay.ok());
    auto pane = program("rvz_frozen_export");
    testing::TmuxPane& t = *pane;
    ASSERT_TRUE(signIn(t, relay.port())) << t.capture();
    // The rows' load begins, 256 kB of it pass, then nothing.
    relay.freezeAfterSent(isPg() ? "FROM STDIN" : "LOAD DATA", 256 * 1024);
    t.keys("B");
    ASSERT_TRUE(t.waitFor("Arquivo(s).....:")) << t.capture();
    t.keys("Enter");
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("confirma os dados acima")) << t.capture();
    t.keys("S");
    ASSERT_TRUE(t.waitFor("no Korvo, Exportar o Arquivo")) << t.capture();
    t.keys("S");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.waitFor("O Banco de Dados nao responde ha")) << t.capture();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8.0);
    EXPECT_TRUE(relay.frozen());
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("Conexao com o banco de dados perdida")) << t.capture();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("Digite qualquer tecla para continuar")) << t.capture();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("O P C O E S")) << t.capture();
    EXPECT_EQ(t.capture().find(connectionLine()), std::string::npos) << t.capture();
    t.keys("Escape");
    EXPECT_TRUE(t.waitFor("EXITED:0")) << t.capture();
    const std::string log = testing::readFile(scratchFolder() / "sqlerror.log");
    EXPECT_NE(log.find("Conexao com o banco de dados perdida no arquivo m999.dbf"), std::string::npos) << log;
    EXPECT_NE(log.find(kAnswerGivenUp), std::string::npos) << log;
}

RVZ_INSTANTIATE_SERVERS(FrozenServerE2e);

}  // namespace
}  // namespace rvz
