// The family's leftovers that need no server: money in words, the
// establishment conditions and filter, the key check, the sale value by
// price type and the filter of movement types, over DBF tables of a folder
// of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_fixture.h"
#include "common/dbf_tables_fixture.h"
#include "runtime/names.h"
#include "runtime/rdd.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/library_leftovers.h"
#include "services/money_words.h"

namespace rvz {
namespace {

TEST(MoneyWords, ThreeDigitsAtATime) {
    const struct {
        const char* digits;
        const char* words;
    } groups[] = {{"000", ""},           {"001", "UM"},  {"010", "DEZ"},        {"015", "QUINZE"},
                  {"021", "VINTE E UM"}, {"100", "CEM"}, {"101", "CENTO E UM"}, {"999", "NOVECENTOS E NOVENTA E NOVE"},
                  {"1a1", ""},           {"1000", ""}};
    // A group must be exactly three digits: "1a1" and "1000" both give an empty text, as does
    // "000".
    for (const auto& g : groups) EXPECT_EQ(STR111(g.digits), g.words) << g.digits;

    const struct {
        double value;
        const char* words;
    } values[] = {
        {0, "ZERO REAIS"},
        {1, "UM REAL"},
        {0.01, "UM CENTAVO"},
        {2.5, "DOIS REAIS E CINQUENTA CENTAVOS"},
        {1000, "MIL REAIS"},
        {1100, "MIL E CEM REAIS"},
        {1234.56, "MIL, DUZENTOS E TRINTA E QUATRO REAIS E CINQUENTA E SEIS CENTAVOS"},
        {1000000, "UM MILHAO DE REAIS"},
        {2000000, "DOIS MILHOES DE REAIS"},
        {2500000, "DOIS MILHOES E QUINHENTOS MIL REAIS"},
        {2500300, "DOIS MILHOES, QUINHENTOS MIL E TREZENTOS REAIS"},
        {1000001, "UM MILHAO E UM REAIS"},
        {3000000000.0, "TRES BILHOES DE REAIS"},
        {900.999, "NOVECENTOS E UM REAIS"},
        {-12, "DOZE REAIS"},
    };
    // The cases show the joins: "DE REAIS" after whole millions or billions, "E" before a last
    // group that stands alone (MIL E CEM), and commas otherwise; a negative value is spelled
    // without its sign.
    for (const auto& v : values) EXPECT_EQ(G_EXTENS(rt::Value(v.value)), v.words) << v.value;
    EXPECT_EQ(G_EXTENS(rt::Value("12")), "");
    // A text argument and a value of 1e12 both give an empty text.
    EXPECT_EQ(G_EXTENS(rt::Value(1e12)), "");
}

TEST(SaleValue, PriceOfTheType) {
    const rt::Value prices = rt::arr({10.5, 9.9, 8});
    // The type is a 1-based position in the price list: type 2 picks 9.9.
    EXPECT_EQ(G_VALVEN(prices, rt::Value(2)).num(), 9.9);
    // A numeric text with spaces, " 3", is read as type 3.
    EXPECT_EQ(G_VALVEN(prices, rt::Value(" 3")).num(), 8);
    for (const rt::Value& type : {rt::Value(0), rt::Value(4), rt::Value(), rt::Value("x")})
        EXPECT_EQ(G_VALVEN(prices, type).num(), 0);
    EXPECT_EQ(G_VALVEN(rt::Value(), rt::Value(1)).num(), 0);
}

TEST(Establishments, SqlConditionsWithPlaceholders) {
    rt::clearGlobals();
    rt::Value params;
    // One code gives an equality with a single placeholder, and the table name is written in lower
    // case; the code is added to params.
    EXPECT_EQ(G__SO_EST_BD("VD", params, rt::Value("01")), "vd.c037 = ?");
    // A list gives one IN placeholder, and the list is appended to params as one array element, so
    // params then holds two entries.
    EXPECT_EQ(G__SO_EST_BD("m208_dbf", params, rt::arr({"01", " 02 ", "01", "", "0'1"})), "m208_dbf.c037 IN ( ? )");
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params.at(0).str(), "01");
    ASSERT_TRUE(params.at(1).isArray());
    ASSERT_EQ(params.at(1).size(), 2u);  // repeated, blank and unsafe codes dropped
    EXPECT_EQ(params.at(1).at(1).str(), "02");
    // With no code, nothing is produced and params stays as it was.
    EXPECT_EQ(G__SO_EST_BD("vd", params, rt::Value()), "");
    EXPECT_EQ(params.size(), 2u);
}

using LeftoversDbf = testing::DbfTablesTest;

TEST_F(LeftoversDbf, KeyCheckFindsOrTellsItIsMissing) {
    // UN is indexed on C037, the key the check searches.
    table("UN", {{"C037"}, {"NOME"}}, {{"01", "MATRIZ"}, {"02", "FILIAL"}}, "C037");
    rt::workAreas().select(1);
    EXPECT_TRUE(G_CON_ARQ("UN", rt::Value("02")));
    EXPECT_EQ(fieldText("UN", "NOME"), "FILIAL");  // left on the row found
    EXPECT_FALSE(G_CON_ARQ("UN", rt::Value("09")));
    // The not-found message must be gone from row 24 once the call returns, and the fixture counts
    // a wait of 4000 ms for it.
    EXPECT_EQ(rt::trimBlanks(row(24)), "");  // the error came and went
    EXPECT_EQ(elapsedMs(), 4000);
}

TEST_F(LeftoversDbf, ScreenShowsOnlyTheUsersEstablishments) {
    table("VD", {{"C037"}, {"C458"}}, {{"01", "A"}, {"02", "B"}, {"03", "C"}, {"01", "D"}});
    rt::declareGlobal("VCODIGUNIDA", "01");
    EXPECT_TRUE(G_SO_EST("VD"));
    // With no list given, the user's establishment VCODIGUNIDA is the filter, so rows A and D with
    // code 01 are shown.
    EXPECT_EQ(column("VD", "C458"), (std::vector<std::string>{"A", "D"}));
    EXPECT_TRUE(G_SO_EST("VD", rt::arr({"02", "03"})));
    EXPECT_EQ(column("VD", "C458"), (std::vector<std::string>{"B", "C"}));
    // Without any establishment: the message, and the screen keeps its rows.
    rt::declareGlobal("VCODIGUNIDA", "  ");
    testing::ScreenAtKeyWait seen;
    // With a blank establishment both calls show the message, so two screens are seen, and the SQL
    // form returns no condition and leaves params nil.
    EXPECT_FALSE(G_SO_EST("VD"));
    rt::Value params;
    EXPECT_EQ(G_BD_SO_DO_EST("vd", params), "");
    EXPECT_TRUE(params.isNil());
    ASSERT_EQ(seen.dumps().size(), 2u);
    for (const std::string& d : seen.dumps())
        EXPECT_NE(d.find("Este Usuario Nao esta Associado a Nenhum Estabelecimento"), std::string::npos);
    // The failed call leaves the filter of the earlier call in place, so B and C stay.
    EXPECT_EQ(column("VD", "C458"), (std::vector<std::string>{"B", "C"}));
}

TEST_F(LeftoversDbf, MovementTypesActiveOfTheChosenKind) {
    table("TM", {{"C349"}, {"C350"}}, {{"A", "E"}, {"I", "E"}, {"A", "S"}});
    const struct {
        std::int64_t row;
        const char* kind;
        bool shown;
    } cases[] = {{1, "", true}, {1, "E", true}, {1, "s", false}, {2, "", false}, {2, "E", false}, {3, "S", true}};
    for (const auto& c : cases) {
        rt::dbGoTo(c.row);
        // Row 1 (active, E) is shown for no kind or "E"; row 2 is inactive and never shown; row 3
        // (active, S) is shown for "S".
        EXPECT_EQ(FILTRAR_TM_K_FILES4(c.kind), c.shown) << c.row << c.kind;
    }
}

}  // namespace
}  // namespace rvz
