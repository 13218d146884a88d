// The expression language: operators and their precedence, literals,
// blocks, SET EXACT, and how malformed or ill-typed text fails.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/settings.h"

namespace {

struct Outcome {
    rt::Value value;
    std::optional<rt::Error> error;
};

Outcome run(std::string_view text, rt::Trust trust = rt::Trust::Program) {
    Outcome o;
    o.error = rt::protect([&] { o.value = rt::evalExpression(text, trust); });
    return o;
}

rt::Value value(std::string_view text) {
    Outcome o = run(text);
    EXPECT_FALSE(o.error) << text << ": " << (o.error ? o.error->description : "");
    return o.value;
}

TEST(ExprLanguage, OperatorsFollowTheRunTimesPrecedence) {
    struct Case {
        const char* text;
        rt::Value expected;
    };
    const Case cases[] = {
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"2 ** 3 ** 2", 64},  // left to right
        {"-2 ^ 2", 4},        // unary minus binds tightest
        {"10 % 3 + 10 / 4", 3.5},
        {"2 * 3 = 6", true},
        {"! 1 = 2", true},  // .NOT. applies to the whole comparison
        {".T. .OR. .F. .AND. .F.", true},
        {".F. .AND. .T. .OR. .T.", true},
        {"!.T. .OR. .T.", true},
        {"'b' $ 'abc' .AND. !('d' $ 'abc')", true},
        {"'' $ 'abc'", false},
        {"'ab' + \"cd\" + [ef]", "abcdef"},
        {"'ab  ' - 'cd'", "abcd  "},  // trailing blanks of the left move to the end
        {".y. .AND. !.n.", true},
        {"0d20240301 - 0d20240201", 29},
        {"1 + 2 == 3 .AND. 'x' <> 'y' .AND. 3 # 4 .AND. 5 != 6", true},
        {"3 >= 3 .AND. 2 <= 3 .AND. 4 > 3 .AND. 1 < 2", true},
        {"(1, 2, 3)", 3},
        {"{1, 'a', .T.}[2]", "a"},
        {"LEN({1, , 3})", 3},
        {"IIF(2 > 1, 'sim', NAO_EXISTE())", "sim"},  // only the branch taken runs
        {"IF(.F., NAO_EXISTE(), 'nao')", "nao"},
        {".F. .AND. NAO_EXISTE()", false},
        {".T. .OR. NAO_EXISTE()", true},
        {"TRANSFORM(1234.5, '@E 9,999.99')", "1.234,50"},
        {"9007199254740993 + 0", rt::Value::integer(9007199254740993LL)},  // stays exact
    };
    for (const auto& c : cases) EXPECT_TRUE(value(c.text).identical(c.expected)) << c.text;

    EXPECT_EQ(value("0d20240131 + 1").date(), rt::dateFromYMD(2024, 2, 1));
    EXPECT_EQ(value("1.50").numInfo().dec, 2);
    EXPECT_EQ(value("1.50 + 1").numInfo().dec, 2);
    EXPECT_EQ(value("1.50 * 2").numInfo().dec, 2);
}

TEST(ExprLanguage, ExactSettingDecidesTextEquality) {
    struct Case {
        const char* text;
        bool exactOff;
        bool exactOn;
    };
    const Case cases[] = {
        {"'ABC' = 'AB'", true, false},
        {"'AB' = 'ABC'", false, false},
        {"'AB ' = 'AB'", true, true},
        {"'X' = ''", true, false},
        {"'ABC' == 'AB'", false, false},
        {"'ABC' != 'AB'", false, true},
        {"IIF('ABC' = 'AB', 'T', 'F') == 'T'", true, false},
    };
    rt::SettingsGuard keep;
    for (const auto& c : cases) {
        rt::settings().exact = false;
        EXPECT_EQ(value(c.text).logical(), c.exactOff) << c.text << " exact off";
        rt::settings().exact = true;
        EXPECT_EQ(value(c.text).logical(), c.exactOn) << c.text << " exact on";
    }
}

TEST(ExprLanguage, CodeBlocksTakeParametersAndKeepTheirFrames) {
    struct Case {
        const char* text;
        rt::Value expected;
    };
    const Case cases[] = {
        {"EVAL({|x, y| x * y}, 6, 7)", 42},
        {"EVAL({|x| x := x + 1, x * 2}, 4)", 10},
        {"EVAL({|x, y| y}, 1)", rt::Value()},  // missing arguments are nil
        {"EVAL({||})", rt::Value()},
        {"EVAL(EVAL({|n| {|m| n + m}}, 10), 5)", 15},     // closure over n
        {"EVAL({|n| EVAL({|| n := n * 3}), n}, 5)", 15},  // inner block assigns outer n
        {"EVAL({|n| n += 2, n *= 10, n -= 1, n /= 1, n}, 1)", 29},
        {"EVAL({|n| n++, ++n}, 1)", 3},
        {"EVAL({|a| a[2] := 'b', a[2]}, {1, 2})", "b"},
        {"EVAL({|x| x}, {|| 1}) != NIL", true},
    };
    for (const auto& c : cases) EXPECT_TRUE(value(c.text).identical(c.expected)) << c.text;

    rt::Value block = value("{|a, b| a + b}");
    ASSERT_TRUE(block.isBlock());
    const rt::Value args[] = {rt::Value("x"), rt::Value("y")};
    EXPECT_EQ(block.eval(args).str(), "xy");
    EXPECT_EQ(block.block()->text(), "{|a, b| a + b}");

    // A block kept and called again sees its own frame each time.
    rt::Value counter = value("EVAL({|n| {|| n := n + 1}}, 0)");
    counter.eval();
    EXPECT_EQ(counter.eval().toInt(), 2);
}

TEST(ExprLanguage, CompiledOnceEvaluatedMany) {
    rt::declareGlobal("V_N", rt::Value(1));
    auto compiled = rt::compileExpression("V_N * 10");
    ASSERT_TRUE(compiled.ok());
    EXPECT_EQ(compiled.block->eval({}).toInt(), 10);
    rt::setName("V_N", rt::Value(4));
    EXPECT_EQ(compiled.block->eval({}).toInt(), 40);

    // A list line as the picker builds it: the caller's screen values,
    // re-read for every element.
    rt::ScreenScope screen;
    screen.declare("WARRAY", rt::arr({"um", "dois"}));
    screen.declare("W_FI_", rt::Value(1));
    auto line = rt::compileExpression("PADR(WARRAY[W_FI_], 5) + '|'");
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line.block->eval({}).str(), "um   |");
    rt::setName("W_FI_", rt::Value(2));
    EXPECT_EQ(line.block->eval({}).str(), "dois |");
}

TEST(ExprLanguage, ReferenceArgumentsReceiveTheRoutinesValue) {
    rt::registerRoutine("TESTE_DOBRA", [](std::span<rt::Value> a) {
        a[0] = rt::Value(a[0].toInt() * 2);
        return rt::Value(true);
    });
    EXPECT_EQ(value("EVAL({|n| TESTE_DOBRA(@n), n}, 4)").toInt(), 8);
    rt::declareGlobal("V_DOBRAR", rt::Value(5));
    value("TESTE_DOBRA(@V_DOBRAR)");
    EXPECT_EQ(rt::getName("V_DOBRAR").toInt(), 10);
}

TEST(ExprLanguage, MalformedTextIsASyntaxErrorNamingTheText) {
    const char* texts[] = {
        "",       "1 +",        "(1",   "'abc",   "[abc",       "a b",    "{|x| x",     "f(,",
        "0d2024", "0d20241301", "1..2", "&macro", "x :=",       "1 := 2", "{|x, x| x}", "IIF(.T.)",
        "a->",    "FIELD->(1)", ".X.",  "1abc",   "EVAL({|| }", ")",
    };
    for (const char* t : texts) {
        auto c = rt::compileExpression(t);
        EXPECT_FALSE(c.ok()) << t;
        EXPECT_EQ(c.error.genCode, rt::exprcode::SyntaxGen) << t;
        EXPECT_EQ(c.error.subCode, rt::exprcode::Syntax) << t;
        EXPECT_NE(c.error.description.find(std::string("\"") + t + "\""), std::string::npos) << c.error.description;
        // Evaluating it raises the same error instead of crashing.
        Outcome o = run(t);
        ASSERT_TRUE(o.error) << t;
        EXPECT_EQ(o.error->subCode, rt::exprcode::Syntax) << t;
    }
    // Deep nesting is refused, not a stack overflow.
    const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_FALSE(rt::compileExpression(deep).ok());
    std::string chain = "1";
    for (int i = 0; i < 100000; ++i) chain += "+1";
    EXPECT_FALSE(rt::compileExpression(chain).ok());
    EXPECT_TRUE(rt::compileExpression(chain.substr(0, 2 * 200 + 1)).ok());
}

TEST(ExprLanguage, RunTimeErrorsNameTheOperatorOrName) {
    struct Case {
        const char* text;
        int genCode;
        const char* operation;
    };
    const Case cases[] = {
        {"1 + 'a'", rt::gencode::Arg, "+"},
        {"'a' * 2", rt::gencode::Arg, "*"},
        {"-'a'", rt::gencode::Arg, "-"},
        {".NOT. 1", rt::gencode::Arg, ".NOT."},
        {"1 .AND. .T.", rt::gencode::Arg, ".AND."},
        {".F. .OR. 'x'", rt::gencode::Arg, ".OR."},
        {"1 $ 'abc'", rt::gencode::Arg, "$"},
        {"IIF(1, 2, 3)", rt::gencode::Arg, "conditional"},
        {"1 / 0", rt::gencode::ZeroDiv, "/"},
        {"5 % 0", rt::gencode::ZeroDiv, "%"},
        {"NAO_EXISTE_VARIAVEL", rt::gencode::NoVar, "NAO_EXISTE_VARIAVEL"},
        {"NAO_EXISTE_ROTINA(1)", rt::gencode::NoFunc, "NAO_EXISTE_ROTINA"},
        {"{1, 2}[3]", rt::gencode::Bound, "array access"},
        {"UPPER(1)", rt::gencode::Arg, "UPPER"},
        {"REPLICATE('x', 1000000000000)", 3, "REPLICATE"},
    };
    for (const auto& c : cases) {
        Outcome o = run(c.text);
        ASSERT_TRUE(o.error) << c.text;
        EXPECT_EQ(o.error->genCode, c.genCode) << c.text;
        EXPECT_EQ(o.error->operation, c.operation) << c.text;
    }
    // Blocks that call themselves without end stop with an error.
    Outcome o = run("EVAL({|b| EVAL(b, b)}, {|b| EVAL(b, b)})");
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->subCode, rt::exprcode::TooDeep);
}

// Numbers far beyond the integers, as the expression fuzzer wrote them:
// each gives a defined answer or a run-time error, never undefined
// behaviour (the unit tests also run under the undefined-behaviour
// sanitizer).
TEST(ExprLanguage, NumbersBeyondTheIntegersStayDefined) {
    // A picture width of 28 digits cuts nothing.
    EXPECT_EQ(value("TRANSFORM(145, '@sssss88888888888898888888888sssssssssss')").str(),
              value("TRANSFORM(145, '@S')").str());
    // A length beyond any text is a string overflow.
    Outcome pad = run("PAD(' x ', 1011111111111111111111111, '*')");
    ASSERT_TRUE(pad.error);
    EXPECT_EQ(pad.error->operation, "PAD");
    // Days beyond any date give the empty date, whatever the sign.
    for (const char* text : {"STOD('20240101') - 9999999999999999999", "STOD('20240101') - -9999999999999999999",
                             "STOD('20240101') + 9999999999999999999", "-9999999999999999999 + STOD('20240101')"})
        EXPECT_TRUE(value(text).date().empty()) << text;
    EXPECT_EQ(rt::DTOS(value("STOD('20240101') - 31").date()), "20231201");
}

}  // namespace
