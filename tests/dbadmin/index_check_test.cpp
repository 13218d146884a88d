// Index helpers without a server: fields in key expressions and the
// field-width comparison of the primary-key check.
#include <gtest/gtest.h>

#include "dbadmin/index_check.h"

namespace rvz {
namespace {

// The key is split on "+" when it has one, else on ","; each component is trimmed and upper-cased,
// then must match the field whole, so "c002" is found in " C001 + c002 ".
TEST(IndexKeyFields, ComponentsSplitOnPlusOrElseOnCommaTrimmedAndUpperCase) {
    struct Case {
        const char* field;
        const char* key;
        bool inKey;
        bool first;
    };
    // inKey means the field equals some component; first means it equals the first one, so first
    // is only true where inKey is.
    const Case cases[] = {
        {"C001", "C001+C002", true, true},
        {"c002", " C001 + c002 ", true, false},
        {"C003", "C001+C002", false, false},
        {"C002", "\"C001\",\"C002\"", false, false},  // quotes are part of the component
        {"C002", "C001,C002", true, false},
        {"C001", "C001", true, true},
        {"DTOS(C262)", "C001+dtos(c262)", true, false},
        {"C00", "C001+C002", false, false},  // a whole component, not a prefix
        {"C001", "", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TEM_O_CAMPO_NO_INDICE_K_BD(c.field, c.key), c.inKey) << c.field << " in " << c.key;
        EXPECT_EQ(E_O_PRIMEIRO_CAMPO_DO_INDICE_K_BD(c.field, c.key), c.first) << c.field << " first in " << c.key;
    }
}

// Only C001 changing width (3 in the catalogue, 5 in the table) makes the check answer true.
TEST(PrimaryKeyCheck, TrueOnlyWhenASharedFieldHasAnotherWidth) {
    const rt::Value catalogue =
        rt::arr({rt::arr({"C001", "C", 3, 0, {}, {}, {}, {}, {}, 1}), rt::arr({"C002", "N", 10, 2})});
    // A lower-case "c001" with an extra fifth element still counts as the same field at the same
    // width.
    const rt::Value same = rt::arr({rt::arr({"c001", "C", 3, 0, true}), rt::arr({"C002", "N", 10, 2})});
    const rt::Value wider = rt::arr({rt::arr({"C001", "C", 5, 0}), rt::arr({"C002", "N", 10, 2})});
    // A catalogue field missing from the table is no difference.
    const rt::Value fewer = rt::arr({rt::arr({"C002", "N", 10, 2})});
    EXPECT_FALSE(CONFERIR_E_ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA("m001", catalogue, "C001", same));
    EXPECT_TRUE(CONFERIR_E_ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA("m001", catalogue, "C001", wider));
    EXPECT_FALSE(CONFERIR_E_ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA("m001", catalogue, "C001", fewer));
    // An empty catalogue gives false even against the wider structure.
    EXPECT_FALSE(CONFERIR_E_ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA("m001", rt::Value(), "C001", wider));
}

}  // namespace
}  // namespace rvz
