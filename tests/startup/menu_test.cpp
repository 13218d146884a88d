// The main menu on the memory console with scripted keys: refusals without
// a connection, the connection line, the import screen drawn over it, the
// unattended modes, and the connect dialog over a recording connector
// (wrong type, the password shown as "*", a refused connection that leaves
// none, a new connection that becomes the main one).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "dbadmin/export.h"
#include "dbadmin/import.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "startup/connect_dialog.h"
#include "startup/entry.h"
#include "startup/menu.h"
#include "startup_test_support.h"

namespace {

using rvz::testing::ScreenAtKeyWait;

class MenuTest : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        rt::setExitStatus(0);
        rt::declareGlobal("VRELAT", (cwd_.path() / "relat/").string());
        rt::declareGlobal("V_VERSAO", "9980");
        rt::declareGlobal("VLINUX", true);
        rt::declareGlobal("NCNN", 0);
        rt::declareGlobal("V_TIPO_BANCO_DADOS", " ");
        rt::declareGlobal("WARQUI1", "localhost    " + std::string(20, ' '));
        rt::declareGlobal("WBASED1", "korvo        " + std::string(20, ' '));
        rt::declareGlobal("WUSUAR1", "postgres     " + std::string(20, ' '));
        for (const char* n :
             {"N_CNN_OUTRA_DATABASE", "N_CNN_SITE_KORVO", "N_CNN_RETAGUARDA", "N_CNN_DO_PDV", "N_CNN_LOCKS"})
            rt::declareGlobal(n, 0);
        scope_ = std::make_unique<rt::ScreenScope>();
        scope_->declare("W_EXP_DBF", "N");
        scope_->declare("W_GERAR_BKP", "N");
        scope_->declare("W_IMP_ECF", "N");

        rvz::ConectorPrincipal c;
        c.adicionar = [this](int tipo, const std::string& s, const std::string& senha) {
            calls_.push_back("add " + std::to_string(tipo) + " " + s + (senha.empty() ? "" : " apart:" + senha));
            return answer_;
        };
        c.esperaDeTrava = [this](const std::string& s) { calls_.push_back("wait" + s); };
        c.encerrar = [this](int h) { calls_.push_back("end " + std::to_string(h)); };
        c.ativar = [this](int h) { calls_.push_back("active " + std::to_string(h)); };
        saved_ = rvz::definirConector(c);
    }
    void TearDown() override {
        rvz::definirConector(saved_);
        for (const char* n : {"EXPORTAR", "IMPORTAR"}) rt::registerRoutine(n, nullptr);
        scope_.reset();
        rt::setExitStatus(0);
        ConsoleTest::TearDown();
    }

    static int seen(const std::vector<std::string>& dumps, const std::string& text) {
        return static_cast<int>(std::count_if(dumps.begin(), dumps.end(),
                                              [&](const std::string& d) { return d.find(text) != std::string::npos; }));
    }

    rvz::testing::TempCwd cwd_;
    std::unique_ptr<rt::ScreenScope> scope_;
    rvz::ConectorPrincipal saved_;
    std::vector<std::string> calls_;
    int answer_ = 5;
};

TEST_F(MenuTest, WithoutConnectionTheOptionsThatNeedOneRefuse) {
    ScreenAtKeyWait at;
    const int before = rt::exitStatus();
    keys("B{WAIT}C{WAIT}D{WAIT}E{WAIT}{ESC}");
    rvz::UPLOAD("", "", "DBFNTX");
    EXPECT_EQ(seen(at.dumps(), "Nao existe nenhuma conexao aberta"), 4);
    EXPECT_EQ(row(21).substr(5, 71), std::string(71, ' '));
    EXPECT_NE(row(0).find("-=  RovIveza 11.9980 -  Gerenciamento de Banco de Dados =-"), std::string::npos);
    EXPECT_EQ(rt::exitStatus(), before);
}

TEST_F(MenuTest, MenuShowsItsOptionsAndLeavesOnEsc) {
    ScreenAtKeyWait at;
    keys("{ESC}");
    rvz::UPLOAD("", "", "DBFNTX");
    ASSERT_EQ(at.dumps().size(), 1u);
    const std::string& d = at.dumps()[0];
    for (const char* p : {" A -> Comunicar com Banco de Dados", " D -> Importar Arquivo em DBF do BD >",
                          " F -> Menu de Backup de Databases   >", "O P C O E S"})
        EXPECT_NE(d.find(p), std::string::npos) << p;
    EXPECT_NE(d.find("> Versao.: "), std::string::npos);
}

// Back from an action the terminal is sent the menu whole: never its box
// blanked, its lines written one by one, or a connection line cleared.
TEST_F(MenuTest, AfterAnActionTheMenuComesBackWholeInOneUpdate) {
    rt::setName("NCNN", 1);
    rt::setName("V_TIPO_BANCO_DADOS", "P");
    rt::registerRoutine("IMPORTAR", [&](std::span<rt::Value>) {
        screen().clear();
        screen().say(5, 5, "trabalhando");
        return rt::Value();
    });
    rvz::testing::ScreenUpdates updates;
    keys("E{ESC}");
    rvz::UPLOAD("", "", "DBFNTX");
    const std::vector<std::string>& frames = updates.frames();
    const auto work = std::find_if(frames.begin(), frames.end(),
                                   [](const std::string& f) { return f.find("trabalhando") != std::string::npos; });
    ASSERT_NE(work, frames.end());
    ASSERT_EQ(frames.end() - work, 2) << "updates after the action's screen";
    const std::string& back = frames.back();
    for (const char* p : {"O P C O E S", " A -> Comunicar com Banco de Dados", " E -> Arquivos em DBF para o ECF",
                          " F -> Menu de Backup de Databases   >", ">>> PostgreSql = Conexao.: 1"})
        EXPECT_NE(back.find(p), std::string::npos) << p << "\n" << back;
}

TEST_F(MenuTest, ConnectionLineNamesTheActiveConnection) {
    struct Case {
        const char* tipo;
        const char* base;
        const char* line;
        int column;
    };
    const std::string longBase(40, 'b');
    // Centred at 39 - length/2 while it fits in 78 characters, else from column 0.
    const Case cases[] = {
        {"P", "korvo   ", ">>> PostgreSql = Conexao.: 3 = Dados.: korvo = Usuario.: postgres <<<", (78 - 69) / 2},
        {"M", "loja", ">>> MySql = Conexao.: 3 = Dados.: loja = Usuario.: postgres <<<", (78 - 63) / 2},
        {"P", longBase.c_str(), nullptr, 0},
    };
    for (const Case& c : cases) {
        rt::setName("NCNN", 3);
        rt::setName("V_TIPO_BANCO_DADOS", c.tipo);
        rt::setName("WBASED1", c.base);
        keys("{ESC}");
        rvz::UPLOAD("", "", "DBFNTX");
        const std::string expected =
            c.line ? c.line : ">>> PostgreSql = Conexao.: 3 = Dados.: " + longBase + " = Usuario.: postgres <<<";
        EXPECT_EQ(rvz::linhaDaConexao(), expected);
        EXPECT_EQ(row(21).substr(static_cast<std::size_t>(c.column), 10), expected.substr(0, 10)) << c.base;
    }
}

TEST_F(MenuTest, ActionsOfLaterBuildsSaySoAndRegisteredOnesRun) {
    rt::setName("NCNN", 1);
    std::vector<std::string> ran;
    ScreenAtKeyWait at;
    keys("B{WAIT}{ESC}");
    rvz::UPLOAD("", "", "DBFNTX");
    EXPECT_EQ(seen(at.dumps(), "Exportacao ainda nao disponivel nesta versao"), 1);

    rt::registerRoutine("IMPORTAR", [&](std::span<rt::Value> a) {
        ran.push_back("IMPORTAR(" + (a.empty() ? std::string() : a[0].str()) + ")");
        return rt::Value();
    });
    keys(
        "DA"
        "DB"
        "D{ESC}"
        "E"
        "{ESC}");
    rvz::UPLOAD("", "", "DBFNTX");
    EXPECT_EQ(ran, (std::vector<std::string>{"IMPORTAR()", "IMPORTAR(T)", "IMPORTAR()"}));
}

TEST_F(MenuTest, ImportScreenReplacesTheMenuAndShowsTheCursorAtItsField) {
    rt::setName("NCNN", 1);
    rvz::registerImportRoutines();
    // D then A (one table), and E: the field waits, Esc leaves it and the menu.
    for (const char* script : {"DA{ESC}{ESC}", "E{ESC}{ESC}"}) {
        ScreenAtKeyWait at;
        keys(script);
        rvz::UPLOAD("", "", "DBFNTX");
        const auto& dumps = at.dumps();
        const auto field = std::find_if(dumps.begin(), dumps.end(), [](const std::string& d) {
            return d.find("arquivo(s).....:") != std::string::npos;
        });
        ASSERT_NE(field, dumps.end()) << script;
        const std::string& d = *field;
        EXPECT_NE(d.find("RovIveza - Modulo de Importacao"), std::string::npos) << d;
        EXPECT_NE(d.find("arquivo(s).....: m001_dbf"), std::string::npos) << d;
        // Nothing of the title screen's box or of the menu under the form.
        for (const char* menu : {"O P C O E S", "Comunicar com Banco", "\u2554", "\u2551"})
            EXPECT_EQ(d.find(menu), std::string::npos) << script << ": " << menu << "\n" << d;
        EXPECT_TRUE(at.cursors()[static_cast<std::size_t>(field - dumps.begin())]) << script;
    }
}

// The export's and the backup's work screens: their title row holds none
// of the title screen's frame (its right side stood at column 78).
TEST_F(MenuTest, WorkScreensTitleRowsHoldNothingOfTheTitleScreen) {
    rt::setName("NCNN", 1);
    rvz::registerExportRoutines();
    struct Case {
        const char* keys;
        const char* title;
    };
    for (const Case& c : {Case{"B{ESC}{ESC}", "Modulo para Exportar"}, Case{"FB{ESC}{ESC}{ESC}", "Modulo para Baixar Backup"}}) {
        SCOPED_TRACE(c.keys);
        ScreenAtKeyWait at;
        keys(c.keys);
        rvz::UPLOAD("", "", "DBFNTX");
        const auto& dumps = at.dumps();
        const auto form = std::find_if(dumps.begin(), dumps.end(),
                                       [&](const std::string& d) { return d.find(c.title) != std::string::npos; });
        ASSERT_NE(form, dumps.end());
        std::istringstream rows(*form);
        std::string row;
        for (int r = 0; r <= 2 && std::getline(rows, row); ++r) {}
        EXPECT_NE(row.find(c.title), std::string::npos) << row;
        EXPECT_EQ(row.find("\u2551"), std::string::npos) << row;
    }
}

TEST_F(MenuTest, UnattendedExportRunsOnceWithoutPaintingAndFailsWhenItCannot) {
    struct Case {
        int ncnn;
        bool registered;
        int exitStatus;
        const char* logged;
    };
    // The exit status only ever rises during a run: the clean case goes first.
    const Case cases[] = {
        {2, true, 0, nullptr},
        {0, true, 1, "Nao existe nenhuma conexao aberta"},
        {2, false, 1, "Exportacao ainda nao disponivel nesta versao"},
    };
    for (const Case& c : cases) {
        screen().clear();
        rt::setName("W_EXP_DBF", "S");
        rt::setName("NCNN", c.ncnn);
        std::vector<std::string> ran;
        if (c.registered)
            rt::registerRoutine("EXPORTAR", [&](std::span<rt::Value> a) {
                ran.push_back(a.empty() ? std::string() : a[0].str());
                return rt::Value(true);
            });
        else rt::registerRoutine("EXPORTAR", nullptr);
        testing::internal::CaptureStderr();
        keys("");
        rvz::UPLOAD("", "", "DBFNTX");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rt::exitStatus(), c.exitStatus) << c.ncnn;
        if (c.logged) {
            EXPECT_NE(err.find(c.logged), std::string::npos) << err;
        }
        EXPECT_EQ(ran, c.ncnn > 0 && c.registered ? std::vector<std::string>{"S"} : std::vector<std::string>{});
        EXPECT_EQ(row(0), std::string(80, ' '));
    }
}

// --- The connect dialog ------------------------------------------------------

TEST_F(MenuTest, TypeMustBeMOrP) {
    ScreenAtKeyWait at;
    keys("X{WAIT}{ESC}");
    EXPECT_FALSE(rvz::COMUNICAR());
    EXPECT_EQ(seen(at.dumps(), "Somente pode ser M-P !"), 1);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(MenuTest, TypeCheckFillsTheEmptyFieldsWithTheTypesDefaults) {
    struct Case {
        const char* tipo;
        const char* host;
        const char* usuario;
    };
    for (const Case& c : {Case{"P", "460.1.3.7", "postgres"}, Case{"M", "localhost", "root"}}) {
        rvz::CamposDeConexao f{c.tipo, "", " ", "", ""};
        ASSERT_TRUE(rvz::CON_001(f));
        EXPECT_EQ(f.host.substr(0, f.host.find(' ')), c.host);
        EXPECT_EQ(f.host.size(), 28u + (c.tipo[0] == 'M' ? 5u : 0u));
        EXPECT_EQ(f.base, "korvo        " + std::string(20, ' '));
        EXPECT_EQ(f.usuario.substr(0, f.usuario.find(' ')), c.usuario);
        EXPECT_EQ(f.senha, "wubdex" + std::string(14, ' '));
    }
    rvz::CamposDeConexao kept{"M", "db.host", "x", "u", "pw"};
    ASSERT_TRUE(rvz::CON_001(kept));
    EXPECT_EQ(kept.host + kept.base + kept.usuario + kept.senha, "db.hostxupw");
}

// Started from a station file, the dialog's values are the file's, trimmed.
// The fields keep the room the file gives (host 120; database and user as
// wide as their defaults): longer values typed over them are sent whole,
// and a database of 20 characters does not fill its field and move the
// cursor on by itself, so the Enter after it lands on the user.
TEST_F(MenuTest, ValuesLoadedTrimmedLeaveTheFieldsTheirWidth) {
    rt::setName("WARQUI1", "127.0.0.1");
    rt::setName("WBASED1", "caixa");
    rt::setName("WUSUAR1", "rvbars");
    const std::string host = "h" + std::string(30, 'o') + ".internal";  // 40
    const std::string base = "loja_matriz_filial01";                   // 20
    ASSERT_EQ(host.size(), 40u);
    ASSERT_EQ(base.size(), 20u);
    ScreenAtKeyWait at;
    keys("P" + host + "{ENTER}" + base + "{ENTER}rvz_user{ENTER}pw{ENTER}{WAIT}");
    EXPECT_TRUE(rvz::COMUNICAR());
    EXPECT_EQ(calls_, (std::vector<std::string>{"add 4 HST=" + host + ";DTB=" + base + ";UID=rvz_user;PWD=pw",
                                                "active 5", "wait NOWAIT "}));
    EXPECT_EQ(rt::trimBlanks(rt::nameText("WARQUI1")), host);
    EXPECT_EQ(rt::trimBlanks(rt::nameText("WBASED1")), base);
    // The whole host shows, and the 120 columns of its field stop short of
    // the frame (column 79).
    EXPECT_TRUE(at.showed("Host...........: " + host + std::string(17, ' ')));
    EXPECT_FALSE(at.showed("Host...........: " + host + std::string(18, ' ')));
}

TEST_F(MenuTest, ConnectStringCarriesAPortGivenWithTheHost) {
    EXPECT_EQ(rvz::stringDeConexaoDoDialogo({"P", "127.0.0.1:5437  ", "korvo ", "rvz", "a b=c  "}),
              "HST=127.0.0.1;DTB=korvo;UID=rvz;PWD=a b=c;PRT=5437");
    EXPECT_EQ(rvz::stringDeConexaoDoDialogo({"M", "db", "k", "root", "    "}), "HST=db;DTB=k;UID=root");
}

TEST_F(MenuTest, RefusedConnectionLeavesNoMainConnection) {
    rt::setName("NCNN", 2);
    rt::setName("V_TIPO_BANCO_DADOS", "M");
    answer_ = -1;
    ScreenAtKeyWait at;
    keys("P{ENTER}{ENTER}{ENTER}secret{ENTER}{WAIT}{ESC}");
    EXPECT_FALSE(rvz::COMUNICAR());
    EXPECT_EQ(seen(at.dumps(), " Erro de Conexao , olhe o sql1.log"), 1);
    EXPECT_EQ(calls_, (std::vector<std::string>{"add 4 HST=localhost;DTB=korvo;UID=postgres;PWD=secret"}));
    EXPECT_EQ(rt::nameNumber("NCNN"), 0);
    EXPECT_EQ(rt::nameText("V_TIPO_BANCO_DADOS"), " ");
}

// The type's check puts its six-character default in the empty password;
// a shorter password typed over it is sent alone, without the default's
// tail the operator cannot see behind the stars.
TEST_F(MenuTest, AShortPasswordTypedOverTheDefaultIsSentAlone) {
    ScreenAtKeyWait at;
    keys("P{ENTER}{ENTER}{ENTER}abc{ENTER}{WAIT}");
    EXPECT_TRUE(rvz::COMUNICAR());
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_[0], "add 4 HST=localhost;DTB=korvo;UID=postgres;PWD=abc");
    EXPECT_GE(seen(at.dumps(), "Senha..........: ***   "), 1);
    EXPECT_EQ(rt::nameText("V_SENHA"), "abc" + std::string(17, ' '));
}

TEST_F(MenuTest, PasswordShowsAsStarsWhileTypedAndWhenTheFormComesBack) {
    answer_ = -1;  // refused: the form comes back with the values typed
    ScreenAtKeyWait at;
    // The type's check fills the empty password with its default: cleared
    // before typing.
    keys("P{ENTER}{ENTER}{ENTER}{CTRL-Y}s3cr3t{ENTER}{WAIT}{ESC}");
    EXPECT_FALSE(rvz::COMUNICAR());
    EXPECT_FALSE(at.showed("s3cr3t"));
    EXPECT_FALSE(at.showed("wubdex"));
    EXPECT_EQ(seen(at.dumps(), "Senha..........: ***  "), 1);  // three of six typed
    // All six, in the form that comes back after the refusal.
    ASSERT_FALSE(at.dumps().empty());
    EXPECT_NE(at.dumps().back().find("Senha..........: ******    "), std::string::npos) << at.dumps().back();
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_NE(calls_[0].find(";PWD=s3cr3t"), std::string::npos) << calls_[0];
}

TEST_F(MenuTest, EscLeavesTheMainConnectionAsItWas) {
    rt::setName("NCNN", 2);
    rt::setName("V_TIPO_BANCO_DADOS", "M");
    keys("{ESC}");
    EXPECT_FALSE(rvz::COMUNICAR());
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(rt::nameNumber("NCNN"), 2);
    EXPECT_EQ(rt::nameText("V_TIPO_BANCO_DADOS"), "M");
}

TEST_F(MenuTest, NewConnectionBecomesTheMainOneAndTheOldOneStaysOpen) {
    rt::setName("NCNN", 2);
    ScreenAtKeyWait at;
    keys("M{ENTER}{ENTER}root{CTRL-Y}{ENTER}pw{CTRL-Y}{ENTER}{WAIT}");
    rt::setName("WARQUI1", "db.example:3311" + std::string(18, ' '));
    EXPECT_TRUE(rvz::COMUNICAR());
    EXPECT_EQ(calls_, (std::vector<std::string>{"add 3 HST=db.example;DTB=korvo;UID=root;PWD=pw;PRT=3311", "active 5",
                                                "wait NOWAIT "}));
    EXPECT_EQ(seen(at.dumps(), "Conexao OK, Numero da Conexao 5"), 1);
    EXPECT_EQ(seen(at.dumps(), "Banco MySql"), 1);
    EXPECT_EQ(rt::nameNumber("NCNN"), 5);
    EXPECT_EQ(rt::nameText("V_TIPO_BANCO_DADOS"), "M");
    EXPECT_EQ(rt::nameText("V_MYSQL_POSTRGRES"), "M");
    EXPECT_EQ(rt::nameText("WUSUAR1").substr(0, 5), "root ");
    EXPECT_EQ(rt::nameText("V_SENHA").substr(0, 3), "pw ");
}

TEST_F(MenuTest, ConnectingFromTheMenuShowsTheNewConnectionLine) {
    // The old line is longer: none of it may stay around the new one.
    rt::setName("NCNN", 2);
    rt::setName("WBASED1", "a_rather_long_database_name");
    keys("AP{ENTER}korvo{CTRL-Y}{ENTER}{ENTER}{ENTER}{WAIT}{ESC}");
    rvz::UPLOAD("", "", "DBFNTX");
    const std::string line = ">>> PostgreSql = Conexao.: 5 = Dados.: korvo = Usuario.: postgres <<<";
    // Centred: column (78 - 69) / 2 = 4; blanks everywhere else inside the frame.
    std::string expected = std::string(2, ' ') + line;
    expected.resize(76, ' ');
    EXPECT_EQ(row(21).substr(2, 76), expected);
}

}  // namespace
