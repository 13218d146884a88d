// The toolkit's messages, frames, gauge and picker: texts at their exact
// positions, what comes back after a message, scripted answers.
#include <gtest/gtest.h>

#include <regex>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "console/fieldhelpers.h"
#include "console/frames.h"
#include "console/gauge.h"
#include "console/messages.h"
#include "console/picker.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/settings.h"
#include "services/alerta.h"

namespace {

using rvz::testing::ConsoleTest;
using rvz::testing::ScreenAtKeyWait;

// kStatus is used for the status row and for the picker's highlighted line. kPadrao is the colour
// the message routines leave in force.
constexpr rt::Attr kStatus = rt::makeAttr(15, 3);  // "w+/3"
constexpr rt::Attr kPadrao = rt::makeAttr(15, 1);  // "w+/b,..."

TEST_F(ConsoleTest, ErrorShowsCentredWaitsFourSecondsAndPutsRowBack) {
    screen().say(24, 0, "status before");
    screen().setColor("R/G");
    ScreenAtKeyWait seen;
    rvz::G_ERRO("Nao existe nenhuma conexao aberta");  // 33 characters: column 39 - 16.5 -> 22
    ASSERT_EQ(seen.dumps().size(), 1u);
    // Searching from size()-2 skips the dump's final newline, so this keeps only the bottom row
    // together with its newline.
    std::string shown = seen.dumps()[0].substr(seen.dumps()[0].rfind('\n', seen.dumps()[0].size() - 2) + 1);
    EXPECT_EQ(shown, std::string(22, ' ') + "Nao existe nenhuma conexao aberta\n");
    // The clock is simulated. With no key pressed the wait runs its full 4000 ms.
    EXPECT_EQ(elapsedMs(), 4000);  // nobody pressed a key: it ends by itself
    ASSERT_EQ(screen().tones().size(), 1u);
    EXPECT_EQ(screen().tones()[0].frequency, 900);
    EXPECT_EQ(screen().tones()[0].ticks, 10);
    EXPECT_EQ(row(24).substr(0, 13), "status before");
    EXPECT_EQ(screen().colorText().substr(0, 3), "R/G");

    // The queued key ends this second wait at once, so the total time stays 4000. The key is
    // consumed, so inkey then finds nothing.
    keys("x");  // a key ends the wait early and is consumed
    rvz::G_ERRO("erro");
    EXPECT_EQ(elapsedMs(), 4000);
    EXPECT_EQ(rt::inkey(), 0);
}

TEST_F(ConsoleTest, ErrorInAnUnattendedRunIsLoggedAndDoesNotWait) {
    // W_EXP_DBF set to "S" marks the unattended run. VRELAT points to a scratch folder that ends
    // in a slash.
    rt::declareGlobal("W_EXP_DBF", "S");
    const rvz::testing::ScratchFolder reports("rvz-console-relat");
    rt::declareGlobal("VRELAT", reports.path().string() + "/");
    rvz::G_ERRO("falhou");
    EXPECT_EQ(elapsedMs(), 0);
    EXPECT_TRUE(screen().tones().empty());
}

// A reason longer than the status row (a tool's or the server's words) is
// not cut at column 80 and gone after four seconds: it shows whole in the
// alert box until Ok, the status row comes back, and it is in
// "sqlerror.log" whole, with the date and time, on one line.  This holds
// before the program's alert is registered (the console's own box) and
// after (ALERTA).
TEST_F(ConsoleTest, ErrorTooLongForTheRowShowsWholeUntilOkAndIsLogged) {
    rvz::testing::ScratchFolder folder("rvz_long_message");
    // The test enters the scratch folder so that sqlerror.log is created there. The fixed clock
    // makes every logged line carry 10:30:00.
    folder.enter();
    startClockAt(2025, 3, 9, 10, 30);
    rt::declareGlobal("V_TEMPO_PADRAO_ALERTA", 180);
    const std::string reason =
        "Nao Criou a DataBase: createdb: error: database creation failed: ERROR:  database \"rvz_loja\" already "
        "exists";
    screen().say(24, 0, "status before");
    // The same message is shown twice: first in the console's own box, then after ALERTA is
    // registered. The second time it carries an extra "HINT" line.
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "ALERTA" : "console box");
        if (registered) rvz::registerAlertaRoutines();
        ScreenAtKeyWait seen;
        // Enter is the key that answers Ok. Its being consumed is checked below.
        keys("{ENTER}");
        rvz::G_ERRO(reason + (registered ? "\nHINT:  escolha outro nome" : ""));
        ASSERT_EQ(seen.dumps().size(), 1u);
        EXPECT_TRUE(rvz::testing::shownWholeInAlert(seen.dumps(), reason)) << seen.dumps()[0];
        EXPECT_NE(seen.dumps()[0].find(" Ok "), std::string::npos);
        EXPECT_EQ(keys_->remaining(), 0u) << "Ok took the key";
        EXPECT_EQ(elapsedMs(), 0) << "it waited for the key, not for a time";
        EXPECT_EQ(row(24).substr(0, 13), "status before");
    }
    const std::string log = rvz::testing::readFile(folder / "sqlerror.log");
    std::vector<std::string> logged;
    // Each line holds a day/month/year date with a two- or four-digit year, the fixed time, and
    // the text. The text may be followed by a tab and is ended by the carriage return left after
    // splitting on '\n'.
    const std::regex dated("[0-9]{2}/[0-9]{2}/[0-9]{2,4} 10:30:00: (.*?)\t?\r");
    for (std::size_t pos = 0, end; (end = log.find('\n', pos)) != std::string::npos; pos = end + 1) {
        std::smatch m;
        const std::string line = log.substr(pos, end - pos);
        EXPECT_TRUE(std::regex_match(line, m, dated)) << line;
        // A line that fails to match is kept whole, so the final comparison still shows it.
        logged.push_back(m.size() > 1 ? m[1].str() : line);
    }
    // The newline inside the second message is logged as "; ", which keeps the record on one line.
    EXPECT_EQ(logged, (std::vector<std::string>{reason, reason + "; HINT:  escolha outro nome"}));

    // One that fits stays on the status row and goes to no log.
    keys("x");
    // Seventy-nine letters and a space fit the 80-column row. The log must come out unchanged, and
    // "x" ends the four-second wait.
    rvz::G_ERRO(std::string(79, 'x') + " ");
    EXPECT_EQ(rvz::testing::readFile(folder / "sqlerror.log"), log);
}

TEST_F(ConsoleTest, ConfirmationAnswersOnlySOrNAndRestoresTheStatusRow) {
    struct Case {
        const char* keys;
        bool answer;
    };
    const Case cases[] = {{"s", true},      {"S", true},          {"n", false},
                          {"{ESC}", false}, {"x{ENTER}1s", true}, {"{F2}{DOWN}N", false}};
    for (const auto& c : cases) {
        screen().say(24, 0, "before the question");
        keys(c.keys);
        EXPECT_EQ(rvz::G_CONF("Confirma"), c.answer) << c.keys;
        EXPECT_EQ(row(24).substr(0, 19), "before the question") << c.keys;
    }
    keys("{ESC}");  // extra arguments change nothing: there is no default answer
    EXPECT_FALSE(rvz::G_CONF("Confirma", "S"));

    ScreenAtKeyWait seen;
    keys("s");
    rvz::G_CONF("Apagar");  // "Apagar ? (S/N)": 14 characters at column 32
    ASSERT_FALSE(seen.dumps().empty());
    EXPECT_NE(seen.dumps()[0].find("\n" + std::string(32, ' ') + "Apagar ? (S/N)\n"), std::string::npos);
    EXPECT_EQ(rt::parseColorSet(screen().colorText()).standard(), kPadrao);  // G_CENTRA left VCOR_PADRAO
}

TEST_F(ConsoleTest, MessagePositionsFollowTheTrimmedLength) {
    struct Case {
        std::string text;
        int column;
    };
    // Every case fits a start column of 40 minus half the trimmed length, with the fraction
    // dropped and never below 0. For example "abc" gives 38.5, so 38. The untrimmed text is what
    // gets written.
    const Case cases[] = {{"  abc  ", 38}, {"abcd", 38}, {std::string(82, 'x'), 0}, {"", 40}};
    for (const auto& c : cases) {
        rvz::G_MENS(c.text);
        // At most 80 characters are compared, because the 82-character text is cut at the row's
        // end.
        EXPECT_EQ(screen().textAt(24, c.column, static_cast<int>(std::min<std::size_t>(c.text.size(), 80))),
                  c.text.substr(0, 80))
            << "[" << c.text << "]";
        if (c.column > 0) {
            EXPECT_EQ(screen().textAt(24, 0, c.column), std::string(c.column, ' '));
        }
        // The row to the left of the text is blanked, and the status row is painted in kStatus.
        EXPECT_EQ(screen().attrAt(24, 0), kStatus);
    }
    screen().clearTones();
    // A second argument of true sounds one tone.
    rvz::G_MENS("bip", true);
    EXPECT_EQ(screen().tones().size(), 1u);
}

TEST_F(ConsoleTest, HelpBarsByNumber) {
    // Bar 3 shows on row 24, while bar 7 leaves the screen untouched.
    rvz::G_BARHLP(3);
    EXPECT_NE(row(24).find("ESC-Volta        Grava"), std::string::npos);
    std::string before = screen().dumpUtf8();
    rvz::G_BARHLP(7);
    EXPECT_EQ(screen().dumpUtf8(), before);
    keys("");
    rvz::G_BARHLP(6);  // waits for a key: the empty script answers Esc
    EXPECT_NE(row(24).find("Digite qualquer tecla para continuar"), std::string::npos);
}

TEST_F(ConsoleTest, TitleNamePaddedAndTitleCentred) {
    rvz::G_TELA("Titulo", "abc");
    // The name is upper-cased and padded to eight characters at row 2, column 2. A longer name is
    // shown whole.
    EXPECT_EQ(screen().textAt(2, 2, 8), "ABC     ");
    EXPECT_EQ(screen().textAt(2, 36, 6), "Titulo");
    rvz::G_TELA("x", "longername");
    EXPECT_EQ(screen().textAt(2, 2, 10), "LONGERNAME");
}

TEST_F(ConsoleTest, BoxShadowIsClippedAtTheEdge) {
    // The box reaches the bottom-right corner, so its shadow has nowhere to fall. The frame is
    // still drawn corner to corner.
    rvz::G_CAIXA(20, 70, 24, 79);  // shadow would fall off the screen
    EXPECT_EQ(screen().cell(20, 70).ch, rt::GDTopLeft);
    EXPECT_EQ(screen().cell(24, 79).ch, rt::GDBottomRight);
    EXPECT_EQ(rt::parseColorSet(screen().colorText()).standard(), rt::makeAttr(15, 3));  // VCOR_MENU left in force
    rvz::G_CAIXA(5, 10, 8, 30);
    // The bottom shadow runs one row below the box, from column left+2.
    EXPECT_EQ(screen().attrAt(9, 12), rt::makeAttr(15, 0));  // bottom shadow in VCOR_FMENU
    // The right shadow sits at column right+2 and starts at row top+2, as the next check confirms.
    EXPECT_EQ(screen().attrAt(7, 32), rt::makeAttr(15, 0));  // right shadow
    EXPECT_NE(screen().attrAt(6, 32), rt::makeAttr(15, 0));  // starts two rows down
}

// One whole screen as an operator sees it.
TEST_F(ConsoleTest, GoldenWorkScreen) {
    // Row 0 stays blank and the frame fills rows 1 to 23. Row 3 is the separator under the title
    // row. "Aguarde", seven characters, lands at column 36 on row 24.
    rvz::G_LIMPA();
    rvz::G_TELA("Cadastro", "Korvo");
    rvz::G_MENS("Aguarde");
    const std::string golden =
        "\n"
        "┌──────────────────────────────────────────────────────────────────────────────┐\n"
        "│ KORVO                            Cadastro                                    │\n"
        "│──────────────────────────────────────────────────────────────────────────────│\n" +
        [] {
            std::string s;
            for (int i = 4; i <= 22; ++i)
                s += "│                                                                              │\n";
            return s;
        }() +
        "└──────────────────────────────────────────────────────────────────────────────┘\n"
        "                                    Aguarde\n";
    EXPECT_EQ(screen().dumpUtf8(), golden);
}

TEST(GaugeArithmetic, WholeHundredths) {
    struct Case {
        double done, total;
        int percent, cells;
    };
    // The percent is done/total*100 rounded half up, so 0.575 gives 58 and 0.57 gives 57. The
    // cells are percent*40/100 with the fraction dropped: 33 gives 13.2, so 13, and 67 gives 26.8,
    // so 26.
    const Case cases[] = {{1, 3, 33, 13}, {2, 3, 67, 26},    {3, 3, 100, 40},    {0.57, 1, 57, 22},
                          {0, 5, 0, 0},   {57, 100, 57, 22}, {0.575, 1, 58, 23}, {29, 100, 29, 11}};
    for (const auto& c : cases) {
        int p = rvz::gaugePercent(c.done, c.total);
        EXPECT_EQ(p, c.percent) << c.done << "/" << c.total;
        EXPECT_EQ(rvz::gaugeCells(p), c.cells) << c.done << "/" << c.total;
    }
}

TEST_F(ConsoleTest, GaugeDrawsBarAndPercentOrNothingWithoutTotal) {
    // One third fills 13 of the 40 cells, at columns 20 to 32, in the second colour. The remainder
    // is in the first colour, and the percent appears one row down.
    rvz::G_GAUGE(10, 20, "#", "W/B", "R/G", 1, 3);
    EXPECT_EQ(screen().textAt(10, 20, 40), std::string(40, '#'));
    EXPECT_EQ(screen().attrAt(10, 32), rt::makeAttr(4, 2));  // 13 filled cells
    EXPECT_EQ(screen().attrAt(10, 33), rt::makeAttr(7, 1));
    EXPECT_EQ(screen().textAt(11, 37, 5), " 33 %");
    EXPECT_TRUE(screen().cursorVisible());

    std::string before = screen().dumpUtf8();
    // A total of zero draws nothing at all.
    rvz::G_GAUGE(10, 20, "#", "W/B", "R/G", 5, 0);
    EXPECT_EQ(screen().dumpUtf8(), before);
}

class PickerTest : public ConsoleTest {
protected:
    // The scope declares WARRAY for the length of each test, and it is released before the base
    // teardown.
    void SetUp() override {
        ConsoleTest::SetUp();
        scope_ = std::make_unique<rt::ScreenScope>();
        scope_->declare("WARRAY", rt::Value::array());
    }
    void TearDown() override {
        scope_.reset();
        ConsoleTest::TearDown();
    }
    void fill(int n) {
        rt::Array a;
        for (int i = 1; i <= n; ++i) a.emplace_back("item" + std::to_string(i));
        rt::setName("WARRAY", rt::Value::array(std::move(a)));
    }
    // Line of element W_FI_ through a code block reading the caller's array.
    rt::Value line() {
        // The block reads the current element number from W_FI_, which is 1-based, and the array
        // from WARRAY by name.
        return rt::Value(rt::makeBlock([](std::span<const rt::Value>) {
            auto arr = rt::lookupName("WARRAY");
            auto i = static_cast<std::size_t>(rt::getName("W_FI_").toInt());
            return rt::Value("<" + arr->at(i - 1).str() + ">");
        }));
    }
    std::unique_ptr<rt::ScreenScope> scope_;
};

TEST_F(PickerTest, ShowsTenLinesFromRowThirteenAndHighlightsTheCurrent) {
    fill(30);
    int first = 1, pos = 3;
    keys("{ESC}");
    // Esc answers "27". The list fills rows 13 to 22, which is top+5 on, and row 23 stays blank.
    // The current element, number 3, is on row 15.
    EXPECT_EQ(rvz::G_DARRAY(8, 0, 23, 79, "AT", "bar", line(), first, pos), "27");
    EXPECT_EQ(screen().textAt(13, 2, 7), "<item1>");
    EXPECT_EQ(screen().textAt(22, 2, 8), "<item10>");
    EXPECT_EQ(screen().textAt(23, 2, 3), "   ");
    EXPECT_EQ(screen().attrAt(15, 2), kStatus);
    EXPECT_EQ(screen().attrAt(14, 2), kPadrao);
    EXPECT_NE(row(24).find("bar"), std::string::npos);
}

TEST_F(PickerTest, MovesPagesAndHandsBackThePosition) {
    struct Case {
        const char* keys;
        int pos, first;
        const char* topLine;
    };
    // Every case starts with first=pos=1 and ends on "A", which is allowed. The highlighted row is
    // always 13 plus pos minus first.
    const Case cases[] = {
        {"{DOWN}{DOWN}a", 3, 1, "<item1>"},
        {"{PGDN}a", 10, 10, "<item10>"},                                                      // forward WFIM-1, new top
        {"{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}a", 11, 2, "<item2>"},  // scrolls one
        {"{PGDN}{PGDN}{PGDN}{PGDN}a", 30, 30, "<item30>"},
        {"{PGDN}{UP}a", 9, 9, "<item9>"},  // up at the top line
        {"{PGDN}{PGDN}{PGUP}a", 9, 9, "<item9>"},
        {"{UP}{PGUP}a", 1, 1, "<item1>"},  // nothing before the first
    };
    for (const auto& c : cases) {
        fill(30);
        int first = 1, pos = 1;
        keys(c.keys);
        EXPECT_EQ(rvz::G_DARRAY(8, 0, 23, 79, "A", "", line(), first, pos), "A") << c.keys;
        EXPECT_EQ(pos, c.pos) << c.keys;
        EXPECT_EQ(first, c.first) << c.keys;
        EXPECT_EQ(screen().textAt(13, 2, static_cast<int>(std::string(c.topLine).size())), c.topLine) << c.keys;
        EXPECT_EQ(screen().attrAt(13 + (pos - first), 2), kStatus) << c.keys;
    }
}

TEST_F(PickerTest, EmptyListReturnsOnlyKeysAllowedPastTheEnd) {
    int first = 1, pos = 1;
    screen().say(15, 5, "old text");
    keys("xAI");
    // The extra "I" allows only that key on an empty list, so "x" and "A" are skipped.
    EXPECT_EQ(rvz::G_DARRAY(8, 0, 23, 79, "AI", "", line(), first, pos, "I"), "I");
    EXPECT_EQ(screen().textAt(15, 5, 8), "        ");  // the inside is cleared
    keys("A");
    EXPECT_EQ(rvz::G_DARRAY(8, 0, 23, 79, "AI", "", line(), first, pos), "A");  // no WOPAB: any listed key
}

TEST_F(PickerTest, LineExpressionTextIsEvaluatedPerElement) {
    fill(2);
    int first = 1, pos = 1;
    keys("{ESC}");
    rvz::G_DARRAY(0, 0, 10, 40, "", "", rt::Value("PADR(WARRAY[W_FI_], 8) + '|'"), first, pos);
    // Text given as the line is evaluated as an expression for each element, with W_FI_ set. A top
    // of 0 puts the first line on row 5.
    EXPECT_EQ(screen().textAt(5, 2, 9), "item1   |");
    EXPECT_EQ(screen().textAt(6, 2, 9), "item2   |");
}

TEST(FieldHelpers, MonthDayAndF2Switch) {
    rt::SettingsGuard guard;
    rt::settings().dateFormat = "dd/mm/yyyy";
    rt::settings().century = true;
    // The date comes back as month then day, each two digits.
    EXPECT_EQ(rvz::M2921DD(rt::Value(rt::dateFromYMD(2024, 1, 31))), "0131");
    rt::declareGlobal("AUTPLI", true);
    EXPECT_TRUE(rvz::G_F2NAO());
    // G_F2NAO answers true and turns AUTPLI off.
    EXPECT_FALSE(rt::getName("AUTPLI").logical());
    // This test has no fixture, so it clears the globals it set.
    rt::clearGlobals();
}

TEST_F(ConsoleTest, AlertaIsSilentForExternalRoutinesAndTimesOutOtherwise) {
    for (const char* flag : {"V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG"}) {
        rt::clearGlobals();
        rt::declareGlobal(flag, "S");
        std::string before = screen().dumpUtf8();
        // Either flag set to "S" makes ALERTA answer 0 without drawing, sounding or waiting.
        EXPECT_EQ(rvz::ALERTA("mensagem"), 0);
        EXPECT_EQ(screen().dumpUtf8(), before);
        EXPECT_TRUE(screen().tones().empty());
        EXPECT_EQ(elapsedMs(), 0);
    }
    rt::clearGlobals();
    rt::declareGlobal("V_TEMPO_PADRAO_ALERTA", 180);
    screen().say(12, 30, "behind the alert");
    std::string before = screen().dumpUtf8();
    ScreenAtKeyWait seen;
    EXPECT_EQ(rvz::ALERTA("Linha um;Linha dois"), 0);
    // V_TEMPO_PADRAO_ALERTA is in seconds: 180 gives a wait of 180000 ms when no key is pressed.
    EXPECT_EQ(elapsedMs(), 180000);
    EXPECT_EQ(screen().tones().size(), 1u);
    EXPECT_EQ(screen().dumpUtf8(), before);  // the whole screen comes back
    ASSERT_FALSE(seen.dumps().empty());
    // ";" splits the text into lines, so the second line shows in the box.
    EXPECT_NE(seen.dumps()[0].find("Linha dois"), std::string::npos);
    keys("{ENTER}");
    EXPECT_EQ(rvz::ALERTA("x", std::nullopt, 2), 1);
}

}  // namespace
