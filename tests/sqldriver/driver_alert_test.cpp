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

// The frame whose left side passes through (row, col): its corners and
// sides, all of one line style, single or double.
struct Frame {
    bool closed = false;
    int top = 0, left = 0, bottom = 0, right = 0;
    std::string why;
};
Frame frameAround(const rt::ScreenRegion& r, int row, int col) {
    struct Style {
        std::uint16_t tl, tr, bl, br, h, v;
    };
    const Style styles[] = {
        {rt::GTopLeft, rt::GTopRight, rt::GBottomLeft, rt::GBottomRight, rt::GHLine, rt::GVLine},
        {rt::GDTopLeft, rt::GDTopRight, rt::GDBottomLeft, rt::GDBottomRight, rt::GDHLine, rt::GDVLine}};
    const int rows = r.bottom - r.top + 1, cols = r.right - r.left + 1;
    const auto ch = [&](int y, int x) -> std::uint16_t {
        return y >= 0 && y < rows && x >= 0 && x < cols ? cellAt(r, y, x).ch : 0;
    };
    Frame f;
    f.left = col;
    const auto style =
        std::find_if(std::begin(styles), std::end(styles), [&](const Style& s) { return ch(row, col) == s.v; });
    if (style == std::end(styles)) {
        f.why = "no side of a frame left of the text";
        return f;
    }
    const Style& s = *style;
    f.top = row, f.bottom = row;
    while (ch(f.top - 1, col) == s.v) --f.top;
    while (ch(f.bottom + 1, col) == s.v) ++f.bottom;
    --f.top, ++f.bottom;
    if (ch(f.top, col) != s.tl || ch(f.bottom, col) != s.bl) {
        f.why = "the left side does not end in its corners";
        return f;
    }
    f.right = col + 1;
    while (ch(f.top, f.right) == s.h) ++f.right;
    if (f.right == col + 1 || ch(f.top, f.right) != s.tr || ch(f.bottom, f.right) != s.br) {
        f.why = "the top does not end in the right corners";
        return f;
    }
    for (int x = col + 1; x < f.right; ++x)
        if (ch(f.bottom, x) != s.h) f.why = "a gap in the bottom at column " + std::to_string(x);
    for (int y = f.top + 1; y < f.bottom; ++y)
        if (ch(y, f.right) != s.v) f.why = "a gap in the right side at row " + std::to_string(y);
    f.closed = f.why.empty();
    return f;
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
    // A line-drawn frame round the text and the button: the first mark left
    // of the text is the frame's side.
    int left = static_cast<int>(msgCol);
    while (left > 0 && cellAt(gAtKeyWait, msgRow, left - 1).ch == ' ') --left;
    const Frame frame = frameAround(gAtKeyWait, msgRow, left - 1);
    EXPECT_TRUE(frame.closed) << frame.why;
    EXPECT_LT(frame.top, msgRow);
    EXPECT_GT(frame.bottom, okRow);
    EXPECT_GT(frame.right, static_cast<int>(okCol + 4));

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
