// The data-entry form on the memory console with scripted keys: dialog
// mode with its validation, exit and confirmation rules, the drawing
// rules, and inserts and alterations of a DBF table with the stamp and the
// insert lock that hands out free codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "form/form.h"
#include "form/form_helpers.h"
#include "form/form_insert_lock.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/settings.h"
#include "runtime/workarea.h"

namespace {

using rvz::testing::ConsoleTest;
using rvz::testing::ScreenAtKeyWait;

// Describes one form field; estado and deveValidar default to S, and passing an empty deveValidar
// leaves the must-validate slot unset.
struct Campo {
    Campo(std::string r, rt::Value v, std::string pic = {}, std::string val = {}, int lr = 0, int lc = 0, int er = 0,
          int ec = 0, std::string est = "S", std::string tab = {}, std::string expr = {}, std::string step = {},
          std::string dv = "S")
        : rotulo(std::move(r)),
          valor(std::move(v)),
          picture(std::move(pic)),
          valid(std::move(val)),
          linRot(lr),
          colRot(lc),
          linEnt(er),
          colEnt(ec),
          estado(std::move(est)),
          campoTabela(std::move(tab)),
          expressao(std::move(expr)),
          passo(std::move(step)),
          deveValidar(std::move(dv)) {}
    std::string rotulo;
    rt::Value valor;
    std::string picture;
    std::string valid;
    int linRot, colRot, linEnt, colEnt;
    std::string estado;
    std::string campoTabela;
    std::string expressao;
    std::string passo;
    std::string deveValidar;
};

// Maps a Campo onto the form's 30-slot row: 0 label, 1 value, 2 picture, 5 must-validate flag, 6
// valid expression, 7 table field, 8 expression, 17 to 20 label and entry row and column, 23
// state, 27 line step. Slots not set here keep their default value.
rt::Value linha(const Campo& c) {
    rt::Array a(30);
    a[0] = rt::Value(c.rotulo);
    a[1] = c.valor;
    a[2] = rt::Value(c.picture);
    // Only a non-empty flag is stored, so a field built with deveValidar "" has no must-validate
    // flag at all, which CONSIST_ then skips.
    if (!c.deveValidar.empty()) a[5] = rt::Value(c.deveValidar);
    a[6] = rt::Value(c.valid);
    a[7] = rt::Value(c.campoTabela);
    a[8] = rt::Value(c.expressao);
    a[17] = rt::Value::integer(c.linRot);
    a[18] = rt::Value::integer(c.colRot);
    a[19] = rt::Value::integer(c.linEnt);
    a[20] = rt::Value::integer(c.colEnt);
    a[23] = rt::Value(c.estado);
    a[27] = rt::Value(c.passo);
    return rt::Value::array(std::move(a));
}

// Fields keep the given order, so field n of the form is index n-1 here, matching the 1-based
// WSAYINC[n,2] in expressions.
rt::Value campos(std::initializer_list<Campo> cs) {
    rt::Array a;
    for (const auto& c : cs) a.push_back(linha(c));
    return rt::Value::array(std::move(a));
}

// Reads slot 1 (the value) of 1-based field campo, the same cell that WSAYINC[campo,2] names.
const rt::Value& valor(const rt::Value& wsayinc, std::size_t campo) { return wsayinc.at(campo - 1).at(1); }

// Adds two named routines for the forms to call: FORMTEST_OK counts its calls and keeps the
// WSAYINC it saw, and FORMTEST_SAIR_NAO_UMA_VEZ returns false on its first call and true
// afterwards, so it refuses the first exit.
class FormTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        chamadas_ = 0;
        // Registered again in every SetUp so that the captured this is the current fixture; a
        // lambda left over from an earlier test would write to a destroyed object.
        rt::registerRoutine("FORMTEST_OK", [this](std::span<rt::Value>) {
            ++chamadas_;
            visto_ = rt::getName("WSAYINC");
            return rt::Value(true);
        });
        rt::registerRoutine("FORMTEST_SAIR_NAO_UMA_VEZ",
                            [this](std::span<rt::Value>) { return rt::Value(++saidas_ > 1); });
        rvz::registerFormRoutines();
    }
    int chamadas_ = 0;
    int saidas_ = 0;
    rt::Value visto_;
};

// A blank text of the given width; the width is the entry width, so texto(8) filled with "ana"
// reads back as "ana" plus five spaces.
rt::Value texto(int largura) { return rt::Value(std::string(static_cast<std::size_t>(largura), ' ')); }

TEST_F(FormTest, DialogValidatesRunsTheFunctionWithoutAQuestionAndEditsTheArrayInPlace) {
    // Picture @! upper-cases the name and G_CONSTR refuses it when empty; Qtd is a three-digit
    // integer with picture 999.
    rt::Value f = campos({{"Nome:", texto(8), "@!", "G_CONSTR(WSAYINC[1,2])", 5, 2, 5, 10},
                          {"Qtd:", rt::Value::integer(0, 3), "999", "", 6, 2, 6, 10}});
    rvz::LerCampos a;
    a.WPAR1 = "D";
    a.WSAYINC1 = f;
    a.WFUNCAO_P_EXECUTAR = "FORMTEST_OK";
    // The empty name is refused (the message waits out its time), then
    // accepted; no question is asked in dialog mode without WCONFIRMA: a
    // question would meet the dry script's Esc and answer no.
    ScreenAtKeyWait seen;
    // The first Enter is refused on the empty name, and {WAIT} lets the message time run out
    // before "ana" is typed.
    keys("{ENTER}{WAIT}ana{ENTER}7{ENTER}");
    EXPECT_TRUE(rvz::LER_CAMPOS(a));
    EXPECT_TRUE(rt::getName("WOK_TELA_LE_CAMPOS").logical());
    EXPECT_EQ(chamadas_, 1);
    EXPECT_EQ(valor(f, 1).str(), "ANA     ");
    EXPECT_EQ(valor(f, 2).toInt(), 7);
    EXPECT_TRUE(visto_.identical(f));  // the function reads the same array
    EXPECT_TRUE(seen.showed("Este Campo Nao pode ser Vazio..."));
    // Columns 0 to 4 of row 5 held the label at column 2; blanks there show that what was under
    // the form was put back.
    EXPECT_EQ(row(5).substr(0, 5), std::string(5, ' '));  // the screen came back
}

TEST_F(FormTest, EscapeLeavesOrRedrawsKeepingTheValuesAsTheExitFunctionSays) {
    {
        // Without W_FUNCAO_SAIR, Esc closes the form at once, before the function to execute is
        // ever called.
        rt::Value f = campos({{"Nome:", texto(8), "", "", 5, 2, 5, 10}});
        rvz::LerCampos a;
        a.WSAYINC1 = f;
        a.WFUNCAO_P_EXECUTAR = "FORMTEST_OK";
        keys("{ESC}");
        EXPECT_FALSE(rvz::LER_CAMPOS(a));  // the default exit function leaves
        EXPECT_FALSE(rt::getName("WOK_TELA_LE_CAMPOS").logical());
        EXPECT_EQ(chamadas_, 0);
    }
    rt::Value f = campos({{"Nome:", texto(8), "", "", 5, 2, 5, 10}, {"Cod:", texto(4), "", "", 6, 2, 6, 10}});
    rvz::LerCampos a;
    a.WSAYINC1 = f;
    a.WFUNCAO_P_EXECUTAR = "FORMTEST_OK";
    a.W_FUNCAO_SAIR = "FORMTEST_SAIR_NAO_UMA_VEZ";
    ScreenAtKeyWait seen;
    // The exit function refuses the Esc, so the form is redrawn; the Enter after it passes field
    // 1, which keeps bob, and x fills field 2.
    keys("bob{ENTER}{ESC}{ENTER}x{ENTER}");
    EXPECT_TRUE(rvz::LER_CAMPOS(a));
    EXPECT_EQ(saidas_, 1);
    EXPECT_EQ(valor(f, 1).str(), "bob     ");
    EXPECT_EQ(valor(f, 2).str(), "x   ");
    // After the refused exit the form was drawn again with "bob" in place.
    ASSERT_GE(seen.dumps().size(), 6u);
    EXPECT_NE(seen.dumps()[5].find("bob"), std::string::npos);
}

TEST_F(FormTest, OwnQuestionAndMissingFunctionKeepTheFormOpen) {
    rt::Value f = campos({{"Nome:", texto(4), "", "", 5, 2, 5, 10}});
    rvz::LerCampos a;
    a.WSAYINC1 = f;
    a.WCONFIRMA = "Continua";
    a.WFUNCAO_P_EXECUTAR = "FORMTEST_OK";
    // The a fills the field, Enter ends it, the own question gets n, Enter passes the redrawn
    // field again, and s confirms; the function runs only after the yes.
    keys("a{ENTER}n{ENTER}s");  // "N" draws the form again, then "S"
    EXPECT_TRUE(rvz::LER_CAMPOS(a));
    EXPECT_EQ(chamadas_, 1);

    // With no question and an empty function name, Enter only shows the error and the form stays
    // open until the Esc.
    a.WCONFIRMA.reset();
    a.WFUNCAO_P_EXECUTAR.clear();
    ScreenAtKeyWait seen;
    keys("{ENTER}{WAIT}{ESC}");
    EXPECT_FALSE(rvz::LER_CAMPOS(a));
    EXPECT_TRUE(seen.showed("funcao_p_executar vazio"));
}

// With WNRODECODIGOS 1 only field 1 is read first; field 2, in state N during that phase, becomes
// editable after it, and field 3 is only shown.
TEST_F(FormTest, DialogWithKeyFieldsReadsTheKeysFirstThenOpensTheRest) {
    rt::Value f = campos({{"Chave:", texto(3), "", "", 5, 2, 5, 12},
                          {"Valor:", texto(3), "", "", 6, 2, 6, 12, "N"},
                          {"Fixo:", rt::Value(std::string("f")), "", "", 7, 2, 7, 12, "A"}});
    rvz::LerCampos a;
    a.WSAYINC1 = f;
    a.WNRODECODIGOS = 1;
    a.WFUNCAO_P_EXECUTAR = "FORMTEST_OK";
    keys("k{ENTER}v{ENTER}");
    EXPECT_TRUE(rvz::LER_CAMPOS(a));
    EXPECT_EQ(valor(f, 1).str(), "k  ");
    EXPECT_EQ(valor(f, 2).str(), "v  ");
    // The form writes the states back into the caller's array: field 2 ends as S and the A of
    // field 3 ends as N.
    EXPECT_EQ(f.at(1).at(23).str(), "S");  // opened after the key phase
    EXPECT_EQ(f.at(2).at(23).str(), "N");  // shown
    EXPECT_EQ(chamadas_, 1);
}

// All row numbers are 0, so placement comes only from WDOS (first row 6) and the line steps in
// slot 27.
TEST_F(FormTest, RowsFollowTheLineStepsFromTheFirstRowAndShownFieldsCarryTheirDescription) {
    rt::Value f = campos({{"A:", rt::Value(std::string("x")), "", "", 0, 2, 0, 10, "A"},
                          {"B:", rt::Value(std::string("y")), "", "", 0, 30, 0, 40, "A", "", "", "S"},
                          {"C:", rt::Value(std::string("z")), "", "", 0, 2, 0, 10, "A", "", "", "3"},
                          {"H:", rt::Value(std::string("h")), "", "", 0, 2, 0, 10, "B"},
                          {"D:", rt::Value::integer(42, 5), "99999", "", 0, 2, 0, 10, "A"}});
    f.at(4).arr()->at(10) = rt::Value(std::string("'Quarenta'"));  // description expression
    rvz::LerCampos a;
    a.WPAR1 = "V";
    a.WSAYINC1 = f;
    a.WDOS = 6;
    ScreenAtKeyWait seen;
    // A single key gives the read a key wait, so the finished screen is captured in a dump.
    keys("x");
    rvz::LER_CAMPOS(a);
    ASSERT_FALSE(seen.dumps().empty());
    std::vector<std::string> rows;
    std::string d = seen.dumps().back();
    // Splits the dump on newlines; p <= d.size() also keeps an empty last row when the dump ends
    // in a newline.
    for (std::size_t p = 0; p <= d.size();) {
        std::size_t n = d.find('\n', p);
        if (n == std::string::npos) n = d.size();
        rows.push_back(d.substr(p, n - p));
        p = n + 1;
    }
    ASSERT_GE(rows.size(), 11u);
    EXPECT_NE(rows[6].find("A: x"), std::string::npos);
    EXPECT_NE(rows[6].find("B: y"), std::string::npos);                // "S": the same row
    EXPECT_NE(rows[9].find("C: z"), std::string::npos);                // 3 rows below
    // H is in state B and is neither drawn nor given a row, so D follows C directly on row 10.
    // Picture 99999 shows 42 as 00042, and the description is joined to it with a dash.
    EXPECT_NE(rows[10].find("D: 00042-Quarenta"), std::string::npos);  // hidden field takes no row
    EXPECT_EQ(d.find("H: h"), std::string::npos);
}

TEST_F(FormTest, ButtonKeyLineDropsVoltarThenEscWhenTooLong) {
    struct Case {
        std::string caption;
        std::string esperado;
    };
    // The & marker is dropped from the caption. A 67-character caption loses -Voltar, and a
    // 75-character one loses ESC as well.
    const Case cases[] = {
        {"&Ok", "ESC-Voltar  Ok"},
        {std::string(67, 'x'), "ESC  " + std::string(67, 'x')},
        {std::string(75, 'y'), std::string(75, 'y')},
    };
    // Every case builds a fresh field and form, so no state carries over between captions.
    for (const auto& c : cases) {
        rt::Value f = campos({{"A:", texto(3), "", "", 5, 2, 5, 10}});
        rvz::LerCampos a;
        a.WSAYINC1 = f;
        a.WPULAR = "  ";
        a.WBOTOES_BTNBAR = rt::arr({rt::arr({"O", rt::Value(c.caption), "FORMTEST_OK"})});
        ScreenAtKeyWait seen;
        keys("{ESC}");
        EXPECT_FALSE(rvz::LER_CAMPOS(a));
        ASSERT_FALSE(seen.dumps().empty());
        const std::string& d = seen.dumps().back();
        EXPECT_NE(d.find(c.esperado), std::string::npos) << c.caption;
        // Only the longest caption is checked for the absence of ESC, since the shorter ones still
        // show it.
        if (c.caption.size() > 70) {
            EXPECT_EQ(d.find("ESC"), std::string::npos);
        }
    }
}

TEST_F(FormTest, ButtonsShowTheFormUntilTheEditingButtonAndCloseOnTrue) {
    rt::Value f = campos({{"A:", texto(3), "", "", 5, 2, 5, 10}});
    rvz::LerCampos a;
    a.WSAYINC1 = f;
    a.WFUNCAO_P_EXECUTAR = "FORMTEST_OK";
    // Button E has S in slot 8 and button F has S in slot 9. F runs FORMTEST_OK and closes the
    // form when that returns true.
    a.WBOTOES_BTNBAR =
        rt::arr({rt::arr({"E", "&Editar", "", rt::Value(), rt::Value(), rt::Value(), rt::Value(), rt::Value(), "S"}),
                 rt::arr({"F", "&Fim", "FORMTEST_OK", rt::Value(), rt::Value(), rt::Value(), rt::Value(), rt::Value(),
                          rt::Value(), "S"})});
    // Pressing f goes straight to the Fim button, so the form is only shown; the button's true
    // return closes it without a confirmation, hence false.
    keys("f");
    EXPECT_FALSE(rvz::LER_CAMPOS(a));  // closed by the button, not confirmed
    EXPECT_EQ(chamadas_, 1);
    EXPECT_EQ(f.at(0).at(23).str(), "N");  // shown, not editable

    // e opens editing, and after the field is filled the function to execute runs, which brings
    // the call count to 2.
    keys("eabc{ENTER}");
    EXPECT_TRUE(rvz::LER_CAMPOS(a));
    EXPECT_EQ(valor(f, 1).str(), "abc");
    EXPECT_EQ(chamadas_, 2);
}

TEST_F(FormTest, EndOfFormValidationStopsAtTheFirstFailureAndPointsTheReadAtIt) {
    rt::registerRoutine("FORMTEST_CHECK", [](std::span<rt::Value> a) { return rt::Value(a[0].str() != "bad"); });
    // FORMTEST_CHECK fails only on the value bad; field 4 is bad but has no must-validate flag,
    // and field 6 is the bad one that is checked.
    rt::Value f = campos(
        {{"K", rt::Value(std::string("k")), "", "FORMTEST_CHECK(WSAYINC[1,2])"},
         {"1", rt::Value(std::string("ok")), "", "FORMTEST_CHECK(WSAYINC[2,2])"},
         {"2", rt::Value(std::string("ok")), "", "FORMTEST_CHECK(WSAYINC[3,2])", 0, 0, 0, 0, "A"},
         {"3", rt::Value(std::string("bad")), "", "FORMTEST_CHECK(WSAYINC[4,2])", 0, 0, 0, 0, "S", "", "", "", ""},
         {"4", rt::Value(std::string("ok")), "", "FORMTEST_CHECK(WSAYINC[5,2])"},
         {"5", rt::Value(std::string("bad")), "", "FORMTEST_CHECK(WSAYINC[6,2])"}});
    // Clears queued keys so that the inkey calls below read only what CONSIST_ queued.
    rt::clearTypeAhead();
    EXPECT_FALSE(rvz::CONSIST_(f, "A"));
    // Fields 2, 5 and 6 were validated (3 is read-only, 4 has no
    // must-validate flag): two Enters bring the next read to the failing one.
    EXPECT_EQ(rt::inkey(), 13);
    EXPECT_EQ(rt::inkey(), 13);
    // 0 means no third key was queued, so the read stops on field 6 and not past it.
    EXPECT_EQ(rt::inkey(), 0);
    EXPECT_FALSE(rt::getName("V_CONSISTIR_NO_FINAL").logical());

    // With field 6 fixed, the only remaining bad value sits in field 4, which is never validated.
    f.at(5).arr()->at(1) = rt::Value(std::string("ok"));
    EXPECT_TRUE(rvz::CONSIST_(f, "A"));
    f.at(0).arr()->at(1) = rt::Value(std::string("bad"));
    EXPECT_TRUE(rvz::CONSIST_(f, "A"));   // field 1 is a key outside insert mode
    EXPECT_FALSE(rvz::CONSIST_(f, "I"));  // and is checked in insert mode
}

TEST_F(FormTest, ValidatorsOfOneLetterChoicesAndTexts) {
    const rt::Value teclas = rt::arr({"S", "N"});
    const rt::Value textos = rt::arr({"Sim", "Nao quero"});
    struct Case {
        const char* valor;
        const char* modo;
        const char* retorna;
        rt::Value esperado;
        const char* naTela;
    };
    // Columns: value, mode, return flag, expected result and expected text at row 3, column 4.
    // Texts are padded to 9, the length of Nao quero.
    const Case cases[] = {
        {"S", "", "N", rt::Value(true), "Sim      "},
        {"N", "", "N", rt::Value(true), "Nao quero"},
        {"S", "E", "S", rt::Value(std::string("Sim")), nullptr},
        {"X", "E", "S", rt::Value(std::string(" ")), nullptr},
        {"X", "E", "N", rt::Value(true), nullptr},
    };
    for (const auto& c : cases) {
        // Clearing first makes textAt read only what this call drew.
        screen().clear();
        rt::Value r = rvz::G_CON_SN(3, 4, rt::Value(std::string(c.valor)), teclas, textos, c.modo, "", c.retorna);
        // Accepts either the very same value or one of the same type with equal content, since a
        // result may be a new Value.
        EXPECT_TRUE(r.identical(c.esperado) || (r.isString() && c.esperado.isString() && r.str() == c.esperado.str()) ||
                    (r.isLogical() && c.esperado.isLogical() && r.logical() == c.esperado.logical()))
            << c.valor << c.modo;
        if (c.naTela) {
            EXPECT_EQ(screen().textAt(3, 4, 9), c.naTela);
        }
    }
    // {WAIT} lets the Campo Invalido message time out, since the default mode rejects X.
    keys("{WAIT}");
    EXPECT_FALSE(rvz::G_CON_SN(3, 4, rt::Value(std::string("X")), teclas, textos).logical());  // "Campo Invalido"

    keys("{WAIT}");
    EXPECT_FALSE(rvz::G_CONSTR(rt::Value(std::string("   "))));
    // A second argument of S accepts a blank text that the default refuses.
    EXPECT_TRUE(rvz::G_CONSTR(rt::Value(std::string("   ")), "S"));
    rt::registerRoutine("FORMTEST_VE", [](std::span<rt::Value>) {
        return rt::Value(rt::getName("W_CAMPO_CARACTER_G_CONSTR").str() == "abc");
    });
    // The routine is called by name with or without "()", and it reads the checked text from
    // W_CAMPO_CARACTER_G_CONSTR; abd fails because the routine returns false for it.
    EXPECT_TRUE(rvz::G_CONSTR(rt::Value(std::string("abc")), "N", "FORMTEST_VE"));
    EXPECT_FALSE(rvz::G_CONSTR(rt::Value(std::string("abd")), "N", "FORMTEST_VE()"));
}

TEST_F(FormTest, FormatterAndDialogFrame) {
    // The guard restores the settings when the test ends, so the fixed date format does not leak
    // into other tests.
    rt::SettingsGuard guarda;
    rt::settings().dateFormat = "dd/mm/yyyy";
    // Picture 99999.99 pads 12.5 to eight characters; mode E drops the leading blanks.
    EXPECT_EQ(rvz::transfCampoTexto(rt::Value::number(12.5, 8, 2), "99999.99"), "   12.50");
    EXPECT_EQ(rvz::transfCampoTexto(rt::Value::number(12.5, 8, 2), "99999.99", "E"), "12.50");
    EXPECT_EQ(rvz::transfCampoTexto(rt::Value(std::string("abc")), "@!"), "abc");
    EXPECT_EQ(rvz::transfCampoTexto(rt::Value(rt::Date{2460000}), ""), rt::DTOC(rt::Date{2460000}));

    rvz::G_DIALOG(5, 10, 15, 50, "sub", "Titulo", "N", "S", "P");
    // The box spans columns 10 to 50, so its centre is 30; the 16-character title therefore starts
    // at 30 - 8 = 22.
    EXPECT_EQ(row(5).substr(22, 16), ">>>  Titulo  <<<");  // on the top border, centred on 30
    screen().clear();
    rvz::G_DIALOG(5, 10, 15, 50, "sub", "Titulo", "N", "N", "N");
    // The boxed form puts the title inside, at row 6 from column 27 = 30 - 3. Dash rules on rows 7
    // and 9 start at column 11, and the subtitle is on row 8 from column 12.
    EXPECT_EQ(row(6).substr(27, 6), "Titulo");
    EXPECT_EQ(row(8).substr(12, 3), "sub");
    EXPECT_EQ(row(7)[11], '-');
    EXPECT_EQ(row(9)[11], '-');
}

// --- A DBF table -----------------------------------------------------------

class FormTableTest : public FormTest {
protected:
    // VUSU is 007 here, the user code the stamp writes into C001; closing all areas gives every
    // test empty aliases.
    void SetUp() override {
        FormTest::SetUp();
        dir_ = folder_.path();
        rt::declareGlobal("VUSU", "007");
        rt::workAreas().closeAll();
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        FormTest::TearDown();
    }
    // Creates the DBF in the scratch folder and opens it under alias. Each row is appended and
    // filled by field position from 1, then committed and unlocked so that no record lock is left
    // held.
    void tabela(const std::string& nome, const std::string& alias, const rt::Value& estrutura,
                const std::vector<std::vector<rt::Value>>& linhas = {}) {
        const std::string file = (dir_ / (nome + ".dbf")).string();
        ASSERT_TRUE(rt::dbCreate(file, estrutura, "DBFNTX"));
        ASSERT_TRUE(rt::dbUseArea(true, "DBFNTX", file, alias, true));
        for (const auto& l : linhas) {
            ASSERT_TRUE(rt::dbAppend());
            for (std::size_t i = 0; i < l.size(); ++i) rt::fieldPut(static_cast<int>(i + 1), l[i]);
        }
        rt::dbCommit();
        rt::dbUnlock();
    }
    // Reads a field of alias as text: strings as stored, dates through DTOC, anything else as its
    // integer.
    std::string campo(std::string_view alias, std::string_view nome) {
        rt::AreaSelect s(alias);
        rt::Value v = rt::fieldGetByName(nome);
        return v.isString() ? v.str() : v.isDate() ? rt::DTOC(v.date()) : std::to_string(v.toInt());
    }
    rvz::testing::ScratchFolder folder_{"rvz_form"};
    std::filesystem::path dir_;
};

// C001, C262 and C263 are the stamp: user, date and time, as the insert test checks.
rt::Value estruturaItens() {
    return rt::arr({rt::arr({"CODIGO", "C", 6, 0}), rt::arr({"NOME", "C", 10, 0}), rt::arr({"C001", "C", 3, 0}),
                    rt::arr({"C262", "D", 8, 0}), rt::arr({"C263", "C", 5, 0})});
}

// Insert mode on alias TT with a six-character key; the tests switch WPAR1 to A for alterations.
rvz::LerCampos formularioDeItens(const rt::Value& f) {
    rvz::LerCampos a;
    a.WPAR1 = "I";
    a.WSAYINC1 = f;
    a.W1ALIAS = "TT";
    a.W1NUMERICO = "N";
    a.W1TAMANHO = 6;
    a.WMODULO = "T01";
    return a;
}

// Codigo is written to CODIGO; Nome's expression WSAYINC[2,2] supplies the value that is written
// to NAME.
rt::Value camposDeItens() {
    Campo codigo{"Codigo:", rt::Value::integer(0, 6), "999999", "", 5, 2, 5, 12};
    codigo.campoTabela = "CODIGO";
    Campo nome{"Nome:", texto(10), "", "", 6, 2, 6, 12};
    nome.campoTabela = "NOME";
    nome.expressao = "WSAYINC[2,2]";
    return campos({codigo, nome});
}

TEST_F(FormTableTest, InsertRefusesAnExistingKeyThenWritesTheRowWithItsStamp) {
    tabela("itens", "TT", estruturaItens(), {{rt::Value(std::string("000005")), rt::Value(std::string("antigo"))}});
    rt::Value f = camposDeItens();
    ScreenAtKeyWait seen;
    // 5 exists: refused and read again; 6 is new; then the name, and the
    // form's own "Confirma" answered yes.
    keys("5{ENTER}{WAIT}{CTRL-Y}6{ENTER}Rita{ENTER}s");
    EXPECT_TRUE(rvz::LER_CAMPOS(formularioDeItens(f)));
    EXPECT_TRUE(seen.showed("Ja Existe este Codigo Cadastrado"));
    rt::AreaSelect s(std::string_view("TT"));
    EXPECT_EQ(rt::lastRec(), 2);
    EXPECT_EQ(rt::recNo(), 1);  // the position came back
    rt::dbGoTo(2);
    EXPECT_EQ(campo("TT", "CODIGO"), "000006");
    EXPECT_EQ(campo("TT", "NOME"), "Rita      ");
    EXPECT_EQ(campo("TT", "C001"), "007");
    // The stamp holds today's date and the first five characters of timeText.
    EXPECT_EQ(campo("TT", "C262"), rt::DTOC(rt::today()));
    EXPECT_EQ(campo("TT", "C263"), rt::timeText().substr(0, 5));
}

TEST_F(FormTableTest, InsertNotConfirmedWritesNothing) {
    tabela("itens", "TT", estruturaItens());
    rt::Value f = camposDeItens();
    // Answering n to the question and then pressing Esc leaves the form without writing anything,
    // so the table keeps 0 records.
    keys("9{ENTER}Rita{ENTER}n{ESC}");
    EXPECT_FALSE(rvz::LER_CAMPOS(formularioDeItens(f)));
    rt::AreaSelect s(std::string_view("TT"));
    EXPECT_EQ(rt::lastRec(), 0);
}

TEST_F(FormTableTest, AlterationWritesTheCurrentRecordAndShowsWhoRegisteredIt) {
    // US maps the user code 001 to Maria, and record 1 of TT carries that stamp, so the first
    // screen names who registered it.
    tabela("usuarios", "US", rt::arr({rt::arr({"C001", "C", 3, 0}), rt::arr({"C002", "C", 20, 0})}),
           {{rt::Value(std::string("001")), rt::Value(std::string("Maria"))}});
    tabela("itens", "TT", estruturaItens(),
           {{rt::Value(std::string("000001")), rt::Value(std::string("um")), rt::Value(std::string("001")),
             rt::Value(rt::Date{2460000}), rt::Value(std::string("10:30"))},
            {rt::Value(std::string("000002")), rt::Value(std::string("dois"))}});
    rt::AreaSelect s(std::string_view("TT"));
    rt::dbGoTo(1);
    rt::Value f = camposDeItens();
    // The array is preloaded with record 1's values. Ctrl-Y then empties um before novo is typed.
    f.at(0).arr()->at(1) = rt::Value::integer(1, 6);
    f.at(1).arr()->at(1) = rt::Value(std::string("um        "));
    rvz::LerCampos a = formularioDeItens(f);
    a.WPAR1 = "A";
    ScreenAtKeyWait seen;
    keys("{CTRL-Y}novo{ENTER}s");
    EXPECT_TRUE(rvz::LER_CAMPOS(a));
    ASSERT_FALSE(seen.dumps().empty());
    const std::string esperado = "Registrado por Maria no dia " + rt::DTOC(rt::Date{2460000}) + " as 10:30";
    EXPECT_NE(seen.dumps()[0].find(esperado), std::string::npos);
    EXPECT_EQ(rt::recNo(), 1);
    EXPECT_EQ(campo("TT", "NOME"), "novo      ");
    EXPECT_EQ(campo("TT", "CODIGO"), "000001");  // the key is not rewritten
    // The alteration restamps C001 with the current user 007, replacing the 001 of the original
    // row.
    EXPECT_EQ(campo("TT", "C001"), "007");
    rt::dbGoTo(2);
    EXPECT_EQ(campo("TT", "NOME"), "dois      ");
}

TEST_F(FormTableTest, AFailedWriteIsReportedAndNotCountedAsConfirmed) {
    tabela("usuarios", "US", rt::arr({rt::arr({"C001", "C", 3, 0}), rt::arr({"C002", "C", 20, 0})}));
    tabela("itens", "TT", estruturaItens(), {{rt::Value(std::string("000001")), rt::Value(std::string("um"))}});
    const auto antes = std::filesystem::current_path();
    // The previous directory is kept in antes and restored after the form closes.
    std::filesystem::current_path(dir_);  // the error report's trace file goes here
    rt::AreaSelect s(std::string_view("TT"));
    rt::dbGoTo(1);
    rt::Value f = camposDeItens();
    f.at(1).arr()->at(7) = rt::Value(std::string("NAOEXISTE"));  // no such field: the write fails
    rvz::LerCampos a = formularioDeItens(f);
    a.WPAR1 = "A";
    ScreenAtKeyWait seen;
    keys("x{ENTER}s");
    EXPECT_FALSE(rvz::LER_CAMPOS(a));
    EXPECT_FALSE(rt::getName("WOK_TELA_LE_CAMPOS").logical());
    std::filesystem::current_path(antes);
    EXPECT_TRUE(seen.showed("NAO GRAVOU OS DADOS"));
    EXPECT_EQ(rt::recNo(), 1);
    // The stamp would be written after the fields, so the failed write leaves C001 blank.
    EXPECT_EQ(campo("TT", "C001"), "   ");  // the stamp after the failure was never written
}

TEST_F(FormTableTest, CustomerCodeGoesToTheNextFreeOneAndTheCounterFollows) {
    // AE1 holds the counters; field c036 is the one this test reads after locking CL.
    tabela("contadores", "AE1", rt::arr({rt::arr({"c036", "C", 6, 0}), rt::arr({"c042", "C", 6, 0})}));
    tabela(
        "clientes", "CL", rt::arr({rt::arr({"C001", "C", 6, 0}), rt::arr({"C002", "C", 10, 0})}),
        {{rt::Value(std::string("000005"))}, {rt::Value(std::string("000006"))}, {rt::Value(std::string("000008"))}});
    rt::Value codigo(std::string("000005"));
    std::int64_t registro = 0;
    // The alias is matched without regard to case or trailing blanks. Codes 5, 6 and 8 exist, so
    // 000005 moves to the first free code, 000007, and the counter gets the same value.
    EXPECT_TRUE(rvz::TRAVA_ARQUIVO_P_GRAVAR_TABELA("cl ", codigo, registro));
    EXPECT_EQ(codigo.str(), "000007");
    EXPECT_EQ(campo("AE1", "c036"), "000007");
    rvz::DESTRAVA_ARQUIVO_P_GRAVAR_TABELA();

    // An integer code stays an integer: with 999999 already taken, the next code goes on at 1.
    rt::Value outro = rt::Value::integer(999999, 6);
    rt::AreaSelect s(std::string_view("CL"));
    rt::dbAppend();
    rt::fieldPutByName("C001", rt::Value(std::string("999999")));
    rt::dbCommit();
    EXPECT_TRUE(rvz::TRAVA_ARQUIVO_P_GRAVAR_TABELA("CL", outro, registro));
    EXPECT_EQ(outro.toInt(), 1);  // past 999999 the count goes on at 1
    rvz::DESTRAVA_ARQUIVO_P_GRAVAR_TABELA();

    rt::Value qualquer(std::string("x"));
    // A table outside the list is still locked successfully, and its code is left as given.
    EXPECT_TRUE(rvz::TRAVA_ARQUIVO_P_GRAVAR_TABELA("ZZ", qualquer, registro));  // not in the list
    EXPECT_TRUE(rvz::ALIAS_QUE_TRAVA_ARQUIVO_P_GRAVAR_TABELA("ab4"));
    EXPECT_FALSE(rvz::ALIAS_QUE_TRAVA_ARQUIVO_P_GRAVAR_TABELA("US"));
}

TEST_F(FormTableTest, InsertLockOfAListedTableRefusesAnExistingCode) {
    tabela("controle", "AF5",
           rt::arr({rt::arr({"C830", "C", 3, 0}), rt::arr({"C001", "C", 3, 0}), rt::arr({"C262", "D", 8, 0}),
                    rt::arr({"C263", "C", 5, 0})}));
    tabela("unidades", "UN", rt::arr({rt::arr({"C001", "C", 6, 0})}), {{rt::Value(std::string("000003"))}});
    std::int64_t registro = 0;
    rt::Value novo(std::string("000004"));
    // The lock writes a control row in AF5 with the alias padded to three characters and the user
    // code, and it returns that row's record number in registro.
    EXPECT_TRUE(rvz::TRAVA_ARQUIVO_P_GRAVAR_TABELA("UN", novo, registro));
    EXPECT_EQ(registro, 1);
    EXPECT_EQ(campo("AF5", "C830"), "UN ");
    EXPECT_EQ(campo("AF5", "C001"), "007");
    rvz::DESTRAVA_ARQUIVO_P_GRAVAR_TABELA();

    ScreenAtKeyWait seen;
    keys("{WAIT}");
    rt::Value existe(std::string("000003"));
    EXPECT_FALSE(rvz::TRAVA_ARQUIVO_P_GRAVAR_TABELA("UN", existe, registro));
    EXPECT_TRUE(seen.showed("Ja Existe este Codigo \"000003\" Cadastrado na Tabela \"UN\""));
    rt::AreaSelect s(std::string_view("AF5"));
    // The refused attempt writes into the same control row, so AF5 still holds one record.
    EXPECT_EQ(rt::lastRec(), 1);  // the control row is reused
}

}  // namespace
