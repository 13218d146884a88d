// The connect dialog of the menu against a server that accepts the
// connection and never answers, through the real drivers: the connect gives
// up after the time-out, the dialog says so and shows the form again, and
// no main connection is left (the options that need one refuse).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/silent_listener.h"
#include "console_fixture.h"
#include "runtime/names.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/switches.h"
#include "startup/connect_dialog.h"
#include "startup/entry.h"
#include "startup_test_support.h"

namespace {

using rvz::testing::ScreenAtKeyWait;

class ConnectSilent : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        ASSERT_TRUE(silent_.ok());
        rvz::resetDriverSwitches();
        rvz::driverSwitches().connectTimeout = 1;
        rt::declareGlobal("NCNN", 7);
        rt::declareGlobal("V_TIPO_BANCO_DADOS", "P");
        rt::declareGlobal("WARQUI1", "127.0.0.1:" + std::to_string(silent_.port()) + "     ");
        rt::declareGlobal("WBASED1", "korvo   ");
        rt::declareGlobal("WUSUAR1", "nobody  ");
    }
    void TearDown() override {
        rvz::resetDriverSwitches();
        ConsoleTest::TearDown();
    }

    rvz::testing::TempCwd cwd_;  // the drivers write their logs here
    rvz::testing::SilentListener silent_;
};

TEST_F(ConnectSilent, TheDialogGivesUpSaysSoAndShowsTheFormAgain) {
    for (const char* type : {"P", "M"}) {
        SCOPED_TRACE(type);
        ScreenAtKeyWait at;
        // Type, host, database, user as offered; a password; the error;
        // then Esc leaves the form shown again.
        keys(std::string(type) + "{ENTER}{ENTER}{ENTER}secret{CTRL-Y}{ENTER}{WAIT}{ESC}");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(rvz::COMUNICAR());
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8.0);
        int errorShown = -1, formAgain = -1;
        for (std::size_t i = 0; i < at.dumps().size(); ++i) {
            const std::string& d = at.dumps()[i];
            if (errorShown < 0 && d.find("Erro de Conexao , olhe o sql1.log") != std::string::npos)
                errorShown = static_cast<int>(i);
            else if (errorShown >= 0 && d.find("Host...........:") != std::string::npos)
                formAgain = static_cast<int>(i);
        }
        EXPECT_GE(errorShown, 0);
        EXPECT_GT(formAgain, errorShown);
        EXPECT_EQ(rt::nameNumber("NCNN"), 0);
        EXPECT_EQ(rt::nameText("V_TIPO_BANCO_DADOS"), " ");
        EXPECT_EQ(rvz::SR_GETCNN(1), nullptr) << "nothing registered";
    }
}

}  // namespace
