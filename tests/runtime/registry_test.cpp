// Routines by name and callable text, and what text from files may call.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/names.h"
#include "runtime/registry.h"

namespace {

// Counts runs of TESTE_INSEGURA, so tests can show that refused text never reached it; SetUp
// zeroes it before each test.
int unsafeRuns = 0;

class Registry : public ::testing::Test {
protected:
    // Registers the routines again before every test. The third argument true marks TESTE_SOMA and
    // TESTE_SEM_ARGUMENTOS safe, while TESTE_INSEGURA, registered without it, is treated as unsafe
    // by the Stored-trust tests.
    void SetUp() override {
        unsafeRuns = 0;
        rt::registerRoutine(
            "Teste_Soma",
            [](std::span<rt::Value> a) { return rt::Value(a.size() == 2 ? a[0].toInt() + a[1].toInt() : -1); }, true,
            "adds two numbers");
        rt::registerRoutine(
            "TESTE_SEM_ARGUMENTOS", [](std::span<rt::Value> a) { return rt::Value(static_cast<int>(a.size()) + 100); },
            true);
        // Stands for a routine that writes files or runs programs.
        rt::registerRoutine("TESTE_INSEGURA", [](std::span<rt::Value>) {
            ++unsafeRuns;
            return rt::Value(true);
        });
    }
};

// Lookup ignores case, and routineExists also ignores surrounding spaces; the stored name is
// upper-cased.
TEST_F(Registry, NamesAreCaseInsensitive) {
    const rt::RoutineInfo* info = rt::findRoutine("teste_soma");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name, "TESTE_SOMA");
    EXPECT_TRUE(info->safe);
    EXPECT_TRUE(rt::routineExists(" Teste_Soma "));
    rt::Value args[] = {rt::Value(2), rt::Value(3)};
    EXPECT_EQ(rt::callRoutine("tEsTe_SoMa", args).toInt(), 5);
    EXPECT_TRUE(rt::routineExists("upper")) << "built-ins are there from the first lookup";
}

TEST_F(Registry, UnknownRoutineRaisesNoFuncNamingIt) {
    // protect runs the call and hands back the raised error instead of letting it escape. A failed
    // call leaves no entry under that name.
    auto err = rt::protect([] { rt::callRoutine("ROTINA_QUE_NAO_EXISTE"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::NoFunc);
    EXPECT_EQ(err->operation, "ROTINA_QUE_NAO_EXISTE");
    EXPECT_NE(err->description.find("ROTINA_QUE_NAO_EXISTE"), std::string::npos);
    EXPECT_EQ(rt::findRoutine("ROTINA_QUE_NAO_EXISTE"), nullptr);
}

// The expression is compiled before TESTE_TROCA exists, and each eval uses the latest registration
// under any case. So the name is resolved when the text runs, not when it compiles.
TEST_F(Registry, ReRegisteringReplacesEvenForCompiledText) {
    auto compiled = rt::compileExpression("TESTE_TROCA()");
    rt::registerRoutine("TESTE_TROCA", [](std::span<rt::Value>) { return rt::Value(1); });
    EXPECT_EQ(compiled.block->eval({}).toInt(), 1);
    rt::registerRoutine("teste_troca", [](std::span<rt::Value>) { return rt::Value(2); });
    EXPECT_EQ(compiled.block->eval({}).toInt(), 2);
    // A program routine may take a built-in's name.
    rt::registerRoutine(
        "ALLTRIM", [](std::span<rt::Value>) { return rt::Value("mine"); }, true);
    EXPECT_EQ(rt::evalExpression("ALLTRIM(' x ')").str(), "mine");
    rt::registerBuiltins();
}

// Text with parentheses or operators runs as an expression, a bare name is called with no
// arguments, and empty text gives a nil Value. Both trust levels answer alike here because every
// routine used is safe.
TEST_F(Registry, CallableTextIsAnExpressionWithParenthesesElseARoutineName) {
    struct Case {
        const char* text;
        rt::Value expected;
    };
    const Case cases[] = {
        {"TESTE_SEM_ARGUMENTOS", 100},  // a name: called without arguments
        {"  teste_sem_argumentos  ", 100},
        {"TESTE_SEM_ARGUMENTOS()", 100},
        {"teste_soma(2, 40)", 42},
        {"TESTE_SOMA(1, 1) + TESTE_SOMA(2, 2)", 6},
        {"", rt::Value()},  // nothing to call
    };
    for (const auto& c : cases) {
        for (auto trust : {rt::Trust::Program, rt::Trust::Stored}) {
            rt::Value v;
            auto err = rt::protect([&] { v = rt::callText(c.text, trust); });
            EXPECT_FALSE(err) << c.text;
            EXPECT_TRUE(v.identical(c.expected)) << c.text;
        }
    }
    // No trust is passed here. An unknown bare name raises NoFunc, and an unclosed call raises the
    // expression Syntax subcode.
    auto err = rt::protect([] { rt::callText("TESTE_NAO_HA"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::NoFunc);
    err = rt::protect([] { rt::callText("TESTE_SOMA(1,"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->subCode, rt::exprcode::Syntax);
}

// A call to an unsafe routine is refused at any depth: inside IIF, inside a block given to EVAL,
// or after a safe call. AADD is refused as well, so built-ins can be unsafe too.
TEST_F(Registry, StoredTextMayCallOnlySafeRoutines) {
    const char* refused[] = {
        "TESTE_INSEGURA",
        "TESTE_INSEGURA()",
        "IIF(.T., TESTE_INSEGURA(), 1)",
        "EVAL({|| TESTE_INSEGURA()})",
        "UPPER('a') + IIF(TESTE_INSEGURA(), 'x', 'y')",
        "AADD({}, 1)",
    };
    for (const char* t : refused) {
        auto err = rt::protect([&] { rt::callText(t, rt::Trust::Stored); });
        ASSERT_TRUE(err) << t;
        EXPECT_EQ(err->subCode, rt::exprcode::NotPermitted) << t;
        // Picks the routine the description must name: AADD for the text that starts with it, else
        // TESTE_INSEGURA.
        EXPECT_NE(err->description.find(std::string(t).find("AADD") == 0 ? "AADD" : "TESTE_INSEGURA"),
                  std::string::npos)
            << err->description;
    }
    // Zero runs shows that refusal comes before evaluation ever reaches the unsafe routine.
    EXPECT_EQ(unsafeRuns, 0);
    // The same texts from the program itself run.
    EXPECT_TRUE(rt::callText("TESTE_INSEGURA()", rt::Trust::Program).logical());
    EXPECT_EQ(unsafeRuns, 1);
}

// Stored text fails to compile when it assigns anything it does not own: directly, in a block,
// through M->, with ++, by reference with @, or to a FIELD. Program trust compiles the same texts.
TEST_F(Registry, StoredTextMayAssignOnlyItsOwnBlockParameters) {
    rt::declareGlobal("V_PROTEGIDA", rt::Value("original"));
    const char* refused[] = {
        "V_PROTEGIDA := 'x'", "{|| V_PROTEGIDA := 'x'}",     "M->V_PROTEGIDA += 'x'",
        "V_PROTEGIDA++",      "TESTE_SOMA(@V_PROTEGIDA, 1)", "FIELD->C001 := 'x'",
    };
    for (const char* t : refused) {
        auto c = rt::compileExpression(t, rt::Trust::Stored);
        EXPECT_FALSE(c.ok()) << t;
        EXPECT_EQ(c.error.subCode, rt::exprcode::NotPermitted) << t;
        EXPECT_TRUE(rt::compileExpression(t, rt::Trust::Program).ok()) << t;
    }
    EXPECT_EQ(rt::getName("V_PROTEGIDA").str(), "original");
    // Assigning a block's own parameter is allowed: n = 21 is doubled and returned as 42.
    EXPECT_EQ(rt::evalExpression("EVAL({|n| n := n * 2, n}, 21)", rt::Trust::Stored).toInt(), 42);
}

// expressionType gives the TYPE letter without running unsafe calls. U marks an undeclared name or
// mismatched kinds, UE a syntax error and UI an unsafe call, while a safe call is typed by its
// result.
TEST_F(Registry, TypeChecksTextWithoutRunningUnsafeCalls) {
    rt::declareGlobal("V_TIPO", rt::Value(rt::Date{2460000}));
    struct Case {
        const char* text;
        const char* type;
    };
    const Case cases[] = {
        {"'abc'", "C"},
        {"1 + 1", "N"},
        {"V_TIPO", "D"},
        {"V_TIPO = V_TIPO", "L"},
        {"{1}", "A"},
        {"{|| 1}", "B"},
        {"NAO_DECLARADA", "U"},
        {"1 + 'a'", "U"},
        {"1 +", "UE"},
        {"TESTE_INSEGURA()", "UI"},
        {"TESTE_SOMA(1, 2)", "N"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::expressionType(c.text), c.type) << c.text;
        // Wraps the text in TYPE("...") to check that the built-in gives the same letters as
        // expressionType.
        EXPECT_EQ(rt::evalExpression(std::string("TYPE(\"") + c.text + "\")").str(), c.type) << c.text;
    }
    EXPECT_EQ(unsafeRuns, 0);
}

}  // namespace
