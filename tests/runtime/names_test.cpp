/*
 * These tests drive the runtime's name table. A ScreenScope declared by a routine is visible by
 * name to the routines it calls, and its names are gone once the scope ends, even when an error
 * abandons it. The innermost declaration hides outer scopes and globals, and names match whatever
 * their case. setName on a name no scope declares makes a global, and getName on an unknown name
 * raises NoVar through the error handler. TearDown clears globals so no test sees names another
 * one left behind.
 */
#include <gtest/gtest.h>

#include "runtime/error.h"
#include "runtime/names.h"

namespace {

class Names : public ::testing::Test {
protected:
    void TearDown() override { rt::clearGlobals(); }
};

// A callee that reads and changes its caller's screen value by name.
void callee() {
    // The lower-case name finds the caller's upper-case declaration, so the lookup ignores case.
    EXPECT_EQ(rt::getName("w_x").str(), "set by caller");
    rt::setName("W_X", rt::Value("changed by callee"));
}

void caller() {
    rt::ScreenScope scope;
    scope.declare("W_X", rt::Value("set by caller"));
    callee();
    EXPECT_EQ(rt::getName("W_X").str(), "changed by callee");
}

TEST_F(Names, ScreenValueIsSharedWithCalleesAndVanishesAfterTheRoutine) {
    caller();
    EXPECT_FALSE(rt::lookupName("W_X").has_value());
    EXPECT_FALSE(rt::globalExists("W_X"));
}

TEST_F(Names, InnerScopeHidesTheOuterAndGlobalsAreCaseInsensitive) {
    rt::declareGlobal("V_VERSAO", rt::Value("9980"));
    rt::ScreenScope outer;
    outer.declare("W_A", rt::Value(1));
    outer.declare("V_VERSAO", rt::Value("screen"));
    {
        rt::ScreenScope inner;
        inner.declare("w_a", rt::Value(2));
        EXPECT_EQ(rt::getName("W_A").toInt(), 2);
        // This assigns the inner W_A, so the outer value is still 1 once the inner scope ends.
        rt::setName("W_A", rt::Value(3));
    }
    EXPECT_EQ(rt::getName("W_A").toInt(), 1);
    EXPECT_EQ(rt::nameText("v_versao"), "screen");
    EXPECT_EQ(rt::lookupName("V_VERSAO")->str(), "screen");
}

TEST_F(Names, AssigningAnUndeclaredNameMakesAGlobal) {
    {
        rt::ScreenScope scope;
        // No scope declares V_NEW, so it becomes a global that outlives the scope.
        rt::setName("V_NEW", rt::Value("S"));
    }
    EXPECT_TRUE(rt::globalExists("v_new"));
    EXPECT_TRUE(rt::nameIsYes("V_NEW"));
    // Reading an unknown name through nameNumber or nameText gives 0 and an empty string.
    EXPECT_DOUBLE_EQ(rt::nameNumber("V_MISSING"), 0.0);
    EXPECT_EQ(rt::nameText("V_MISSING"), "");
}

TEST_F(Names, MissingNameRaisesVariableDoesNotExist) {
    rt::Error seen;
    // The handler copies the error and returns Default, so getName goes on and returns nil; the
    // previous handler is put back before the checks.
    auto previous = rt::setErrorHandler([&](rt::Error& e) {
        seen = e;
        return rt::ErrorAction::Default;
    });
    rt::Value v = rt::getName("G_DATA_HORA_ADICIONAR_SO_MINUTOS");
    rt::setErrorHandler(previous);
    EXPECT_TRUE(v.isNil());
    EXPECT_EQ(seen.genCode, rt::gencode::NoVar);
    EXPECT_EQ(seen.description, "Variable does not exist");
    EXPECT_EQ(seen.operation, "G_DATA_HORA_ADICIONAR_SO_MINUTOS");
}

TEST_F(Names, ScopeAbandonedByAnErrorIsReleased) {
    // protect takes in the raised error, and afterwards the name declared in the abandoned scope
    // no longer resolves.
    rt::protect([] {
        rt::ScreenScope scope;
        scope.declare("W_TEMP", rt::Value(1));
        rt::raiseArgError(1, "x");
    });
    EXPECT_FALSE(rt::lookupName("W_TEMP").has_value());
}

}  // namespace
