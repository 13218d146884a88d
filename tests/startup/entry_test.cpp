// Program entry: the run-mode decision, the connection string and type, and
// the main connection from the command line or the station settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "console/unattended.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "startup/entry.h"

#include <unistd.h>

namespace {

using rvz::ModoExecucao;
using rvz::testing::ConsoleTest;

// Builds positional parameters in the order given. A null entry still moves the index on but
// leaves its slot unset, so params({"A", nullptr, "B"}) sets only p[0] and p[2].
rvz::Parametros params(std::initializer_list<const char*> given) {
    rvz::Parametros p;
    std::size_t i = 0;
    for (const char* g : given) {
        if (g) p[i] = rt::Value(std::string(g));
        ++i;
    }
    return p;
}

// BKP, in either case, selects backup only with all five arguments and a non-empty third one. EXP,
// in either case, selects export whatever follows it. Anything else, including a blank before the
// word, stays interactive.
TEST(ModeDecision, FirstParameterAndCompleteBackupArguments) {
    struct Case {
        rvz::Parametros p;
        ModoExecucao modo;
    };
    const Case cases[] = {
        {params({}), ModoExecucao::Interativo},
        {params({"BKP", "nome", "S", "/copia", "/dados"}), ModoExecucao::Backup},
        {params({"bkp", "nome", "N", "/copia", "/dados"}), ModoExecucao::Backup},
        {params({"BKP", "nome", "", "/copia", "/dados"}), ModoExecucao::Interativo},
        {params({"BKP", "nome", "S", "/copia"}), ModoExecucao::Interativo},
        {params({"EXP"}), ModoExecucao::Exportacao},
        {params({"exp", "P", "h", "d", "u", "s"}), ModoExecucao::Exportacao},
        {params({" EXP"}), ModoExecucao::Interativo},  // compared exactly
        {params({"outro"}), ModoExecucao::Interativo},
    };
    for (const auto& c : cases) EXPECT_EQ(rvz::decidirModo(c.p).modo, c.modo) << c.p[0].str();

    // The fifth argument arrives wrapped in double quotes and comes back without them. The other
    // backup fields are kept as given.
    rvz::ModoDecidido d = rvz::decidirModo(params({"BKP", "diario", "S", "/mnt/copia", "\"/var/lib/dados\""}));
    EXPECT_EQ(d.nomeDoBkp, "diario");
    EXPECT_EQ(d.ziparBkp, "S");
    EXPECT_EQ(d.copiarBkpPara, "/mnt/copia");
    EXPECT_EQ(d.diretorioDoBd, "/var/lib/dados");
}

TEST(ConnectionString, TrimsAndLeavesOutAnEmptyPassword) {
    // Each part is trimmed at both ends. Blanks, "=" and quotes inside the password are kept.
    EXPECT_EQ(rvz::stringDeConexao(" host ", "korvo   ", " postgres", " a b=c' "),
              "HST=host;DTB=korvo;UID=postgres;PWD=a b=c'");
    // A password of only blanks trims to nothing, so the PWD field is left out entirely.
    EXPECT_EQ(rvz::stringDeConexao("h", "d", "u", "    "), "HST=h;DTB=d;UID=u");
    // Only a first character of upper-case P yields 4, so "PostgreSQL" counts as well. Every other
    // value, even lower-case p or empty, yields 3.
    EXPECT_EQ(rvz::tipoDeConexao("P"), 4);
    EXPECT_EQ(rvz::tipoDeConexao("PostgreSQL"), 4);
    EXPECT_EQ(rvz::tipoDeConexao("p"), 3);  // only an upper-case P is PostgreSQL
    EXPECT_EQ(rvz::tipoDeConexao("M"), 3);
    EXPECT_EQ(rvz::tipoDeConexao(""), 3);
}

// Exactly one character, P or M in either case, maps to its capital. Anything with a blank, a
// second character, another letter, an empty string or a non-ASCII byte yields no letter.
TEST(ServerLetter, OnlyPOrMInEitherCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"P", "P"},        {"p", "P"},      {"M", "M"},
        {"m", "M"},        {"X", nullptr},  {"", nullptr},
        {" P", nullptr},   {"PM", nullptr}, {"PostgreSQL", nullptr},
        {"\xd0", nullptr},
    };
    for (const auto& [given, letter] : cases) {
        const std::optional<std::string> got = rvz::letraDoServidor(given);
        if (letter) EXPECT_EQ(got, std::optional<std::string>(letter)) << given;
        else EXPECT_FALSE(got.has_value()) << given;
    }
    EXPECT_EQ(rvz::avisoDeTipoInvalido("X"),
              "Tipo de banco de dados invalido: \"X\" - use P (PostgreSQL) ou M (MySQL/MariaDB)");
    // Whatever was typed is shown short and on one line.
    const std::string long_ = rvz::avisoDeTipoInvalido("a\nb" + std::string(100, 'z'));
    EXPECT_EQ(long_.find('\n'), std::string::npos);
    EXPECT_LT(long_.size(), 120u);
}

// Runs in a scratch folder with a recording connector.
class MainConnection : public ConsoleTest {
protected:
    // The scratch folder is entered first so that the relative korvo.ini lands inside it. The
    // recording connector writes "type string" and appends " apart:password" only when the
    // password is passed separately. It returns answer_ as the handle. The previous connector is
    // kept for TearDown.
    void SetUp() override {
        ConsoleTest::SetUp();
        folder_.enter();
        dir_ = folder_.path();
        rvz::ConectorPrincipal c;
        c.adicionar = [this](int tipo, const std::string& s, const std::string& senha) {
            calls_.push_back(std::to_string(tipo) + " " + s + (senha.empty() ? "" : " apart:" + senha));
            return answer_;
        };
        c.esperaDeTrava = [this](const std::string& s) { lockWait_ = s; };
        c.encerrar = [](int) {};
        saved_ = rvz::definirConector(c);
        // These V_KORVO_INI_ globals are the station settings the connection reads. The type is a
        // lower-case "p", the host has a trailing blank and the password is empty.
        rt::declareGlobal("VRELAT", (dir_ / "relat/").string());
        rt::declareGlobal("V_KORVO_INI_TIPO_BD", "p");
        rt::declareGlobal("V_KORVO_INI_IP_BANCO_DADOS", "10.0.0.5 ");
        rt::declareGlobal("V_KORVO_INI_DATABASE_BD", "loja");
        rt::declareGlobal("V_KORVO_INI_USER_ROOT_BD", "root");
        rt::declareGlobal("V_KORVO_INI_SENHA_ROOT_BD", "");
    }
    void TearDown() override {
        rvz::definirConector(saved_);
        ConsoleTest::TearDown();
    }
    // The settings come from the globals, so the file only has to exist; its content is never read
    // here.
    void stationFile() { std::ofstream("korvo.ini") << "x"; }
    rt::Value v(const char* s) { return rt::Value(std::string(s)); }

    rvz::testing::ScratchFolder folder_{"rvz_entry"};
    std::filesystem::path dir_;
    rvz::ConectorPrincipal saved_;
    std::vector<std::string> calls_;
    std::string lockWait_;
    // The handle each successful add returns, expected later in NCNN.
    int answer_ = 7;
};

// With no station file, no add is attempted, the footer stays blank and no time passes waiting on
// a message.
TEST_F(MainConnection, WithoutStationFileTheMenuStartsUnconnectedAndSilent) {
    rvz::CONECTAR_COM_KORVO_INI("N", {}, {}, {}, {}, {});
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(rt::nameNumber("NCNN"), 0);
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(elapsedMs(), 0);
}

// A station file others can change was told at start and never used: the
// menu starts without a connection, as without one.
TEST_F(MainConnection, AStationFileOthersCanChangeIsNoStationFileForTheMenu) {
    stationFile();
    // Mode 0666 makes the file writable by anyone, and the menu then treats it as absent.
    ASSERT_EQ(::chmod("korvo.ini", 0666), 0);
    rvz::CONECTAR_COM_KORVO_INI("N", {}, {}, {}, {}, {});
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(rt::nameNumber("NCNN"), 0);
    EXPECT_EQ(row(24), std::string(80, ' '));
}

TEST_F(MainConnection, StationValuesConnectAndFillTheGlobals) {
    stationFile();
    rvz::CONECTAR_COM_KORVO_INI("N", {}, {}, {}, {}, {});
    ASSERT_EQ(calls_.size(), 1u);
    // The host's trailing blank is trimmed for the string, while WARQUI1 below keeps it.
    EXPECT_EQ(calls_[0], "3 HST=10.0.0.5;DTB=loja;UID=root");  // lower-case "p": MySQL, no password
    EXPECT_EQ(rt::nameNumber("NCNN"), 7);
    EXPECT_EQ(lockWait_, " NOWAIT ");
    EXPECT_EQ(rt::nameText("V_TIPO_BANCO_DADOS"), "p");
    EXPECT_EQ(rt::nameText("WARQUI1"), "10.0.0.5 ");  // untrimmed
    EXPECT_EQ(rt::nameText("V_DATABASE"), "loja");
    EXPECT_EQ(rt::nameText("WUSUAR1"), "root");
}

TEST_F(MainConnection, ExportTakesTheCommandLineOnlyWithTypeAndPassword) {
    stationFile();
    // Export mode uses the command line only when a type and a password both come with it. The
    // second call lacks the password and falls back to the station values.
    rvz::CONECTAR_COM_KORVO_INI("S", v("P"), v("srv"), v("base"), v("user"), v("pw d"));
    rvz::CONECTAR_COM_KORVO_INI("S", v("P"), v("srv"), v("base"), v("user"), {});
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[0], "4 HST=srv;DTB=base;UID=user;PWD=pw d");
    EXPECT_EQ(calls_[1], "3 HST=10.0.0.5;DTB=loja;UID=root");
}

// The connection string cannot carry a ";": a password holding one goes
// to the driver apart; a host, database or user holding one is refused
// with a message naming it.
TEST_F(MainConnection, ValuesHoldingTheSeparatorNeverReachTheString) {
    rt::ScreenScope modo;
    // W_EXP_DBF set to "S" makes the run unattended, so failures go to the log and the exit status
    // instead of the screen.
    modo.declare("W_EXP_DBF", "S");
    rt::setExitStatus(0);
    // "srv:5433" is split into HST=srv and a PRT field. The password holding ";" is handed over
    // apart.
    rvz::CONECTAR_COM_KORVO_INI("S", v("P"), v("srv:5433"), v("base"), v("user"), v("a;b=c"));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0], "4 HST=srv;DTB=base;UID=user;PRT=5433 apart:a;b=c");
    EXPECT_EQ(rt::nameNumber("NCNN"), 7);
    EXPECT_EQ(rt::exitStatus(), 0);

    calls_.clear();
    // The ";" in the user refuses the connection outright: no add, no handle, exit status 1.
    rvz::CONECTAR_COM_KORVO_INI("S", v("P"), v("srv"), v("base"), v("us;er"), v("pw"));
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(rt::nameNumber("NCNN"), 0);
    EXPECT_EQ(rt::exitStatus(), 1);
    std::ifstream log(rvz::unattendedLogPath());
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("nao pode conter \";\": usuario"), std::string::npos) << text;
    // Reset so the raised status does not leak into later tests.
    rt::setExitStatus(0);
}

// The command line's password is the argument as given: blanks at either
// end are part of it, and since the driver trims the string it is given,
// such a password goes apart.  The station file's values were trimmed as
// the file was read, and its password rides in the string.
TEST_F(MainConnection, TheCommandLinesPasswordIsTakenAsGiven) {
    struct Case {
        const char* password;
        const char* call;
    };
    // A blank at either end, or a password of only blanks, sends it apart. A blank inside rides in
    // PWD. On this path a lower-case "p" still yields type 4 and is stored as "P", unlike the
    // station path above, which yields 3.
    for (const Case& c : {Case{" lead", "4 HST=srv;DTB=base;UID=user apart: lead"},
                          Case{"trail ", "4 HST=srv;DTB=base;UID=user apart:trail "},
                          Case{" a;b ", "4 HST=srv;DTB=base;UID=user apart: a;b "},
                          Case{"in side", "4 HST=srv;DTB=base;UID=user;PWD=in side"},
                          Case{"   ", "4 HST=srv;DTB=base;UID=user apart:   "}}) {
        calls_.clear();
        rvz::CONECTAR_COM_KORVO_INI("S", v("p"), v("srv"), v("base"), v("user"), v(c.password));
        ASSERT_EQ(calls_.size(), 1u) << c.password;
        EXPECT_EQ(calls_[0], c.call);
        EXPECT_EQ(rt::nameText("V_TIPO_BANCO_DADOS"), "P") << "the letter is taken as its capital";
    }
    stationFile();
    // A station password with an inner blank goes in the string. Trimming already happened when
    // the file was read.
    rt::setName("V_KORVO_INI_SENHA_ROOT_BD", "senha x1");
    calls_.clear();
    rvz::CONECTAR_COM_KORVO_INI("N", {}, {}, {}, {}, {});
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0], "3 HST=10.0.0.5;DTB=loja;UID=root;PWD=senha x1");
}

TEST_F(MainConnection, ExportWithoutAnyConnectionValuesFailsClearly) {
    rt::ScreenScope modo;
    modo.declare("W_EXP_DBF", "S");
    rt::setExitStatus(0);
    // Without a password the command line is not used. No station file exists either, so the run
    // fails and logs that korvo.ini was not found.
    rvz::CONECTAR_COM_KORVO_INI("S", v("P"), v("h"), {}, {}, {});
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(rt::exitStatus(), 1);
    std::ifstream log(rvz::unattendedLogPath());
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("Nao Achou o Arquivo korvo.ini"), std::string::npos);
    rt::setExitStatus(0);
}

TEST_F(MainConnection, RefusedConnectionShowsTheMessageAndLeavesNoHandle) {
    stationFile();
    // Both -1 and 0 count as refusals. Each must leave NCNN at 0, set no lock wait and reset the
    // type to a single blank.
    for (int answer : {-1, 0}) {
        answer_ = answer;
        // Created inside the loop so that each pass sees only its own screens at key waits.
        rvz::testing::ScreenAtKeyWait seen;
        rvz::CONECTAR_COM_KORVO_INI("N", {}, {}, {}, {}, {});
        EXPECT_EQ(rt::nameNumber("NCNN"), 0);
        EXPECT_TRUE(lockWait_.empty());
        ASSERT_FALSE(seen.dumps().empty());
        EXPECT_NE(seen.dumps()[0].find(" Erro de Conexao , olhe o sql1.log"), std::string::npos);
        EXPECT_EQ(rt::nameText("V_TIPO_BANCO_DADOS"), " ");
    }
}

}  // namespace
