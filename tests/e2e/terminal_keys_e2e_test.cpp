// The real program on a real terminal (tmux): a terminal too small for the
// screens is refused with one line before anything is asked, one just large
// enough shows the status row; and the row browser of the table list jumps
// to the last and first record with Ctrl-PgDn / Ctrl-PgUp / Ctrl-End /
// Ctrl-Home as the terminal sends them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/scratch_folder.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "common/tmux_pane.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlworkarea.h"
#include "startup/station_file.h"
#include "startup/station_record.h"

namespace {

namespace fs = std::filesystem;
using rvz::testing::shellQuoted;

// The program in a pane of the given size and terminal type; the pane
// stays after it ends, showing its exit status.
std::unique_ptr<rvz::testing::TmuxPane> programPane(const fs::path& dir, const std::string& program, int cols, int rows,
                                                    const std::string& term) {
    const std::string shell = "cd " + shellQuoted(dir.string()) +
                              " && env -u RVZ_CONSOLE -u RVZ_KEYS -u RVZ_SCREEN_DUMP TERM=" + term + " " +
                              shellQuoted(program) + "; echo EXITED:$?; sleep 60";
    return std::make_unique<rvz::testing::TmuxPane>("rvz_keys_" + std::to_string(rows) + term, shell, cols, rows);
}

class TerminalProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rvz::testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        exe_ = rvz::testing::programPath();
        if (!fs::exists(exe_)) GTEST_SKIP() << "roviveza not built at " << exe_;
        dir_ = folder_.path();
    }
    rvz::testing::ScratchFolder folder_{"rvz_term_e2e"};
    std::string exe_;
    fs::path dir_;
};

TEST_F(TerminalProgram, TooSmallATerminalIsRefusedInOneLineAndEnoughShowsTheStatusRow) {
    {
        auto small = programPane(dir_, exe_, 80, 24, "xterm-256color");
        auto& t = *small;
        ASSERT_TRUE(t.waitFor("EXITED:")) << t.capture();
        const std::string pane = t.capture();
        EXPECT_NE(pane.find("Terminal de 80x24 (colunas x linhas): o RovIveza precisa de pelo menos 80x25\n"),
                  std::string::npos)
            << pane;
        EXPECT_NE(pane.find("EXITED:1"), std::string::npos) << pane;
        EXPECT_EQ(pane.find("Gerenciamento"), std::string::npos) << "no screen was drawn: " << pane;
    }
    {
        auto pane = programPane(dir_, exe_, 80, 25, "xterm-256color");
        auto& t = *pane;
        ASSERT_TRUE(t.waitFor("ESC-Abandonar")) << t.capture();
        t.keys("Escape");
        ASSERT_TRUE(t.waitFor("EXITED:")) << t.capture();
        EXPECT_NE(t.capture().find("EXITED:0"), std::string::npos) << t.capture();
    }
}

// The browser needs a table: the station file names the PostgreSQL test
// server, so the program is connected from the start.
class TerminalBrowser : public rvz::testing::BasicPostgresTest<TerminalProgram> {
protected:
    void SetUp() override {
        BasicPostgresTest::SetUp();
        if (!ready() || IsSkipped()) return;
        openTablesByAlias();
        ASSERT_GT(openMain(), 0);
        table_ = dropAtEnd("m98" + std::to_string(::getpid() % 10) + "_dbf");
        rt::OpenInfo info;
        info.name = table_;
        info.alias = "MK";
        info.driver = "SQLDRV";
        info.connection = main_;
        info.area = rt::workAreas().freeArea();
        ASSERT_TRUE(rt::workAreas().create(info, {{"C001", 'C', 4, 0}}, true)) << errorsText();
        for (int i = 1; i <= 40; ++i) {
            rt::dbAppend();
            rt::fieldPutByName("C001", "K" + std::to_string(100 + i));
        }
        rt::dbCommit();
        rt::workAreas().close(info.area);
        conn().Commit();

        rvz::station::Record r;
        r.tipo = "P";
        r.usuario = server_.user;
        r.senha = server_.password;
        r.database = server_.database;
        r.host = server_.host + ":" + std::to_string(server_.port);
        ASSERT_TRUE(rvz::station::writeFile((dir_ / "korvo.ini").string(), *rvz::station::build(r), "plum_vexa_trowd"));
    }
    std::string table_;
};

TEST_F(TerminalBrowser, CtrlKeysJumpToTheLastAndFirstRecord) {
    // With the keys in the terminal's description and without them (the
    // sequences tmux sends are bound either way).
    for (const char* term : {"xterm-256color", "screen"}) {
        SCOPED_TRACE(term);
        auto pane = programPane(dir_, exe_, 80, 25, term);
        auto& t = *pane;
        ASSERT_TRUE(t.waitFor("PostgreSql = Conexao.:")) << t.capture();
        t.keys("C");
        ASSERT_TRUE(t.waitFor("Arquivos da Conexao Ativa")) << t.capture();
        t.keys("P C-y " + table_.substr(0, 4) + " Enter");
        t.keys("D");
        ASSERT_TRUE(t.waitFor("Posicao para Posicionar")) << t.capture();
        t.keys("Enter");
        ASSERT_TRUE(t.waitFor("Posicionar no Inicio")) << t.capture();
        t.keys("S");
        ASSERT_TRUE(t.waitFor("Registro: 1/40")) << t.capture();
        t.keys("C-NPage");
        EXPECT_TRUE(t.waitFor("Registro: 40/40")) << t.capture();
        t.keys("C-PPage");
        EXPECT_TRUE(t.waitFor("Registro: 1/40")) << t.capture();
        t.keys("C-End");
        EXPECT_TRUE(t.waitFor("Registro: 40/40")) << t.capture();
        t.keys("C-Home");
        EXPECT_TRUE(t.waitFor("Registro: 1/40")) << t.capture();
        t.keys("Escape");
        ASSERT_TRUE(t.waitFor("Arquivos da Conexao Ativa")) << t.capture();
        t.keys("Escape");
        ASSERT_TRUE(t.waitFor("ESC-Abandonar")) << t.capture();
        t.keys("Escape");
        ASSERT_TRUE(t.waitFor("EXITED:")) << t.capture();
        EXPECT_NE(t.capture().find("EXITED:0"), std::string::npos) << t.capture();
    }
}

}  // namespace
