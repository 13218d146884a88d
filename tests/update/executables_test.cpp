// The executables table: its selections, the expected start parameters, the
// starter of each program, and the start check that decides whether a
// program may run with the parameter it was given (no database here: users
// are never found, which the user-bound rules must treat as a refusal).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "update/executables.h"

namespace rvz {
namespace {

// SetUp gives each test a known start: "B" as the build kind, user "@SQ", all four role flags at
// "N", and the runner record at "A" with an empty date and time, so a test can see which of them a
// call changes.
class Executables : public testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        rt::declareGlobal("V_DBF_OU_BD", "B");
        rt::declareGlobal("VUSU", "@SQ");
        for (const char* flag : {"V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO",
                                 "V_EXECUTANDO_ROTINA_EXTERNA_DO_ZAZARAV", "V_EXECUTANDO_ROTINA_EXTERNA_DO_K_CONFIG"})
            rt::declareGlobal(flag, "N");
        rt::declareGlobal("V_EXECUTOU_O_KORVO005_S_N_NO_KCON_KWIN_KCOL", "A");
        rt::declareGlobal("V_EXECUTOU_O_KORVO005_DATA_NO_KCON_KWIN_KCOL", rt::Date{});
        rt::declareGlobal("V_EXECUTOU_O_KORVO005_HORA_NO_KCON_KWIN_KCOL", "");
    }

    // The code letters of a selection, in order.
    static std::string codes(const rt::Value& rows) {
        std::string out;
        // The exe_col constants count columns from one, hence the -1; each row's code letter is
        // appended in row order.
        for (std::size_t i = 0; i < rows.size(); ++i) out += rows.at(i).at(exe_col::kCodigo - 1).str();
        return out;
    }
};

// The first argument "A" asks for rows. The second is a filter letter, a list under "C" with codes
// in the third argument, or a file name. "T" under "C" gives all 22 rows; a list comes back in
// table order; a name matches regardless of case and surrounding spaces; an unknown letter, code
// or name gives no rows.
TEST_F(Executables, SelectionsByLetterCodeAndName) {
    struct Case {
        const char* campo;
        const char* codigos;  // third argument for "C"
        const char* expected;
    };
    const Case cases[] = {
        {"P", "", "CW5413FIOPLN6Y2SXHRQAU"},
        {"Y", "", "CW5413FIOPLN6Y2SXHRQAU"},
        {"X", "", "CW5413FIOPLN6Y2SXHRQ"},
        {"N", "", "CW5413FIOPL"},
        {"I", "", "N6Y2SXHRQ"},
        {"W", "", "CW5413FIOPLA"},
        {"L", "", "N6Y2SXHRQU"},
        {"D", "", "CW5413FIOPLN6Y2SXHRQ"},
        {"B", "", "CW54N6Y"},
        {"A", "", "13FIOPL2SXHRQ"},
        {"C", "T", "CW5413FIOPLN6Y2SXHRQAU"},
        {"C", "Q3U", "3QU"},  // table order, not the order asked
        {"C", "Z", ""},
        {" korvo001.EXE ", "", "1"},
        {"dorvek6d.com", "", "4"},  // the supervisor's name comes from its global
        {"nada.exe", "", ""},
        {"Z", "", ""},  // not a filter letter
    };
    for (const Case& c : cases) {
        const rt::Value rows = EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS("A", c.campo, c.codigos);
        // Even an empty selection must come back as an array, not nil.
        ASSERT_TRUE(rows.isArray()) << c.campo;
        EXPECT_EQ(codes(rows), c.expected) << c.campo << " " << c.codigos;
    }
}

// 22 rows of 11 columns each. The original spelling of a name stays next to its upper-case copy,
// and the order column runs to 22 on the last row.
TEST_F(Executables, RowsCarryUpperNameOrderAndTheUserBoundParameters) {
    const rt::Value all = EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS("A", "P");
    ASSERT_EQ(all.size(), 22u);
    const rt::Value& varivoda = all.at(1);
    ASSERT_EQ(varivoda.size(), 11u);
    EXPECT_EQ(varivoda.at(exe_col::kArquivo - 1).str(), "VarivOda.EXE");
    EXPECT_EQ(varivoda.at(exe_col::kArquivoMaiusculo - 1).str(), "VARIVODA.EXE");
    EXPECT_EQ(all.at(21).at(exe_col::kOrdem - 1).toInt(), 22);
    // No users table here: the second code is blank, the length stays.
    EXPECT_EQ(all.at(6).at(exe_col::kParamBanco - 1).str(), "--@SQ13      ");
    // Both user-bound parameters carry the user "@SQ" that SetUp declared.
    EXPECT_EQ(all.at(15).at(exe_col::kParamBanco - 1).str(), "new_@SQ13      ");
    // The supervisors' names follow their globals when the table is built.
    esquecerTabelaDeExecutaveis();
    rt::declareGlobal("V__KORVO004__SUPERVISOR__LINUX", "outro.com");
    // The name is matched without regard to case, so "OUTRO.COM" finds the row built from
    // "outro.com".
    EXPECT_EQ(codes(EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS("A", "OUTRO.COM")), "Y");
}

// "P" returns the parameter a program expects, as text. The answer changes when the build kind
// becomes "D", an unknown name gives "", and an unknown mode letter "X" gives nil.
TEST_F(Executables, ExpectedParameterFollowsTheBuildKind) {
    EXPECT_EQ(EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS("P", "korvo003.exe").str(), "quelbrantosivmedxak");
    EXPECT_EQ(EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS("P", "korvo005").str(), "K5");
    EXPECT_EQ(EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS("P", "nada").str(), "");
    rt::setName("V_DBF_OU_BD", "D");
    EXPECT_EQ(EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS("P", "KORVO003.EXE").str(), "pirandoselvuxtomabek");
    EXPECT_TRUE(EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS("X", "korvo003.exe").isNil());
}

// A program missing from the table, or an empty name, gets "Executavel" as its starter.
TEST_F(Executables, StarterOfEachProgram) {
    const std::pair<const char*, const char*> cases[] = {
        {"korvo001.exe", "VarivOda.EXE"}, {"korvo002", "kcolinux"},   {"KORVO003.EXE", "raruzizu.exe"},
        {"korvopro.exe", "raruzizu.exe"}, {"korvofis", "kcolinux"},   {"KORVOFOL.EXE", "raruzizu.exe"},
        {"korvoiex", "kcolinux"},         {"roviveza", "Executavel"}, {"", "Executavel"},
    };
    for (const auto& [exe, starter] : cases) EXPECT_EQ(EXECUTAVEL__QUAL_EXE_EXECUTA_O_EXE(exe), starter) << exe;
}

// Each row gives a program, the parameter it was started with, whether it may run, the kind
// reported and, when not empty, the exact refusal text. The korvo005 rows show that each accepted
// request word reports its own kind, and a request number of zero or an unknown word is refused.
TEST_F(Executables, StartCheck) {
    struct Case {
        const char* nome;
        const char* parametro;
        bool ok;
        const char* tipo;
        const char* mensagem;  // "" = not checked
    };
    const Case cases[] = {
        {"korvo003.exe", "", false, "",
         "Erro ao Executar \"korvo003.exe\", Parametro Nao Informado, Execute pelo \"raruzizu.exe\""},
        {"korvo001.exe", "mostrafelingubrazok", true, "", ""},
        {"korvo001.exe", "MOSTRAFELINGUBRAZOKextra", true, "", ""},
        {"korvo001.exe", "vaneltrusodimakperol", false, "",
         "Erro ao Executar \"korvo001.exe\", Execute pelo \"VarivOda.EXE\""},
        {"raruzizu.exe", "", true, "", ""},
        {"raruzizu.exe", "x", false, "",
         "Erro ao Executar \"raruzizu.exe\", Este Arquivo Nao Pode Ter Parametro Externo"},
        {"kcolinux", "K5", false, "", ""},
        {"roviveza", "qualquer", true, "", ""},
        {"KorvoAtu.exe", "x", true, "", ""},
        {"DATAHORA", "", true, "", ""},
        {"sqlkorvo", "qualquer", true, "", ""},
        {"nada.exe", "x", false, "", "Erro No Parametro Externo do Executavel nada.exe"},
        {"korvo005.exe", "K5", true, "", ""},
        {"korvo005.exe", "ROTINASR0004NSN000000G0000000004@SQ01", true, "5", ""},
        {"korvo005.exe", "SUPEXT", true, "S", ""},
        {"korvo005.exe", "SUPERVIR0009", true, "S", ""},
        {"korvo005.exe", "EXECUTAR0010", true, "E", ""},
        {"korvo005.exe", "ROTINASR0000", false, "", ""},
        {"korvo005.exe", "OUTRASXR0004", false, "", ""},  // not a request word
        {"korvo001.exe", "EXECUTAR0123", true, "G", ""},  // "K", "S", "5" pass it by
        {"korvo002", "K5", true, "5", ""},
        {"korvo003.exe", "BKP", true, "", ""},
        {"dorvek6b.com", "GCTOILCT3343WPI627653A6516875722TBQYLVR00000001000000000042", true, "", ""},
        {"korvofis.exe", "--ZZZ13ABCDEF", false, "",
         "Erro ao Executar \"korvofis.exe\", Execute pelo \"raruzizu.exe\""},
        {"korvofis", "new_ZZZ13ABCDEF", false, "", ""},
        {"korvofis", "new_ZZZ14ABCDEF", false, "", ""},
    };
    for (const Case& c : cases) {
        const StartCheck r = executavelPodeExecutar(c.nome, c.parametro);
        EXPECT_EQ(r.ok, c.ok) << c.nome << " " << c.parametro;
        EXPECT_EQ(r.tipo, c.tipo) << c.nome << " " << c.parametro;
        // An empty expected message means the text is not compared.
        if (*c.mensagem) {
            EXPECT_EQ(r.mensagem, c.mensagem) << c.nome << " " << c.parametro;
        }
    }
}

// Each accepted routine parameter turns its own role flag from SetUp's "N" to "S". The last check
// shows that the korvo003 routine sets only its flag and leaves the other one at "N".
TEST_F(Executables, AcceptedRoutineLettersSetTheRoleFlags) {
    EXPECT_TRUE(executavelPodeExecutar("korvo005", "ROTINASR0004NSN").ok);
    EXPECT_EQ(rt::nameText("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005"), "S");
    EXPECT_TRUE(executavelPodeExecutar("korvo005", "K4").ok);
    EXPECT_EQ(rt::nameText("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO"), "S");
    EXPECT_TRUE(executavelPodeExecutar("korvo003.exe", "ROTINASR1001NSN").ok);
    EXPECT_EQ(rt::nameText("V_EXECUTANDO_ROTINA_EXTERNA_DO_K_CONFIG"), "S");
    EXPECT_EQ(rt::nameText("V_EXECUTANDO_ROTINA_EXTERNA_DO_ZAZARAV"), "N");
}

TEST_F(Executables, RunnerStampInTheRuleThreeParameter) {
    // The standard-routine runner appends its start date, time and "_S".
    EXPECT_TRUE(executavelPodeExecutar("korvo002", "helmatroskivudenbra20221110060841_S").ok);
    // The stamp "20221110060841" is split into date 20221110 and time 06:08:41.
    EXPECT_EQ(rt::nameText("V_EXECUTOU_O_KORVO005_S_N_NO_KCON_KWIN_KCOL"), "S");
    EXPECT_EQ(rt::DTOS(rt::getName("V_EXECUTOU_O_KORVO005_DATA_NO_KCON_KWIN_KCOL").date()), "20221110");
    EXPECT_EQ(rt::nameText("V_EXECUTOU_O_KORVO005_HORA_NO_KCON_KWIN_KCOL"), "06:08:41");
    // Without a readable stamp nothing is recorded, the token still passes.
    rt::setName("V_EXECUTOU_O_KORVO005_S_N_NO_KCON_KWIN_KCOL", "A");
    // Reset first, so that an unchanged "A" after the call proves nothing was recorded from the
    // unreadable stamp.
    EXPECT_TRUE(executavelPodeExecutar("korvo002", "helmatroskivudenbraxx_S").ok);
    EXPECT_EQ(rt::nameText("V_EXECUTOU_O_KORVO005_S_N_NO_KCON_KWIN_KCOL"), "A");
}

// In check mode the answer is logical and the kind comes back through the pointer. An accepted
// start shows no screen. A refusal clears the kind to "" and shows its message at a key wait.
TEST_F(Executables, CheckModeReturnsTheKindAndShowsTheRefusal) {
    testing::ScreenAtKeyWait seen;
    std::string tipo = "?";
    EXPECT_TRUE(EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS("C", "korvo005.exe", "SUPEXT", &tipo).logical());
    EXPECT_EQ(tipo, "S");
    EXPECT_TRUE(seen.dumps().empty());
    EXPECT_FALSE(EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS("C", "korvo003.exe", "", &tipo).logical());
    EXPECT_EQ(tipo, "");
    ASSERT_FALSE(seen.dumps().empty());
    EXPECT_NE(seen.dumps().back().find("Parametro Nao Informado"), std::string::npos) << seen.dumps().back();
}

}  // namespace
}  // namespace rvz
