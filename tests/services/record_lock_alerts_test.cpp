// The silent variants of the alert: who may see them, and the notice of a
// switched-off module that ends the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "services/alerts_silent.h"

namespace rvz {
namespace {

using rvz::testing::ScreenAtKeyWait;

// Records the operation of each raised error instead of stopping, and points VRELAT at a scratch
// report folder ending in "/".
class SilentAlertsTest : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e.operation);
            return rt::ErrorAction::Default;
        });
        rt::declareGlobal("VRELAT", relat());
    }
    void TearDown() override {
        // The handler is restored before the console teardown, so later tests do not push into
        // this fixture's vector.
        rt::setErrorHandler(previous_);
        ConsoleTest::TearDown();
    }

    // The report folder: a scratch folder of the test's own.
    std::string relat() const { return reports_.path().string() + "/"; }

    std::vector<std::string> errors_;
    rt::ErrorHandler previous_;
    rvz::testing::ScratchFolder reports_{"rvz-silent-alerts"};
};

// Each case names a notice routine and the globals set before it, and says whether the message
// should reach a key wait.
TEST_F(SilentAlertsTest, EachNoticeShowsOnlyWhereItMay) {
    struct Case {
        const char* what;
        void (*fn)(std::string_view);
        std::vector<std::pair<const char*, const char*>> settings;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"error box", &G_ERRO_WIN, {}, true},
        {"error box, routine process", &G_ERRO_WIN, {{"V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "S"}}, false},
        {"error box, standard routines", &G_ERRO_WIN, {{"V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "S"}}, false},
        {"error box, unattended export", &G_ERRO_WIN, {{"W_EXP_DBF", "S"}}, false},
        {"developer switch off", &DESENV_AVISO, {{"V_SOMENTE_PARA_O_DESENV", "N"}}, false},
        {"developer switch on", &DESENV_AVISO, {{"V_SOMENTE_PARA_O_DESENV", "S"}}, true},
        {"screen switch on", &DESENV_ALERTA, {{"W_SO_PARA_O_DESENV", "S"}}, true},
        {"switch 01, standard routines",
         &DESENV_01_AVISO,
         {{"V_01_SOMENTE_PARA_O_DESENV", "S"}, {"V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "S"}},
         false},
        {"switch 02, unattended backup",
         &DESENV_02_AVISO,
         {{"V_02_SOMENTE_PARA_O_DESENV", "S"}, {"W_GERAR_BKP", "S"}},
         false},
        {"switch 03, standard routines",
         &DESENV_03_AVISO,
         {{"V_03_SOMENTE_PARA_O_DESENV", "S"}, {"V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "S"}},
         true},
        {"switch 03, external program",
         &DESENV_03_AVISO,
         {{"V_03_SOMENTE_PARA_O_DESENV", "S"}, {"V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG", "S"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Globals are cleared for each case so that no setting leaks into the next one. VRELAT is
        // declared again because clearing removes it.
        rt::clearGlobals();
        rt::declareGlobal("VRELAT", relat());
        for (const auto& [name, value] : c.settings) rt::declareGlobal(name, value);
        ScreenAtKeyWait waits;
        c.fn("aviso de teste");
        // Switch 03 still shows while the standard routines run, but not while the external
        // program flag is set.
        EXPECT_EQ(waits.showed("aviso de teste"), c.shown);
    }
    // None of the silenced notices may raise an error.
    EXPECT_TRUE(errors_.empty());
}

// The shutdown routine is replaced by a counter, so ending the run only counts instead of leaving
// the test.
TEST_F(SilentAlertsTest, SwitchedOffModuleNoticeEndsTheRunOrAsksTheDeveloper) {
    int shutdowns = 0;
    rt::registerRoutine("FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO", [&](std::span<rt::Value>) {
        ++shutdowns;
        return rt::Value{};
    });
    {
        ScreenAtKeyWait waits;
        // When the developer switch is off, the call returns false without showing anything.
        EXPECT_FALSE(KORVO_DESABILITADO_AVISO_K_VERSAO("erro_modulo_x", "N", "S"));
        EXPECT_TRUE(waits.dumps().empty()) << "not a developer: nothing shown";
    }
    {
        rt::declareGlobal("V_SOMENTE_PARA_O_DESENV", "S");
        // Enter clears the box and "S" answers its question, so the call returns true without an
        // error or a shutdown.
        keys("{ENTER}S");
        ScreenAtKeyWait waits;
        EXPECT_TRUE(KORVO_DESABILITADO_AVISO_K_VERSAO("erro_modulo_x", "N", "S"));
        EXPECT_TRUE(waits.showed("Este Modulo Ja Foi Desativado"));
        EXPECT_TRUE(errors_.empty());
        EXPECT_EQ(shutdowns, 0);
    }
    {
        ScreenAtKeyWait waits;
        // With "S" as the second argument, the error is shown, raised under its own name, and the
        // run is ended once.
        EXPECT_FALSE(KORVO_DESABILITADO_AVISO_K_VERSAO("erro_modulo_y", "S"));
        EXPECT_TRUE(waits.showed("Erro.: erro_modulo_y"));
        EXPECT_EQ(errors_, std::vector<std::string>{"erro_modulo_y"});
        EXPECT_EQ(shutdowns, 1);
    }
    // A no-op is registered again because the counting lambda holds a reference to a local that is
    // gone once the test returns.
    rt::registerRoutine("FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO",
                        [](std::span<rt::Value>) { return rt::Value{}; });
}

}  // namespace
}  // namespace rvz
