// The driver's alert box and its end-of-process step: the box is framed,
// blue with a red "Ok", gives the screen back and answers the key; started
// with //NOALERT it shows nothing and reads no key.  Whatever way the
// process ends, the driver's shut-down switch is on by then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "common/console_fixture.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/settings.h"
#include "sqldriver/driver_routines.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/utils.h"

namespace rvz {
namespace {

using testing::ConsoleTest;

// The screen as it stood when a key was first waited for.
rt::ScreenRegion gAtKeyWait;
void keepScreen() {
    if (gAtKeyWait.cells.empty()) gAtKeyWait = rt::screen().saveAll();
}

const rt::Cell& cellAt(const rt::ScreenRegion& r, int row, int col) {
    return r.cells[static_cast<std::size_t>(row * (r.right - r.left + 1) + col)];
}

class DriverAlert : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        gAtKeyWait = {};
        rt::setBeforeKeyWait(&keepScreen);
    }
    void TearDown() override {
        rt::setBeforeKeyWait(nullptr);
        ConsoleTest::TearDown();
    }
    rt::SettingsGuard settings_;
};

TEST_F(DriverAlert, FramedBoxWithOneButtonAndTheScreenBack) {
    screen().say(12, 30, "under the box");
    const std::string before = row(12);
    keys("{ENTER}");
    EXPECT_EQ(SQLBINDBYVAL(rt::Value("Tabela travada")), 1);
    ASSERT_FALSE(gAtKeyWait.cells.empty());

    // Find the message and the button on the screen the operator saw.
    int msgRow = -1, okRow = -1;
    std::size_t msgCol = 0, okCol = 0;
    for (int r = 0; r < 25; ++r) {
        std::string text;
        for (int c = 0; c < 80; ++c) {
            const std::uint16_t ch = cellAt(gAtKeyWait, r, c).ch;
            text += ch < 256 ? static_cast<char>(ch) : '#';
        }
        if (auto p = text.find("Tabela travada"); p != std::string::npos) msgRow = r, msgCol = p;
        if (auto p = text.find(" Ok "); p != std::string::npos) okRow = r, okCol = p;
    }
    ASSERT_GE(msgRow, 0);
    ASSERT_GT(okRow, msgRow);
    rt::Attr blue{}, red{};
    ASSERT_TRUE(rt::parseColorPair("W+/B", blue));
    ASSERT_TRUE(rt::parseColorPair("W+/R", red));
    EXPECT_EQ(cellAt(gAtKeyWait, msgRow, static_cast<int>(msgCol)).attr, blue);
    EXPECT_EQ(cellAt(gAtKeyWait, okRow, static_cast<int>(okCol) + 1).attr, red);
    // A line-drawn frame: the row above the message starts with a corner.
    int left = static_cast<int>(msgCol);
    while (left > 0 && cellAt(gAtKeyWait, msgRow, left - 1).ch == ' ') --left;
    EXPECT_GE(cellAt(gAtKeyWait, msgRow, left - 1).ch, 0x100) << "a frame glyph left of the text";
    EXPECT_GE(cellAt(gAtKeyWait, msgRow - 1, left - 1).ch, 0x100);

    EXPECT_EQ(row(12), before) << "the screen under the box comes back";
    keys("{ESC}");
    EXPECT_EQ(SQLBINDBYVAL(rt::Value(42)), 0);
}

TEST_F(DriverAlert, NothingWhenStartedWithNoAlert) {
    registerDriverRoutines();
    rt::settings().noAlert = true;
    keys("{ENTER}");
    EXPECT_EQ(SQLBINDBYVAL(rt::Value("nada")), std::nullopt);
    std::vector<rt::Value> args{rt::Value("nada")};
    EXPECT_TRUE(rt::callRoutine("SQLBINDBYVAL", args).isNil());
    EXPECT_TRUE(gAtKeyWait.cells.empty()) << "no key was waited for";
    EXPECT_EQ(keys_->remaining(), 1u);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), std::string(80, ' '));
}

TEST(DriverShutdownDeathTest, SwitchIsOnWhenTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the driver, so it runs after the driver's.
            rt::addQuitHook([] { std::fprintf(stderr, "at the end: %d\n", SR_SETSHUTDOWN() ? 1 : 0); });
            SQLDRV_REGISTER();
            std::fprintf(stderr, "running: %d\n", SR_SETSHUTDOWN() ? 1 : 0);
            rt::quit(0);
        },
        ::testing::ExitedWithCode(0), "running: 0\nat the end: 1");
}

}  // namespace
}  // namespace rvz
