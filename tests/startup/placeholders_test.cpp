// Placeholders: each class shows its text where it belongs and then raises
// the run-time error that makes the error handler record the call stack.
#include <gtest/gtest.h>

#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "startup/placeholders.h"
#include "startup_test_support.h"

namespace rvz {
namespace {

// Placeholders fall into three groups. Some report through the error box, which the
// MessageRecorder captures. Some write to the footer on row 24. The rest are silent and return
// nil. The footer texts are matched exactly as written, not derived from the routine name.
TEST(Placeholders, EachClassShowsItsTextThenRaises) {
    registerPlaceholders();
    struct Case {
        const char* name;
        const char* boxText;     // expected G_ERRO text, "" for none
        const char* footerText;  // expected on row 24, "" for none
        bool raises;
    };
    const Case cases[] = {
        {"G_FIM", "Nao Definido \"G_FIM()\"", "", true},
        {"SQL_KORVO_EXEC_COMANDO", "Nao Definido \"SQL_KORVO_EXEC_COMANDO()\"", "", true},
        {"K_151_IAV", "", "Nao achou a funcao k_151_iav()", true},
        {"GERAR_TABELAS_PARA_RELATION_MODULO_DE_GRIDS", "",
         "Nao achou a funcao gera_taberlas_para_relation_modulo_de_grids()", true},
        {"IMPPED_M11111A5", "impped_m11111a5() nao definido no windows", "", true},
        {"G_TEM_PERMISSAO", "", "", false},
        {"TIMER_DESLIGAR__DESATIVAR", "", "", false},
        {"GRAVA_LOGS_TELAS_INC_ALT_EXC", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rvz::testing::MessageRecorder rec;
        rt::screen().clear();
        // Preset to a non-nil value, so a passing isNil check shows the routine really returned
        // nil.
        rt::Value result = rt::Value("untouched");
        // protect returns the raised error, or nothing when the call completes.
        const auto err = rt::protect([&] { result = rt::callRoutine(c.name); });
        if (c.raises) {
            ASSERT_TRUE(err);
            EXPECT_EQ(err->genCode, rt::gencode::NoVar);
            EXPECT_NE(err->operation.find(c.name), std::string::npos)
                << "the error names the routine: " << err->operation;
        } else {
            EXPECT_FALSE(err);
            EXPECT_TRUE(result.isNil());
        }
        // An empty expected text means no box may appear at all.
        if (*c.boxText) {
            ASSERT_EQ(rec.errors.size(), 1u);
            EXPECT_EQ(rec.errors[0], c.boxText);
        } else {
            EXPECT_TRUE(rec.errors.empty());
        }
        if (*c.footerText) {
            EXPECT_NE(rt::screen().rowText(24).find(c.footerText), std::string::npos) << rt::screen().rowText(24);
        } else {
            // Silent cases must leave row 24 entirely blank.
            EXPECT_EQ(rt::screen().rowText(24).find_first_not_of(' '), std::string::npos);
        }
    }
}

TEST(Placeholders, DirectCallsBehaveLikeTheRegisteredOnes) {
    rvz::testing::MessageRecorder rec;
    // Calling the functions directly must match the registered calls: the permission check returns
    // nil without raising, and G_FIM shows the same box text and then raises.
    EXPECT_TRUE(G_TEM_PERMISSAO().isNil());
    const auto err = rt::protect([] { G_FIM(); });
    ASSERT_TRUE(err);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0], "Nao Definido \"G_FIM()\"");
}

}  // namespace
}  // namespace rvz
