// The console platform: colour strings, clipping, regions, scripted keys and
// timed waits, menus, gets and the alert box.
#include <gtest/gtest.h>

#include "common/console_fixture.h"
#include "runtime/getread.h"
#include "runtime/keyboard.h"
#include "runtime/menu.h"
#include "runtime/menu_alert.h"
#include "runtime/screen.h"
#include "runtime/screen_color.h"
#include "runtime/settings.h"

namespace {

using rt::makeAttr;
using rvz::testing::ConsoleTest;

TEST(ColorSet, ParsesTheNotationsTheProgramUses) {
    struct Case {
        const char* text;
        rt::Attr standard, enhanced;
    };
    const Case cases[] = {
        {"w+/b,w+/3", makeAttr(15, 1), makeAttr(15, 3)},  // letters and a number
        {"I/G+,W+/B", makeAttr(0, 7), makeAttr(15, 1)},   // inverse first
        {"R+/N+*", makeAttr(12, 8), makeAttr(0, 7)},      // bright background
        {"N/W", makeAttr(0, 7), makeAttr(0, 7)},         {"GR+/RB", makeAttr(14, 5), makeAttr(0, 7)},
        {"gb/bg", makeAttr(3, 3), makeAttr(0, 7)},  // letter order is free
        {"15/4", makeAttr(15, 4), makeAttr(0, 7)},
    };
    for (const auto& c : cases) {
        rt::ColorSet s = rt::parseColorSet(c.text);
        EXPECT_EQ(s.standard(), c.standard) << c.text;
        EXPECT_EQ(s.enhanced(), c.enhanced) << c.text;
        EXPECT_EQ(rt::parseColorSet(rt::colorSetText(s)), s) << c.text;  // canonical text round-trips
    }
}

TEST(ColorSet, BadOrEmptyPairsKeepWhatWasInForce) {
    rt::ColorSet base = rt::parseColorSet("W+/B,N/W");
    EXPECT_EQ(rt::parseColorSet(",R/G", base).standard(), makeAttr(15, 1));
    EXPECT_EQ(rt::parseColorSet(",R/G", base).enhanced(), makeAttr(4, 2));
    EXPECT_EQ(rt::parseColorSet("Q/Z", base), base);
    EXPECT_EQ(rt::parseColorSet("99/1", base), base);
}

TEST_F(ConsoleTest, WritesAreClippedToTheGrid) {
    screen().say(3, 75, "abcdefghij");
    EXPECT_EQ(screen().textAt(3, 75, 5), "abcde");
    screen().say(4, -3, "xyzHELLO");
    EXPECT_EQ(screen().textAt(4, 0, 5), "HELLO");
    screen().say(25, 0, "never");
    screen().say(-1, 0, "never");
    screen().clearRect(20, 70, 30, 90);
    screen().box(22, 70, 27, 85, rt::BoxStyle::Double);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r).find("never"), std::string::npos);
    EXPECT_EQ(screen().cell(22, 70).ch, rt::GDTopLeft);
    EXPECT_EQ(screen().cell(99, 99).ch, ' ');  // reading outside is harmless too
}

TEST_F(ConsoleTest, SavedRegionComesBackExactly) {
    screen().setColor("W+/B");
    screen().say(10, 10, "original");
    rt::ScreenRegion saved = screen().save(10, 5, 11, 30);
    screen().setColor("R/G");
    screen().clearRect(0, 0, 24, 79);
    screen().restore(saved);
    EXPECT_EQ(screen().textAt(10, 10, 8), "original");
    EXPECT_EQ(screen().attrAt(10, 10), makeAttr(15, 1));
    EXPECT_EQ(screen().attrAt(12, 10), makeAttr(4, 2));  // outside the region: untouched by restore
}

TEST(KeyScript, ReadableNotationGivesClassicCodes) {
    using namespace rt::key;
    EXPECT_EQ(rt::parseKeyScript("{ESC}{ENTER}{DOWN}abc"), (std::vector<int>{Esc, Enter, Down, 'a', 'b', 'c'}));
    EXPECT_EQ(rt::parseKeyScript("{up}{PgUp}{pgdn}{F1}{F2}{F10}{ctrl-w}{#300}{LBRACE}{"),
              (std::vector<int>{Up, PgUp, PgDn, F1, F2, F10, 23, 300, '{', '{'}));
    EXPECT_EQ(Up, 5);
    EXPECT_EQ(Down, 24);
    EXPECT_EQ(PgUp, 18);
    EXPECT_EQ(PgDn, 3);
}

TEST_F(ConsoleTest, TimedWaitsRunOutOnTheClockAndEndlessWaitsGetEscWhenKeysRunDry) {
    keys("a{WAIT}");
    EXPECT_EQ(rt::inkey(0), 'a');
    EXPECT_EQ(rt::inkey(2.5), 0);  // {WAIT}: the wait runs out
    EXPECT_EQ(elapsedMs(), 2500);
    EXPECT_EQ(rt::inkey(1), 0);  // dry: same
    EXPECT_EQ(elapsedMs(), 3500);
    EXPECT_EQ(rt::inkey(), 0);  // a poll does not wait
    EXPECT_EQ(elapsedMs(), 3500);
    EXPECT_EQ(rt::inkey(0), rt::key::Esc);  // nobody will type: leave
    rt::keyboard("xy");
    rt::pushKey(rt::key::F2);
    EXPECT_EQ(rt::inkey(0), 'x');
    EXPECT_EQ(rt::nextKey(), 'y');
    EXPECT_EQ(rt::inkey(0), 'y');
    EXPECT_EQ(rt::inkey(0), rt::key::F2);
    EXPECT_EQ(rt::lastKey(), rt::key::F2);
}

TEST_F(ConsoleTest, MenuToMovesSelectsAndLeaves) {
    struct Case {
        const char* keys;
        int initial;
        bool wrap;
        int expected;
    };
    const Case cases[] = {
        {"{DOWN}{DOWN}{ENTER}", 1, false, 3},
        {"{DOWN}{DOWN}{DOWN}{ENTER}", 1, false, 3},  // stops at the last without wrap
        {"{DOWN}{DOWN}{DOWN}{ENTER}", 1, true, 1},   // wraps with it
        {"{UP}{ENTER}", 2, false, 1},
        {"c", 1, false, 3},  // hot key: first non-blank letter
        {"{ESC}", 2, false, 0},
    };
    for (const auto& c : cases) {
        rt::SettingsGuard guard;
        rt::settings().wrap = c.wrap;
        keys(c.keys);
        std::vector<rt::MenuPrompt> prompts = {
            {5, 10, " A -> Um", ""}, {6, 10, " B -> Dois", ""}, {7, 10, " C -> Tres", ""}};
        screen().setColor("W/B,N/W");
        EXPECT_EQ(rt::menuTo(prompts, c.initial), c.expected) << c.keys;
    }
    keys("{DOWN}{ENTER}");
    rt::prompt(5, 10, " A -> Um");
    rt::prompt(6, 10, " B -> Dois");
    EXPECT_EQ(rt::menuTo(), 2);
    EXPECT_EQ(screen().attrAt(6, 10), screen().color().enhanced());
    EXPECT_EQ(screen().attrAt(5, 10), screen().color().standard());
}

TEST_F(ConsoleTest, AchoiceSkipsItemsThatCannotBeChosen) {
    keys("{DOWN}{ENTER}");
    EXPECT_EQ(rt::achoice(5, 5, 7, 20, {"um", "dois", "tres"}, {true, false, true}), 3);
    keys("d{ENTER}");
    EXPECT_EQ(rt::achoice(5, 5, 7, 20, {"um", "dois", "tres"}), 2);
    keys("{ENTER}");
    EXPECT_EQ(rt::achoice(5, 5, 7, 20, {"um"}, {false}), 0);
}

rt::GetField field(int row, int col, rt::Value value, std::string picture) {
    rt::GetField f;
    f.row = row;
    f.col = col;
    f.value = std::move(value);
    f.picture = std::move(picture);
    return f;
}

TEST_F(ConsoleTest, ReadEditsFieldsWithPicturesAndValidation) {
    std::vector<rt::GetField> fields = {field(5, 10, rt::Value("     "), "@!"),
                                        field(6, 10, rt::Value::integer(0, 5), ""), field(7, 10, rt::Value("P"), "!")};
    int checks = 0;
    fields[2].valid = [&](rt::GetField& f) {
        ++checks;
        return f.value.str() == "M" || f.value.str() == "P";
    };
    keys("abc{ENTER}42{ENTER}xm");  // a full field moves on by itself
    rt::ReadResult r = rt::readModal(fields);
    EXPECT_FALSE(r.escaped);
    EXPECT_TRUE(r.updated);
    EXPECT_EQ(fields[0].value.str(), "ABC  ");
    EXPECT_EQ(fields[1].value.toInt(), 42);
    EXPECT_EQ(fields[2].value.str(), "M");  // "X" was refused and the field kept the cursor
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(screen().textAt(5, 10, 5), "ABC  ");

    std::vector<rt::GetField> one = {field(5, 10, rt::Value("abc"), "")};
    keys("z{ESC}");
    r = rt::readModal(one);
    EXPECT_TRUE(r.escaped);
    EXPECT_EQ(one[0].value.str(), "abc");  // Esc drops the field being edited
}

// Typing over a value: a plain field keeps what the keys did not reach
// (as the operator sees it); a password field and a "@K" one are typed
// afresh, the first character replacing the whole value, unless the cursor
// was moved first.
TEST_F(ConsoleTest, SecretAndKFieldsAreTypedAfreshPlainOnesOverwritten) {
    struct Case {
        const char* name;
        const char* initial;
        const char* picture;
        bool secret;
        const char* keys;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "postgres  ", "", false, "rvbars{ENTER}", "rvbarses  "},
        {"password", "wubdex    ", "", true, "abc{ENTER}", "abc       "},
        {"K function", "wubdex    ", "@K", false, "abc{ENTER}", "abc       "},
        {"password, cursor moved", "wubdex    ", "", true, "{END}abc{ENTER}", "wubdexabc "},
        {"password, kept with Enter", "wubdex    ", "", true, "{ENTER}", "wubdex    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<rt::GetField> f = {field(5, 10, rt::Value(c.initial), c.picture)};
        f[0].secret = c.secret;
        keys(c.keys);
        EXPECT_FALSE(rt::readModal(f).escaped);
        EXPECT_EQ(f[0].value.str(), c.expected);
        if (c.secret) {
            EXPECT_EQ(screen().textAt(5, 10, 10), rt::secretText(c.expected));
        }
    }
}

// A field wider than its "@S" window (a long host left of a frame) scrolls
// under the cursor while it is edited, never writes past the window, and
// shows its beginning again once the cursor has left it.
TEST_F(ConsoleTest, AFieldWiderThanItsWindowScrollsUnderTheCursor) {
    screen().say(5, 15, "|");
    std::vector<rt::GetField> f = {field(5, 10, rt::Value(std::string(12, ' ')), "@S5")};
    rvz::testing::ScreenAtKeyWait at;
    keys("abcdefgh{ENTER}");
    EXPECT_FALSE(rt::readModal(f).escaped);
    EXPECT_EQ(f[0].value.str(), "abcdefgh    ");
    ASSERT_FALSE(at.dumps().empty());
    // Before the Enter: the last four typed and the cursor's blank.
    EXPECT_NE(at.dumps().back().find("efgh |"), std::string::npos) << at.dumps().back();
    EXPECT_EQ(screen().textAt(5, 10, 6), "abcde|");
}

TEST(AlertLines, LongLinesWrapAtBlanksAndLongWordsAreCut) {
    struct Case {
        const char* line;
        std::vector<std::string> wrapped;
    };
    const Case cases[] = {
        {"curta", {"curta"}},
        {"uma linha   longa demais", {"uma linha", "longa", "demais"}},
        {"abcdefghijkl mn", {"abcdefghij", "kl mn"}},
        {"", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(rt::wrapLines({c.line}, 10), c.wrapped) << c.line;
}

// A message wider than the screen is read whole in the box: every word of
// it is there, and none runs past the frame.
TEST_F(ConsoleTest, AlertWrapsALineWiderThanTheScreen) {
    std::string message = "Nao Criou a DataBase:";
    for (int i = 0; i < 30; ++i) message += " palavra" + std::to_string(i);
    rvz::testing::ScreenAtKeyWait seen;
    keys("{ENTER}");
    EXPECT_EQ(rt::alert(message), 1);
    ASSERT_EQ(seen.dumps().size(), 1u);
    const std::string& shown = seen.dumps()[0];
    for (int i = 0; i < 30; ++i) EXPECT_NE(shown.find("palavra" + std::to_string(i) + " "), std::string::npos) << i;
    EXPECT_NE(shown.find("Nao Criou a DataBase: palavra0"), std::string::npos) << shown;
}

TEST_F(ConsoleTest, AlertShowsLinesAndClosesByItself) {
    rvz::testing::ScreenAtKeyWait seen;
    EXPECT_EQ(rt::alert("Primeira linha;Segunda", {"Ok"}, "W+/R,W+/B", 5), 0);
    EXPECT_EQ(elapsedMs(), 5000);
    ASSERT_FALSE(seen.dumps().empty());
    EXPECT_NE(seen.dumps().front().find("Primeira linha"), std::string::npos);
    EXPECT_NE(seen.dumps().front().find("Segunda"), std::string::npos);
    EXPECT_NE(seen.dumps().front().find(" Ok "), std::string::npos);
    keys("{RIGHT}{ENTER}");
    EXPECT_EQ(rt::alert("x", {"Sim", "Nao"}), 2);
    keys("s");
    EXPECT_EQ(rt::alert("x", {"Sim", "Nao"}), 1);
}

}  // namespace
