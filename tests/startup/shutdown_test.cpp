// The ordered shut-down: a refused question changes nothing; otherwise the
// process ends with the right status, even before the start-up declared
// anything, and an error inside a step does not stop it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/console_fixture.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "startup/shutdown.h"

namespace {

using rvz::testing::ConsoleTest;

TEST_F(ConsoleTest, RefusedQuestionReturnsWithEverythingInPlace) {
    rt::declareGlobal("V_ERROR_LOG__QTDE_VEZES_RECURSIVO", 0);
    keys("n");
    EXPECT_FALSE(rvz::FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO(rt::Value("S")));
    EXPECT_TRUE(rt::globalExists("V_ERROR_LOG__QTDE_VEZES_RECURSIVO"));
    EXPECT_EQ(rt::nameNumber("V_ERROR_LOG__QTDE_VEZES_RECURSIVO"), 0);
}

// Closing the main window and refusing: the program goes on, with the main
// window's buttons shown again and nothing of the shut-down done.
TEST_F(ConsoleTest, ClosingRefusedShowsTheMainWindowsButtonsAgain) {
    rt::declareGlobal("V_ERROR_LOG__QTDE_VEZES_RECURSIVO", 0);
    rt::setName("V_BOTOES_TELA_INICIAL_ATIVADOS", rt::Value(false));
    rt::setName("V_MODULOS_DENTRO_DA_TELA_DE_VENDAS", rt::Value(std::string("S")));
    rvz::testing::ScreenAtKeyWait seen;
    keys("n");
    EXPECT_FALSE(rvz::ENCERRAR_O_SISTEMA_K_FILES4());
    EXPECT_TRUE(seen.showed("Confirma Finalizar a Execu"));
    EXPECT_TRUE(rt::getName("V_BOTOES_TELA_INICIAL_ATIVADOS").logical());
    EXPECT_EQ(rt::nameText("V_MODULOS_DENTRO_DA_TELA_DE_VENDAS"), "N");
    EXPECT_EQ(rt::nameNumber("V_ERROR_LOG__QTDE_VEZES_RECURSIVO"), 0);
}

TEST(ShutdownDeathTest, EndsWithStatusOfThePath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fatal path before any setting exists: status 1, the quit hooks run.
    EXPECT_EXIT(
        {
            rt::clearGlobals();
            rt::addQuitHook([] { std::fputs("hook ran\n", stderr); });
            rvz::FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO();
        },
        ::testing::ExitedWithCode(1), "hook ran");
    // The operator confirmed: the run's own status.
    EXPECT_EXIT(
        {
            rt::setKeySource(std::make_shared<rt::ScriptedKeys>(rt::parseKeyScript("s")));
            rvz::FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO(rt::Value("S"));
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            rt::setKeySource(std::make_shared<rt::ScriptedKeys>(rt::parseKeyScript("s")));
            rvz::ENCERRAR_O_SISTEMA_K_FILES4();
        },
        ::testing::ExitedWithCode(0), "");
    // A step that raises does not stop the rest, and the error handler is
    // told not to run again.
    EXPECT_EXIT(
        {
            rt::declareGlobal("V_ERROR_LOG__PODE_EXECUTAR_ERROR_SYS", "S");
            rt::declareGlobal("V_ERROR_LOG__QTDE_VEZES_RECURSIVO", 0);
            rt::registerRoutine("CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD", [](std::span<rt::Value>) {
                std::fprintf(stderr, "flag=%s count=%d\n", rt::nameText("V_ERROR_LOG__PODE_EXECUTAR_ERROR_SYS").c_str(),
                             static_cast<int>(rt::nameNumber("V_ERROR_LOG__QTDE_VEZES_RECURSIVO")));
                rt::Error e;
                e.description = "falha ao fechar";
                rt::raise(e);
                return rt::Value();
            });
            rt::addQuitHook([] { std::fputs("reached the end\n", stderr); });
            rvz::FINALIZAR_SISTEMA_ZAZARAV_OU_001_002_003();
        },
        ::testing::ExitedWithCode(0), "flag=N count=1(.|\n)*reached the end");
}

// A run the launcher started ends with its "final" marker beside the
// "inicio" one the start-up wrote; any other run writes none.  The marker is
// read back by a quit hook, the last thing that runs in the ended process.
TEST(ShutdownDeathTest, LauncherRunLeavesItsEndMarker) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* origem : {"C", "S"}) {
        SCOPED_TRACE(origem);
        EXPECT_EXIT(
            {
                const std::filesystem::path tmp =
                    std::filesystem::temp_directory_path() / ("rvz-shutdown-marker-" + std::to_string(::getpid()));
                std::filesystem::create_directories(tmp);
                rt::clearGlobals();
                rt::declareGlobal("VTMP", tmp.string() + "/");
                rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
                rt::declareGlobal("V_DATA_HORA_INICIO_DO_ZAZARAV", "20240102_030405");
                rt::declareGlobal("V_PARAM_RARUZIZU", "K5PARAM");
                rt::declareGlobal("V_DE_ONDE_E_A_ORIGEM", origem);
                rt::addQuitHook([tmp] {
                    const std::filesystem::path marker = tmp / "roviveza_20240102_030405_final.arq";
                    std::string content = "none";
                    if (std::ifstream in(marker); in) std::getline(in, content);
                    std::fprintf(stderr, "final marker: [%s]\n", content.c_str());
                    std::filesystem::remove_all(tmp);
                });
                rvz::FINALIZAR_SISTEMA_ZAZARAV_OU_001_002_003();
            },
            ::testing::ExitedWithCode(0),
            std::string(origem) == "C" ? "final marker: \\[K5PARAM\\]" : "final marker: \\[none\\]");
    }
}

}  // namespace
