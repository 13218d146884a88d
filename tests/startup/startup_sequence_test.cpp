// The start-up sequence: origin decoding, the role decision, the footer
// messages, and whole runs with and without a station file.
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/settings.h"
#include "startup/globals.h"
#include "startup/startup_sequence.h"
#include "startup/station_file.h"
#include "startup/station_record.h"
#include "startup_test_support.h"

namespace rvz {
namespace {

// INICIO_ATRIBUIR_VARIAVEIS turns an origin letter, the parameter and the platform into the
// executable name, the user code, the origin class and whether to enter to build indices. On
// Windows the name gets ".exe". Origin "1" with "EntrarIndices" still gives false, so the index
// flag needs origin "3" as well as that parameter. An unknown origin is reported as not known,
// with empty names and class "V".
TEST(StartupOrigin, DecodesExecutableUserAndOriginClass) {
    struct Case {
        const char* origem;
        const char* param;
        bool linux;
        bool known;
        const char* exe;
        const char* vusu;
        const char* deOnde;
        bool indices;
    };
    const Case cases[] = {
        {"S", "", true, true, "roviveza", "@SQ", "S", false},
        {"S", "", false, true, "roviveza.exe", "@SQ", "S", false},
        {"3", "EntrarIndices", true, true, "korvo002", "@02", "V", true},
        {"3", "EntrarIndices", false, true, "korvo003.exe", "@03", "V", true},
        {"1", "EntrarIndices", false, true, "korvo001.exe", "@01", "V", false},
        {"A", "", true, true, "korvoatu.exe", "@AW", "A", false},
        {"L", "", true, true, "boscadel", "@AL", "V", false},
        {"5", "", true, true, "nao_achou", "KOR", "C", false},  // no launcher answer here
        {"X", "", true, false, "", "", "V", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.origem) + (c.linux ? " linux" : " windows"));
        // Each case is decoded on its own, so nothing from an earlier case carries over.
        const OrigemInfo info = INICIO_ATRIBUIR_VARIAVEIS(c.origem, c.param, c.linux);
        EXPECT_EQ(info.known, c.known);
        EXPECT_EQ(info.executavel, c.exe);
        EXPECT_EQ(info.vusu, c.vusu);
        EXPECT_EQ(info.deOndeOrigem, c.deOnde);
        EXPECT_EQ(info.entrarParaCriarIndices, c.indices);
    }
}

// VARIAVEIS_INICIAIS__ROTINAS_EXTERNAS_INTERNAS sets every role flag to "S" or "N" from the
// executable, the parameter and the origin class. For korvo005, "K5" and "ROTINASB0004" set the
// runner flag but "ROTINAS" does not. For korvo003, the routine number inside "ROTINASR…" picks
// which of the two external-routine flags is set.
TEST(StartupRole, FlagsFollowExecutableParameterAndOrigin) {
    struct Case {
        const char* exe;
        const char* param;
        const char* deOnde;
        // expected "S" flags; every other role flag is "N"
        std::vector<std::string_view> yes;
        bool externas = false;  // runs routines for the routine runner
    };
    const Case cases[] = {
        {"roviveza", "EXP", "S", {}},
        {"roviveza", "SUPERVIB0009xx", "S", {}},  // this program takes no role from its parameter
        {"korvofis.exe",
         "",
         "V",
         {"V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR", "V__SUPERVISOR__SOCKET__PODE_ATIVAR_E_USAR",
          "V__BKG_RELOGIO_PODE_USAR"}},
        {"korvo001.exe",
         "SUPEXT",
         "V",
         {"V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR", "V__SUPERVISOR__SOCKET__PODE_ATIVAR_E_USAR",
          "V__BKG_RELOGIO_PODE_USAR", "V_PODE_EXECUTAR_ROTINAS_EXTENAS", "V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO",
          "V__SUPEXT_PODE_ATIVAR_E_USAR"}},
        {"korvo005",
         "K5",
         "C",
         {"V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR", "V__SUPERVISOR__SOCKET__PODE_ATIVAR_E_USAR",
          "V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005"}},
        {"korvo005",
         "ROTINASB0004",
         "C",
         {"V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR", "V__SUPERVISOR__SOCKET__PODE_ATIVAR_E_USAR",
          "V_PODE_EXECUTAR_ROTINAS_EXTENAS", "V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005"}},
        {"korvo005",
         "ROTINAS",
         "C",  // shorter than 12: no routine number
         {"V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR", "V__SUPERVISOR__SOCKET__PODE_ATIVAR_E_USAR",
          "V_PODE_EXECUTAR_ROTINAS_EXTENAS"}},
        // A routine of the catalogue's configuration type, and one of another.
        {"korvo003.exe",
         "ROTINASR1001NSN",
         "V",
         {"V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR", "V__SUPERVISOR__SOCKET__PODE_ATIVAR_E_USAR",
          "V_PODE_EXECUTAR_ROTINAS_EXTENAS", "V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001",
          "V_EXECUTANDO_ROTINA_EXTERNA_DO_K_CONFIG"},
         true},
        {"korvo003.exe",
         "ROTINASR0002NSN",
         "V",
         {"V__SUPERVISOR__INTERNO__PODE_ATIVAR_E_USAR", "V__SUPERVISOR__SOCKET__PODE_ATIVAR_E_USAR",
          "V_PODE_EXECUTAR_ROTINAS_EXTENAS", "V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001",
          "V_EXECUTANDO_ROTINA_EXTERNA_DO_ZAZARAV"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " " + c.param);
        // Globals are cleared and the role flags declared again for each case, so a flag left "S"
        // by one case cannot pass into the next.
        rt::clearGlobals();
        globals::declare(globals::processRole());
        rt::setName("V_ARQUIVO_EXECUTAVEL", c.exe);
        rt::setName("V_PARAM_RARUZIZU", c.param);
        rt::setName("V_DE_ONDE_E_A_ORIGEM", c.deOnde);
        rt::setName("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", c.externas ? "S" : "N");
        VARIAVEIS_INICIAIS__ROTINAS_EXTERNAS_INTERNAS();
        // Every role flag is checked, not only the expected ones; any flag missing from the list
        // must read "N".
        for (const auto flag : globals::roleFlagNames()) {
            const bool want = std::find(c.yes.begin(), c.yes.end(), flag) != c.yes.end();
            EXPECT_EQ(rt::nameText(flag), want ? "S" : "N") << flag;
        }
    }
    rt::clearGlobals();
}

// MENSAGEM_NO_RODAPE numbers its messages from W_SEQ_DE_MENSAGEM with three digits and counts up
// by one. Once V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001 is "S" it shows nothing, so only two
// messages are recorded.
TEST(StartupFooter, CountsUpFromOneAndIsSilentForRoutineProcesses) {
    rvz::testing::MessageRecorder rec;
    rt::clearGlobals();
    rt::declareGlobal("W_SEQ_DE_MENSAGEM", 1);
    MENSAGEM_NO_RODAPE("Tabelas");
    MENSAGEM_NO_RODAPE("Indices");
    rt::declareGlobal("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "S");
    MENSAGEM_NO_RODAPE("Nada");
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[0], "Conferindo Inconsistencias 001 - Tabelas ...");
    EXPECT_EQ(rec.messages[1], "Conferindo Inconsistencias 002 - Indices ...");
    rt::clearGlobals();
}

TEST(StartupFooter, MensCentresTheTextOnTheLastRow) {
    rt::clearGlobals();
    rt::declareGlobal("VCOR_STATUS", "w+/3");
    rt::screen().clear();
    // The row is filled with x first, to show that MENS rewrites all 80 columns instead of only
    // writing the text.
    rt::screen().say(24, 0, std::string(80, 'x'));
    MENS("abcd");
    // "abcd" lands after 37 spaces and is followed by 39, which makes the row exactly 80 columns.
    EXPECT_EQ(rt::screen().rowText(24), std::string(37, ' ') + "abcd" + std::string(39, ' '));
    rt::clearGlobals();
}

TEST(StartupVersion, DatabaseBuildVersion) {
    rt::clearGlobals();
    // With no argument and no globals the version is "22.1101". With V_DBF_OU_BD "D" and argument
    // "4" it is "9999".
    EXPECT_EQ(NUMERO_DA_VERSAO(""), "22.1101");
    rt::declareGlobal("V_DBF_OU_BD", "D");
    EXPECT_EQ(NUMERO_DA_VERSAO("4"), "9999");
    rt::clearGlobals();
}

// Globals are cleared before and after each run. The members restore the settings, the current
// folder and the message routines when they are destroyed.
class StartupRun : public ::testing::Test {
protected:
    void SetUp() override { rt::clearGlobals(); }
    void TearDown() override { rt::clearGlobals(); }
    rt::SettingsGuard settings_;
    rvz::testing::TempCwd cwd_;
    rvz::testing::MessageRecorder rec_;
};

TEST_F(StartupRun, WithoutStationFileStartsWithoutConnectionOrMessage) {
    // Origin "S" with no korvo.ini present; the spaces around the parameter show that it is
    // trimmed.
    ROTINAS_DO_INICIO_RARUZIZU_KORVOVEN_K_VERSAO("S", rt::Value("  EXP "));
    EXPECT_EQ(rt::nameText("V_PARAM_RARUZIZU"), "EXP");
    EXPECT_EQ(rt::nameText("V_ARQUIVO_EXECUTAVEL"), "roviveza");
    EXPECT_EQ(rt::nameText("VUSU"), "@SQ");
    EXPECT_EQ(rt::nameText("V_DE_ONDE_E_A_ORIGEM"), "S");
    // No station file means no connection and a blank database type.
    EXPECT_EQ(rt::nameNumber("NCNN"), 0);
    EXPECT_EQ(rt::nameText("V_KORVO_INI_TIPO_BD"), " ");
    // For this program, "EXP" sets no role flag.
    for (const auto flag : globals::roleFlagNames()) EXPECT_EQ(rt::nameText(flag), "N") << flag;
    EXPECT_EQ(rt::nameText("VCOR_PADRAO"), "w+/b,w+/3");
    EXPECT_EQ(rt::nameText("VBARRALINUX"), "/");
    EXPECT_EQ(rt::nameText("VCFGCFG"), "tmp/cfg/cfg.sys/");
    EXPECT_EQ(rt::nameText("V_SENHA_B_D"), "plum_vexa_trowd");
    // Only the lengths of V_SENHA_DO_ZIP and V_ASCII are checked, not their contents.
    EXPECT_EQ(rt::nameText("V_SENHA_DO_ZIP").size(), 24u);
    EXPECT_EQ(rt::getName("V_ASCII").size(), 73u);
    EXPECT_EQ(rt::nameNumber("V_TEMPO_PADRAO_ALERTA"), 180);
    const std::string excl = rt::nameText("V__BACKGROUND_EXTERNO__DBF_EXCLUSIVO");
    EXPECT_EQ(excl.substr(excl.size() - std::string("tmp/cfg/cfg.sys/cfgsupl.sys").size()),
              "tmp/cfg/cfg.sys/cfgsupl.sys");
    // The start-up itself applies these settings, and the guard undoes them after the test.
    EXPECT_TRUE(rt::settings().deleted);
    EXPECT_EQ(rt::settings().dateFormat, "dd/mm/yyyy");
    EXPECT_EQ(rt::settings().epoch, 1945);
    EXPECT_NE(rt::screen().rowText(24).find("Iniciando ..."), std::string::npos);
    EXPECT_TRUE(rec_.alerts.empty());
    EXPECT_TRUE(rec_.errors.empty());
    // Only the names in the current folder that begin with "tmp" are checked.
    EXPECT_TRUE(cwd_.filesStartingWith("tmp").empty()) << "this program creates no work folders";
}

TEST(StartupRunDeathTest, StationFileNamingAnUnreachableDatabaseAlertsAndEnds) {
    rvz::testing::TempCwd cwd;
    station::Record r;
    r.tipo = "P";
    r.usuario = "nobody";
    r.senha = "wrong";
    r.database = "rvz_missing_db";
    r.host = "127.0.0.1:1";  // nothing listens on port 1
    // The file is written by the parent; the child process only runs the start-up, with its
    // globals cleared.
    ASSERT_TRUE(station::writeFile("korvo.ini", *station::build(r), "plum_vexa_trowd"));
    EXPECT_EXIT(
        {
            rt::clearGlobals();
            rvz::testing::MessageRecorder rec;
            ROTINAS_DO_INICIO_RARUZIZU_KORVOVEN_K_VERSAO("S");
        },
        ::testing::ExitedWithCode(1),
        "ALERTA: Erro de Conexao com o Banco de Dados, olhe o sql1.log ;;Nao Conectou em ;;IP = \"127.0.0.1:1\" "
        ";;Database = \"rvz_missing_db\"");
}

// An origin the start-up does not know raises an alert naming the origin and the routine, and ends
// the process with status 1.
TEST(StartupRunDeathTest, UnknownOriginAlertsAndEnds) {
    rvz::testing::TempCwd cwd;
    EXPECT_EXIT(
        {
            rvz::testing::MessageRecorder rec;
            ROTINAS_DO_INICIO_RARUZIZU_KORVOVEN_K_VERSAO("X");
        },
        ::testing::ExitedWithCode(1), "Nao Achou a Origem \"X\" ROTINAS_DO_INICIO_RARUZIZU_KORVOVEN_K_VERSAO");
}

}  // namespace
}  // namespace rvz
