// Text and array operations: the marker cutter in every include/take-after
// combination, the one-pass replace and remove, padding and alignment, the
// password cut, the splitter, and the row copy / delete / fill helpers.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "services/text_ops.h"

namespace rvz {
namespace {

// One row of the cutter table. A start marker searches from the beginning for its first
// occurrence, and an end marker searches from the end for its last. An include of "S" keeps the
// marker in the result, and an after of "S" takes the part after the marker instead of the part
// before it.
struct CutCase {
    const char* text;
    rt::Value start;
    rt::Value end;
    const char* include;
    const char* after;
    const char* expected;
};

TEST(TextOps, MarkerCutterCoversEveryCombination) {
    const std::vector<CutCase> cases = {
        {"korvo.ini", ".", {}, "N", "N", "korvo"},
        {"korvo.ini", {}, ".", "S", "S", ".ini"},
        {"a/b/c", {}, "/", "N", "S", "c"},
        {"1234567", "UU", {}, "N", "S", ""},
        // From the start: first occurrence.
        {"12UU5UU8", "UU", {}, "S", "S", "UU5UU8"},
        {"12UU5UU8", "UU", {}, "N", "S", "5UU8"},
        {"12UU5UU8", "UU", {}, "S", "N", "12UU"},
        {"12UU5UU8", "UU", {}, "N", "N", "12"},
        {"UU34567", "UU", {}, "N", "N", ""},
        {"12345UU", "UU", {}, "N", "S", ""},
        {"1234567", "UU", {}, "N", "N", "1234567"},
        // From the end: last occurrence.
        {"12UU5UU8", {}, "UU", "S", "S", "UU8"},
        {"12UU5UU8", {}, "UU", "N", "S", "8"},
        {"12UU5UU8", {}, "UU", "S", "N", "12UU5UU"},
        {"12UU5UU8", {}, "UU", "N", "N", "12UU5"},
        {"12345UU", {}, "UU", "N", "S", ""},
        {"UU34567", {}, "UU", "N", "N", ""},
        {"1234567", {}, "UU", "N", "S", "1234567"},
        {"1234567", {}, "UU", "N", "N", ""},
        // Any flag other than "S" is "N"; a marker longer than the text never matches.
        {"korvo.ini", ".", {}, "x", "", "korvo"},
        {"ab", "abc", {}, "N", "N", "ab"},
    };
    for (const CutCase& c : cases) {
        // Each failure is labelled with the text and both flags, since many rows share the same
        // text.
        SCOPED_TRACE(std::string(c.text) + " / " + c.include + c.after);
        // The rows show how a missing marker depends on direction. From the start, the part before
        // it is the whole text and the part after is empty ("1234567" N/N gives "1234567", N/S
        // gives ""). From the end it is the other way round.
        EXPECT_EQ(TEXTO__PEGA_INICIO_OU_FINAL_ATE_UM_CODIGO(c.text, c.start, c.end, c.include, c.after), c.expected);
    }
    // Allowed characters filter the result.
    EXPECT_EQ(TEXTO__PEGA_INICIO_OU_FINAL_ATE_UM_CODIGO("v1.2-beta.exe", {}, ".", "N", "N", "0123456789"), "12");
}

TEST(TextOps, ReplaceAndRemoveWalkOnceLeftToRight) {
    // Slot 0 holds the text, followed by groups of five: a flag, the search text, the replacement
    // and two numbers. Here the numbers 3 and 4 limit the change to the third and fourth "a",
    // giving "aabba".
    std::array<rt::Value, 16> r{"aaaaa", "S", "a", "b", 3, 4};
    EXPECT_EQ(TEXTO__SUBSTITUIR_NO_TEXTO(r), "aabba");

    // Case-insensitive; replacements are not searched again; group order
    // decides at one position; unused and empty groups are skipped.
    std::array<rt::Value, 16> r2{"Abc-abC-x", "S", "ABC", "abcabc", {},  {},  "S", "abc",
                                 "zz",        {},  {},    "N",      "x", "y", {},  {}};
    // The first group matches "Abc" and "abC" regardless of case. The "abc" inside its own
    // replacement "abcabc" is not searched again, so the second group never applies. The third
    // group has flag "N", so "x" stays.
    EXPECT_EQ(TEXTO__SUBSTITUIR_NO_TEXTO(r2), "abcabc-abcabc-x");
    std::array<rt::Value, 16> r3{"abab", "S", "", "x", {}, {}, "S", "B", "c"};
    // The first group's empty search text is skipped. The second group's "B" matches both
    // lower-case b's.
    EXPECT_EQ(TEXTO__SUBSTITUIR_NO_TEXTO(r3), "acac");

    // Slot 0 holds the text, followed by groups of three. The backslashes and ".TXT" (matched
    // regardless of case) are removed. The "k" group has flag "N", so the K of KORVO stays.
    std::array<rt::Value, 10> d{"C:\\KORVO\\Relat\\x.TXT", "S", "\\", {}, "S", ".txt", {}, "N", "k", {}};
    EXPECT_EQ(TEXTO__RETIRAR_DO_TEXTO(d), "C:KORVORelatx");
    // The same through the registry.
    registerTextOpsRoutines();
    std::array<rt::Value, 4> viaName{"a-b-c", "S", "-", {}};
    EXPECT_EQ(rt::callRoutine("TEXTO__RETIRAR_DO_TEXTO", viaName).str(), "abc");
}

TEST(TextOps, PaddingAlignmentAndPasswordCut) {
    EXPECT_EQ(TEXTO__AJUSTAR_TAMANHO("abc", 5), "abc  ");
    EXPECT_EQ(TEXTO__AJUSTAR_TAMANHO("abcdef", 3), "abc");
    // A nil value is rendered as "NIL" and then padded like any other text.
    EXPECT_EQ(TEXTO__AJUSTAR_TAMANHO({}, 5), "NIL  ");

    // The text is trimmed, then right-aligned in the width. A blank text yields the fallback "0"
    // unpadded, and a text longer than the width keeps its left part.
    EXPECT_EQ(RETORNA_ALINHADO_A_DIREITA(" 12 ", "0", 5).str(), "   12");
    EXPECT_EQ(RETORNA_ALINHADO_A_DIREITA("   ", "0", 5).str(), "0");
    EXPECT_EQ(RETORNA_ALINHADO_A_DIREITA("123456", "0", 4).str(), "1234");

    // Everything from the pwd= key to the end is cut, even with spaces, quotes, backslashes and
    // equal signs in the value.
    EXPECT_EQ(TIRAR_A_SENHA_DO_PARAMETRO("HST=db;DTB=korvo;UID=k;pwd=a b'c\\=d"), "HST=db;DTB=korvo;UID=k;");
    // The key is matched regardless of case, and the keys after it (DTB=y) are cut with it.
    // Without the key, the text comes back unchanged.
    EXPECT_EQ(TIRAR_A_SENHA_DO_PARAMETRO("HST=db;PwD=x;DTB=y"), "HST=db;");
    EXPECT_EQ(TIRAR_A_SENHA_DO_PARAMETRO("HST=db;DTB=korvo"), "HST=db;DTB=korvo");
}

// Turns a list value into plain strings so that EXPECT_EQ can compare whole lists.
std::vector<std::string> texts(const rt::Value& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.at(i).str());
    return out;
}

TEST(TextOps, SplitterCutsAtEverySeparator) {
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(TEXTO__ARRAY_DE_CAMPOS_POR_SEPARADOR("PC1###W###korvo001.exe###usr", "###", 4)),
              (V{"PC1", "W", "korvo001.exe", "usr"}));
    EXPECT_EQ(texts(TEXTO__ARRAY_DE_CAMPOS_POR_SEPARADOR("abc", "###", 4)), (V{"abc"}));
    // A separator at the end adds no empty last field, and a count of 1 does not cap the result at
    // one field.
    EXPECT_EQ(texts(TEXTO__ARRAY_DE_CAMPOS_POR_SEPARADOR("a-//-b-//-", "-//-", 1)), (V{"a", "b"}));
    // Two adjacent separators yield an empty field between them. A text with no separator is one
    // field, while an empty text yields no fields at all.
    EXPECT_EQ(texts(TEXTO__ARRAY_DE_CAMPOS_POR_SEPARADOR("a######b", "###", 4)), (V{"a", "", "b"}));
    // The extra "\n" separator splits as well, so both line breaks and semicolons cut.
    EXPECT_EQ(texts(TEXTO__ARRAY_DE_CAMPOS_POR_SEPARADOR("a;b\nc;d", ";", 2, "\n")), (V{"a", "b", "c", "d"}));
    EXPECT_TRUE(texts(TEXTO__ARRAY_DE_CAMPOS_POR_SEPARADOR("", "###", 4)).empty());

    rt::Value list;
    // A nil list becomes a list, and only the first 2 items of the given array are added.
    TEXTO__ARRAY_DE_CAMPOS_ADICIONA_ARRAY(list, rt::arr({"x", "y", "z"}), 2);
    EXPECT_EQ(texts(list), (V{"x", "y"}));
}

TEST(TextOps, RowsAreCopiedDeletedAndFilled) {
    const rt::Value origin = rt::arr({rt::arr({"a", 1}), rt::arr({"b", 2, "extra"}), rt::arr({"c"})});
    rt::Value dest = rt::arr({rt::arr({"z", 0})});
    ARRAY__COPIAR_LINHAS_ENTRE_ARRAYS(origin, dest, 1, 0);
    ARRAY__COPIAR_LINHAS_ENTRE_ARRAYS(origin, dest, 2, 5);  // past the end: only what exists
    // Starting from one row, the two calls add three rows between them.
    ASSERT_EQ(dest.size(), 4u);
    EXPECT_EQ(dest.at(1).at(0).str(), "a");
    // Width of the first copied row: "extra" dropped, a missing cell is nil.
    EXPECT_EQ(dest.at(2).size(), 3u);
    EXPECT_EQ(dest.at(3).size(), 3u);
    EXPECT_TRUE(dest.at(3).at(1).isNil());
    // Copies, not shared rows.
    (*dest.at(1).arr())[0] = "changed";
    EXPECT_EQ(origin.at(0).at(0).str(), "a");

    rt::Value main = rt::arr({"r1", "r2", "r3", "r4", "r5"});
    // Walked from the last position: 2 goes, then 5 is past the shrunk
    // list and 9 past it too (both skipped), then 1 goes.
    ARRAY__EXCLUIR_LINHAS_ARRAY_01_COM_POSICOES_DO_ARRAY_02(
        main, rt::arr({rt::arr({"p", 1}), rt::arr({"p", 9}), rt::arr({"p", 5}), rt::arr({"p", 2})}));
    EXPECT_EQ(texts(main), (std::vector<std::string>{"r3", "r4", "r5"}));

    const rt::Value grid = rt::arr({rt::arr({1, 2}), rt::arr({3, 4}), rt::arr({5, 6})});
    // This writes "x" into column 2 of rows 2 to 3, leaving row 1 as it was.
    CONTEUDO_ARRAY(grid, 2, 2, 3, "x");
    EXPECT_EQ(grid.at(0).at(1).toInt(), 2);
    EXPECT_EQ(grid.at(1).at(1).str(), "x");
    EXPECT_EQ(grid.at(2).at(1).str(), "x");
    // Column 0 puts the value in place of whole rows, and the end of 9 beyond three rows adds no
    // rows.
    CONTEUDO_ARRAY(grid, 0, 1, 9, "row");
    EXPECT_EQ(grid.at(2).str(), "row");
    EXPECT_EQ(grid.size(), 3u);
}

TEST(TextOps, ColumnListsOrderFieldRows) {
    // Function wrappers and their extra arguments are dropped, field names are upper-cased, and
    // the + joins are kept.
    EXPECT_EQ(GRIDS_TELAS_STR_E_OUTROS_DESCONSIDERAR("alltrim(str(c010,10,2))+dtoc(c262)"), "C010+C262");
    EXPECT_EQ(SUBSTITUIR_NA_STRING_K_VERSAO("strzero(us->c001,3)", "us->"), "C001");
    rt::Value fields = rt::arr({rt::arr({"C001"}), rt::arr({"C002"}), rt::arr({"C003"})});
    // The fields are reordered by where their names appear in the expression list (C003, then
    // C001), and the unlisted C002 comes last.
    ORDENAR_ARRAY_POR_ARRAY(fields, rt::arr({"left(c003,2)", "str(c001)"}));
    EXPECT_EQ(fields.at(0).at(0).str(), "C003");
    EXPECT_EQ(fields.at(1).at(0).str(), "C001");
    EXPECT_EQ(fields.at(2).at(0).str(), "C002");
}

class TextOpsScreen : public testing::ConsoleTest {};

TEST_F(TextOpsScreen, SelfTestShowsEverySampleInEveryCombination) {
    // One dump is taken at each key wait, so exactly one means the self-test pauses once.
    testing::ScreenAtKeyWait waits;
    TEXTO__PEGA_INICIO_FINAL_TESTAR();
    ASSERT_EQ(waits.dumps().size(), 1u);
    // Row 0 is the heading of the samples. Rows 4, 5 and 8 show N/N from the start, S/S from the
    // end and N/N from the end for each sample.
    EXPECT_EQ(rt::RTRIM(row(0)), "          UU34567 12345UU 1UU4567 1234UU7 1234567");
    EXPECT_EQ(rt::RTRIM(row(4)), "ini N/N:         12345   1       1234    1234567");
    EXPECT_EQ(rt::RTRIM(row(5)), "fim S/S: UU34567 UU      UU4567  UU7     1234567");
    EXPECT_EQ(rt::RTRIM(row(8)), "fim N/N:         12345   1       1234");
}

}  // namespace
}  // namespace rvz
