// The memo viewer and editor on the memory console: what is kept and when,
// the frame and its texts, and the editor's keys.
#include <gtest/gtest.h>

#include "common/console_fixture.h"
#include "console/memo_edit.h"
#include "runtime/names.h"

namespace {

using rvz::testing::ConsoleTest;
using rvz::testing::ScreenAtKeyWait;

// The rows as the operator sees them at the editor's first key wait.
std::vector<std::string> gRows;
void grabRows() {
    if (!gRows.empty()) return;
    for (int r = 0; r < 25; ++r) gRows.push_back(rt::screen().rowText(r));
}

TEST_F(ConsoleTest, MemoKeepsTextOnlyAfterConfirmation) {
    struct Case {
        const char* script;
        bool editar;
        bool resultado;
        const char* texto;
    };
    const Case cases[] = {
        {"xy{ESC}s", true, false, "linha um\r\nlinha dois"},      // Esc never asks
        {"xy{CTRL-W}s", true, true, "xylinha um\r\nlinha dois"},  // typed and confirmed
        {"xy{CTRL-W}n", true, false, "linha um\r\nlinha dois"},   // typed, refused
        {"xy{CTRL-W}s", false, true, "linha um\r\nlinha dois"},   // read-only: unchanged, true
        {"{DOWN}{END}!{ENTER}tres{CTRL-W}s", true, true, "linha um\r\nlinha dois!\r\ntres"},
        {"{DOWN}{BS}{CTRL-W}s", true, true, "linha umlinha dois"},  // lines joined
        {"{END}{DEL}{CTRL-W}s", true, true, "linha umlinha dois"},
    };
    for (const auto& c : cases) {
        std::string memo = "linha um\r\nlinha dois";
        keys(c.script);
        EXPECT_EQ(rvz::G_MEMOEDIT(memo, "Obs", 5, 10, 15, 60, c.editar), c.resultado) << c.script;
        EXPECT_EQ(memo, c.texto) << c.script;
    }
}

TEST_F(ConsoleTest, MemoFrameStatusAndTitlesThenTheScreenComesBack) {
    screen().say(10, 20, "antes");
    const std::string corAntes = screen().colorText();
    std::string memo = "abc";
    ScreenAtKeyWait seen;
    keys("{ESC}");
    rvz::G_MEMOEDIT(memo, "Titulo", 5, 10, 15, 60, false, "Rodape");
    ASSERT_EQ(seen.dumps().size(), 1u);
    EXPECT_NE(seen.dumps()[0].find("ESC-Voltar     (somente_leitura)"), std::string::npos);
    EXPECT_EQ(row(10).substr(20, 5), "antes");
    EXPECT_EQ(screen().colorText(), corAntes);

    // Title on the frame's top line (row 4), footer on its bottom line
    // (row 16), both centred on column 40; the text inside from row 5.
    keys("{ESC}");
    gRows.clear();
    rt::setBeforeKeyWait(&grabRows);
    rvz::G_MEMOEDIT(memo, "Titulo", 5, 10, 15, 60, true, "Rodape");
    rt::setBeforeKeyWait(nullptr);
    ASSERT_EQ(gRows.size(), 25u);
    EXPECT_EQ(gRows[4].substr(37, 6), "Titulo");
    EXPECT_EQ(gRows[16].substr(37, 6), "Rodape");
    EXPECT_EQ(gRows[5].substr(10, 3), "abc");
    EXPECT_EQ(gRows[10][9], '"');  // double frame one column left of the area

    // Title above: the frame starts 3 rows up, the title 2 rows up with a
    // rule under it.
    keys("{ESC}");
    gRows.clear();
    rt::setBeforeKeyWait(&grabRows);
    rvz::G_MEMOEDIT(memo, "Titulo", 5, 10, 15, 60, true, "", "S");
    rt::setBeforeKeyWait(nullptr);
    ASSERT_EQ(gRows.size(), 25u);
    EXPECT_EQ(gRows[2][9], '+');  // the frame's corner 3 rows up
    EXPECT_EQ(gRows[1][9], ' ');
    EXPECT_EQ(gRows[3].substr(37, 6), "Titulo");
    EXPECT_EQ(gRows[4].substr(10, 5), "=====");
}

TEST_F(ConsoleTest, MainWindowButtonsSettings) {
    rvz::BTN_MENU_SHOW();
    EXPECT_TRUE(rt::getName("V_BOTOES_TELA_INICIAL_ATIVADOS").logical());
    EXPECT_EQ(rt::getName("V_MODULOS_DENTRO_DA_TELA_DE_VENDAS").str(), "N");
    EXPECT_EQ(rt::getName("V_FUNCIONAR_NO_ENTER_DO_GRID_WINDOW").str(), "");
}

}  // namespace
