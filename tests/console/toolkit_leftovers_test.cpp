// The toolkit routines the suite's other programs call: joined frames, hot
// keys of button lists, key codes, the older stamp line, the record-list
// picker, the help topics and the F2 lookup over DBF tables of a folder of
// their own, and what the windowed routines answer here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/dbf_tables_fixture.h"
#include "console/frames.h"
#include "console/hotkeys.h"
#include "console/memo_edit.h"
#include "console/routines.h"
#include "console/table_pickers.h"
#include "console/toolkit_leftovers.h"
#include "form/form.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/rdd.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rvz {
namespace {

using testing::ConsoleTest;

// G_MOLDURA draws its two separators on rows top+2 and top+4, each ending in a tee at both side
// columns. The title goes on the row between the top and the first separator. The column heading
// starts at column left+2 on the row between the separators.
TEST_F(ConsoleTest, JoinedFramesEndTheirSeparatorsInJoints) {
    G_MOLDURA(5, 10, 15, 40, "Cod Nome", "Lista");
    for (int r : {7, 9}) {
        EXPECT_EQ(screen().cell(r, 10).ch, rt::GLeftTee) << r;
        EXPECT_EQ(screen().cell(r, 40).ch, rt::GRightTee) << r;
        EXPECT_EQ(screen().cell(r, 25).ch, rt::GHLine) << r;
    }
    EXPECT_EQ(row(6).substr(22, 5), "Lista");  // centred on column 25
    EXPECT_EQ(row(8).substr(12, 8), "Cod Nome");
    // G_MOLDU2 keeps the same layout but uses the double-line glyphs for the corners, tees and
    // separator lines.
    G_MOLDU2(5, 10, 15, 40, "Cod", "Lista");
    EXPECT_EQ(screen().cell(5, 10).ch, rt::GDTopLeft);
    EXPECT_EQ(screen().cell(7, 10).ch, rt::GDLeftTee);
    EXPECT_EQ(screen().cell(9, 40).ch, rt::GDRightTee);
    EXPECT_EQ(screen().cell(9, 25).ch, rt::GDHLine);
    G_MOLDUR(5, 10, 15, 40, "Cod", "Lista");  // the older frame keeps its plain verticals
    EXPECT_EQ(screen().cell(7, 10).ch, rt::GVLine);
}

// Each row holds three elements: the hot-key letter, the caption, and the same action text "f()".
rt::Value buttons(std::initializer_list<std::pair<const char*, const char*>> rows) {
    rt::Array list;
    for (const auto& [letter, caption] : rows) list.push_back(rt::arr({letter, caption, "f()"}));
    return rt::Value::array(std::move(list));
}
// Joins each row as "letter:caption" with "|" between rows, so a whole list is checked with one
// string comparison.
std::string letters(const rt::Value& list) {
    std::string out;
    for (const rt::Value& r : *list.arr()) out += (out.empty() ? "" : "|") + r.at(0).str() + ":" + r.at(1).str();
    return out;
}

TEST(HotKeys, EveryButtonGetsALetterOfItsOwn) {
    rt::clearGlobals();
    // Letters are handed out from V_ALFABETO. Letters in V_TECLAS_RESERVADAS are never given to a
    // button, in either case.
    rt::declareGlobal("V_ALFABETO", "ABCDEFGHIJKLMNOPQRSTUVXZYW");
    rt::declareGlobal("V_TECLAS_RESERVADAS", "ORCTU");
    const rt::Value list =
        buttons({{"", "&Gravar"}, {"", "Gerar"}, {"", "Operacional"}, {"X", "Sair"}, {"", ""}, {"", "&Excluir"}});
    // "&" marks the chosen letter inside the caption. For "Excluir", C is also reserved, so the
    // first free letter is l, which gives "Exc&luir".
    CALCULA_TECLA_DE_ATALHO_E_DESCRICAO_DOS_BOTOES(list);
    // "Gerar" loses G to "Gravar" and takes its next letter; "O" is kept for
    // the screen; an empty caption takes the alphabet's first free letter;
    // "&Excluir" asks for E, which "Gerar" took, and X, which "Sair" holds.
    EXPECT_EQ(letters(list), "G:&Gravar|E:G&erar|P:O&peracional|X:Sair|A:|L:Exc&luir");
}

TEST(HotKeys, LettersAndCaptions) {
    rt::clearGlobals();
    rt::declareGlobal("V_ALFABETO", "ABCDEFGHIJKLMNOPQRSTUVXZYW");
    rt::declareGlobal("V_TECLAS_RESERVADAS", "ORCTU");
    // A letter passes only if it is a single character, in the alphabet in either case, and not
    // reserved. Digits, the empty string and two letters are refused.
    for (const char* ok : {"a", "B", "Z"}) EXPECT_TRUE(PODE_ESTE_CARACTER_K_FILES4(ok)) << ok;
    for (const char* no : {"o", "T", "1", "", "AB"}) EXPECT_FALSE(PODE_ESTE_CARACTER_K_FILES4(no)) << no;

    const struct {
        const char* caption;
        const char* letter;
        const char* shown;
    } captions[] = {
        {"Gravar", "g", "&Gravar"}, {"&Gravar", "v", "Gra&var"}, {"Sair", "x", "Sair"}, {"Abrir", "", "Abrir"}};
    // An existing "&" is dropped and a new one is put before the first occurrence of the letter,
    // in either case. A letter missing from the caption, or an empty letter, leaves the caption
    // without a mark.
    for (const auto& c : captions) EXPECT_EQ(AJUSTA_NOME_DO_BOTAOBAR_K_FILES4(c.caption, c.letter), c.shown);

    const rt::Value list = buttons({{"G", "&Gravar"}, {"G", "Gerar"}, {"", "Novo"}});
    // The index is 1-based and that row itself is skipped. Row 2 finds "g" on row 1 because the
    // comparison ignores case.
    EXPECT_TRUE(TEM_ESTA_TECLA_EM_OUTRO_BOTAO(list, "g", 2));
    EXPECT_FALSE(TEM_ESTA_TECLA_EM_OUTRO_BOTAO(list, "N", 3));
    // The row gets the next usable letter of its caption, and the caption is re-marked to match.
    // An index past the end answers an empty string and changes nothing.
    EXPECT_EQ(MUDAR_A_TECLA_DO_BOTAO(list, 2), "E");
    // Only a row with an empty letter is filled, taking the first usable letter of its caption.
    EXPECT_EQ(MUDA_A_TECLA_VAZIA_DO_BOTAO(list, 3), "N");
    EXPECT_EQ(letters(list), "G:&Gravar|E:G&erar|N:&Novo");
    EXPECT_EQ(MUDAR_A_TECLA_DO_BOTAO(list, 9), "");

    // Three rows plus two empty ones makes five. The adjusted pair then brings the list to seven.
    ADD_WARRAY_VAZIOS(list, 2);
    ADD_ARRAY_AJUSTADOS(list, rt::arr({rt::arr({"S", "Sair", "sair()", "N", "extra"}), rt::Value("Z")}));
    ASSERT_EQ(list.size(), 7u);
    // Every appended row is cut or padded to three elements. This holds for an empty row, the
    // five-element row (whose action text survives) and the plain "Z".
    for (std::size_t i = 3; i < 7; ++i) EXPECT_EQ(list.at(i).size(), 3u) << i;
    EXPECT_EQ(list.at(3).at(1).str(), "");
    EXPECT_EQ(list.at(5).at(2).str(), "sair()");
    EXPECT_EQ(list.at(6).at(0).str(), "Z");
}

TEST(ToolkitKeys, KeyCodesAndMainWindowKeys) {
    rt::clearGlobals();
    rt::declareGlobal("V_ASCII",
                      rt::arr({rt::arr({97, "a", "L"}), rt::arr({65, "A", "U"}), rt::arr({113, "F2", "N"})}));
    // V_ASCII rows are {code, name, case}. The lookup matches the upper-cased input against the
    // name column, so "a" finds the "A" row.
    EXPECT_EQ(CODIGO_ASCII_DO_CARACTER("a"), 65);  // looked up upper-cased
    EXPECT_EQ(CODIGO_ASCII_DO_CARACTER("f2"), 113);
    EXPECT_EQ(CODIGO_ASCII_DO_CARACTER("?"), 0);
    EXPECT_EQ(CODIGO_ASCII_DO_CARACTER(""), 0);
    const struct {
        rt::Value key;
        const char* name;
    } keys[] = {{113, "F2"}, {114, "F3"}, {123, "F12"}, {124, ""}, {97, "A"}, {90, "Z"}, {49, ""}, {"a", ""}};
    for (const auto& k : keys) EXPECT_EQ(TECLAS_DA_TELA_OWNDMAIN(k.key), k.name) << rt::padConv(k.key);

    BTN_MENU_SHOW();
    BTN_MENU_HIDE();
    // After the buttons are shown and then hidden, the flag of the start screen's buttons is left
    // false.
    EXPECT_FALSE(rt::getName("V_BOTOES_TELA_INICIAL_ATIVADOS").logical());
}

TEST(ToolkitKeys, ByNameIncludingTheWindowedOnes) {
    rt::clearGlobals();
    registerConsoleRoutines();
    registerFormRoutines();
    rt::registerRoutine("ROTINA_DO_TEMPO", [](std::span<rt::Value>) { return rt::Value(42); });
    std::vector<rt::Value> args{std::string("rotina_do_tempo")};
    // The argument is taken as a routine name and called case-insensitively, and its result is
    // answered. Without a name the call answers nil.
    EXPECT_EQ(rt::callRoutine("EXCEDEU_O_TEMPO_DO_TIME_DO_INKEY", args).toInt(), 42);
    EXPECT_TRUE(rt::callRoutine("EXCEDEU_O_TEMPO_DO_TIME_DO_INKEY").isNil());
    EXPECT_TRUE(rt::callRoutine("S_CO").isNil());
    for (const char* n : {"BTN_BAR_GERAL_K_FILES4", "ADICIONAR_FUNCOES_F2_F3_E_OPERA_RELA_CON_TAB_OUT",
                          "GRAVA_ESC_0011", "ENABLE_CAMPO", "DISABLE_CAMPO", "AUMENTAR_PELO_BOTTON_BAR"})
        EXPECT_TRUE(rt::callRoutine(n).isNil()) << n;
    for (const char* n : {"LE_T_CAMPO", "T_LE_CAMPO"}) EXPECT_FALSE(rt::callRoutine(n).logical()) << n;
    for (const char* n : {"FUNCAO_OK", "G_DISPL9", "F2_ANTIGO_NOVO", "F1_HELP_K_FILES4", "G_MOLDU2"})
        EXPECT_TRUE(rt::routineExists(n)) << n;
}

using ToolkitTables = testing::DbfTablesTest;

TEST_F(ToolkitTables, OlderStampLine) {
    table("CL", {{"C036"}, {"C001"}, {"C262", "D", 8}, {"C263"}}, {{"000005", "007", rt::STOD("20221110"), "06:08"}});
    G_USUA(22, 5, "CL");
    // The date is run through DTOC, so the expected text follows whatever date format is in force.
    // The C036 value takes no part in the line.
    EXPECT_EQ(rt::trimBlanks(row(22)), "Registrado por 007 no dia " + rt::DTOC(rt::STOD("20221110")) + " as 06:08");
}

TEST_F(ToolkitTables, RecordPickerLeavesTheTableOnTheChosenRow) {
    table("IT", {{"C012"}, {"C013"}}, {{"A1", "Arroz"}, {"B2", "Feijao"}, {"C3", "Sal"}, {"D4", "Oleo"}});
    rt::dbGoTo(2);
    keys("{DOWN}{DOWN}x{ENTER}");
    int first = 1, pos = 0;
    const rt::Value line("TRIM(C012) + ' ' + C013");
    // The "x" is not among the allowed keys and is skipped. Enter is allowed, so it ends the
    // picker and is answered as text.
    const std::string key = G_DISPLA_2(3, 0, 20, 79, "\r", "ESC-Volta", line, first, pos);
    EXPECT_EQ(key, "\r");
    EXPECT_EQ(pos, 4);  // started on record 2, two rows down
    EXPECT_EQ(fieldText("IT", "C012"), "D4");
    // Rows start five below the top argument and text starts at column 2, so record 1 sits on row
    // 8 and record 4 on row 11.
    EXPECT_EQ(row(8).substr(2, 8), "A1 Arroz");
    EXPECT_EQ(row(11).substr(2, 7), "D4 Oleo");

    keys("{ESC}");
    first = pos = 1;
    // Esc answers its key code as text. With pos reset to 1, the table is left on record 1.
    EXPECT_EQ(G_DISPLA_2(3, 0, 20, 79, "\r", "ESC-Volta", rt::Value("C012"), first, pos), "27");
    EXPECT_EQ(fieldText("IT", "C012"), "A1");
}

TEST_F(ToolkitTables, HelpTopicsInDescriptionOrder) {
    table("AO8", {{"C953"}, {"C954"}, {"C955"}},
          {{"0001", "VENDAS", "Vendas"}, {"0002", "ESTOQUE", "Compras"}, {"0003", "GERAL", "Backup"}});
    testing::ScreenAtKeyWait seen;
    keys("{DOWN}{ENTER}");
    // Topics are listed sorted by their C955 description: Backup, Compras, Vendas. One row down
    // picks Compras, and its C953 code is answered.
    EXPECT_EQ(F1_HELP_K_FILES4(), "0002");
    ASSERT_FALSE(seen.dumps().empty());
    const std::string shown = seen.dumps().front();
    EXPECT_NE(shown.find("Topicos do Help"), std::string::npos);
    EXPECT_LT(shown.find("Backup"), shown.find("Compras"));
    EXPECT_LT(shown.find("Compras"), shown.find("Vendas"));
    EXPECT_EQ(row(5).find("Topicos"), std::string::npos);  // the screen is put back
    keys("{ESC}");
    // Leaving with Esc answers an empty string.
    EXPECT_EQ(F1_HELP_K_FILES4(), "");
}

TEST_F(ToolkitTables, TableLookupOnlyWhileAllowed) {
    table("UN", {{"C037"}, {"NOME", "C", 20}}, {{"01", "MATRIZ"}, {"02", "FILIAL NORTE"}, {"13", "FILIAL SUL"}});
    rt::declareGlobal("AUTPLI", false);
    keys("{ENTER}");
    // While AUTPLI is false the lookup answers an empty string without drawing or reading. The
    // Enter stays queued, as the next line shows.
    EXPECT_EQ(G_F2TABE("UN"), "");
    EXPECT_EQ(rt::inkey(), 13);  // not even a key was read
    rt::setName("AUTPLI", true);
    testing::ScreenAtKeyWait seen;
    // The lookup answers the code of the chosen row and leaves the table on that row. Its bar here
    // has no inclusion option.
    keys("P1{ENTER}{ENTER}");  // position on the first code beginning "1"
    EXPECT_EQ(G_F2TABE("UN"), "13");
    EXPECT_EQ(fieldText("UN", "NOME"), "FILIAL SUL");
    ASSERT_FALSE(seen.dumps().empty());
    EXPECT_NE(seen.dumps().front().find("ESC-Volta      Alt_P-Posicionar"), std::string::npos);
    EXPECT_EQ(seen.dumps().front().find("Alt_I-Incluir"), std::string::npos) << "no inclusion on this table";
    rt::workAreas().select(std::string_view("UN"));
    keys("{DOWN}{ENTER}");
    // With no argument the lookup works on the selected work area.
    EXPECT_EQ(G_F2TABE(), "02");  // the current alias
}

// The lookup of a table that may be added to offers the inclusion: the
// data-entry form takes a new code and description, and the row written is
// the one answered.  A form given up goes back to the list.
TEST_F(ToolkitTables, TableLookupAddsARowWhereTheTableAllowsIt) {
    registerFormRoutines();
    table("GR", {{"C005", "C", 4}, {"C006", "C", 20}}, {{"001", "Gerencia"}}, "C005");
    rt::declareGlobal("AUTPLI", true);
    testing::ScreenAtKeyWait seen;
    // "I" opens the data-entry form, the code and description are typed, and "s" confirms. The new
    // row's code is answered and the table is left on it.
    keys("I002{ENTER}Vendas{ENTER}s");
    EXPECT_EQ(G_F2TABE("GR"), "002");
    EXPECT_EQ(fieldText("GR", "C006"), "Vendas");
    EXPECT_EQ(column("GR", "C005"), (std::vector<std::string>{"001", "002"}));
    ASSERT_FALSE(seen.dumps().empty());
    EXPECT_NE(seen.dumps().front().find("ESC-Volta      Alt_P-Posicionar      Alt_I-Incluir"), std::string::npos);

    // Esc on the form goes back to the list, and a second Esc leaves it. The answer is empty and
    // no row is written.
    keys("I{ESC}{ESC}");
    EXPECT_EQ(G_F2TABE("GR"), "");
    EXPECT_EQ(column("GR", "C005"), (std::vector<std::string>{"001", "002"}));
}

}  // namespace
}  // namespace rvz
