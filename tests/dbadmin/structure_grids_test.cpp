// The fixed layouts of the grid-definition tables.
#include <gtest/gtest.h>

#include "common/console_fixture.h"
#include "dbadmin/structure.h"
#include "dbadmin/structure_grids.h"
#include "runtime/strfuncs.h"

namespace rvz {
namespace {

// Needs only a console, no server: the layouts come from OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO
// alone.
class StructureGrids : public testing::ConsoleTest {};

// For each table, the field count must match both the returned array and the fields output, and
// one field is checked in full. "M811" shows a code given in upper case is accepted too.
TEST_F(StructureGrids, EveryGridTableHasItsLayoutEndingInTheUserStamp) {
    struct Case {
        const char* code;
        std::size_t count;
        const char* field;  // one field checked with its type, width, decimals
        const char* type;
        int width;
        int decimals;
    };
    const Case cases[] = {
        {"m667", 28, "IndicCampo", "C", 200, 0}, {"m668", 9, "C832", "C", 1, 0},
        {"m806", 5, "DescrTabCo", "C", 40, 0},   {"m807", 23, "TaColCaTab", "N", 3, 0},
        {"m808", 11, "MODULGRID", "C", 15, 0},   {"m809", 5, "CodigTabCo", "C", 3, 0},
        {"m810", 10, "ArrayIndic", "C", 150, 0}, {"M811", 8, "PosicRodap", "N", 1, 0},
        {"m836", 10, "DescrTabel", "C", 60, 0},
    };
    for (const Case& c : cases) {
        rt::Value fields;
        const rt::Value out = OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO(c.code, fields);
        ASSERT_TRUE(out.isArray()) << c.code;
        EXPECT_EQ(out.size(), c.count) << c.code;
        EXPECT_EQ(fields.size(), c.count) << c.code;
        // The search answers a 1-based position, 0 when the field is absent, hence the "at - 1"
        // below.
        const int at = TABELAS__PROCURAR_CAMPO(c.field, out);
        ASSERT_GT(at, 0) << c.code << " " << c.field;
        const rt::Value& row = out.at(at - 1);
        EXPECT_EQ(row.at(1).str(), c.type) << c.code;
        EXPECT_EQ(row.at(2).toInt(), c.width) << c.code;
        EXPECT_EQ(row.at(3).toInt(), c.decimals) << c.code;
        // The stamp: C001 C3, C262 D8, C263 C5, present in every layout.
        for (const char* stamp : {"C001", "C262", "C263"}) EXPECT_GT(TABELAS__PROCURAR_CAMPO(stamp, out), 0) << c.code;
        // Every layout's C262 must be a date of width 8.
        const rt::Value& c262 = out.at(TABELAS__PROCURAR_CAMPO("C262", out) - 1);
        EXPECT_EQ(c262.at(1).str(), "D");
        EXPECT_EQ(c262.at(2).toInt(), 8);
    }
}

// An unknown code gives a logical false and an alert naming it, and leaves the fields argument as
// it was.
TEST_F(StructureGrids, AnUnknownCodeIsAnsweredWithAnAlertAndFalse) {
    // Queued before the call, so the alert's key wait is answered.
    keys("{ENTER}");
    testing::ScreenAtKeyWait seen;
    rt::Value fields = rt::Value("untouched");
    const rt::Value out = OBTER_ESTRUTURA_TABELAS_P_GRIDS_K_VERSAO("m999", fields);
    ASSERT_TRUE(out.isLogical());
    EXPECT_FALSE(out.logical());
    EXPECT_EQ(fields.str(), "untouched");
    std::string all;
    for (const std::string& d : seen.dumps()) all += d;
    EXPECT_NE(all.find("Nao Achou a Tabela \"m999\""), std::string::npos) << all;
}

}  // namespace
}  // namespace rvz
