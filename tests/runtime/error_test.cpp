/*
 * Exercises the run-time error layer. rt::protect runs a block and returns the rt::Error raised
 * inside it instead of calling the installed handler. Outside any block, raise returns the
 * handler's ErrorAction; with no handler it prints the error and ends the process with status 1.
 * RT_ROUTINE pushes a named frame for its scope, and raise records the routine, the line and the
 * module. Quit hooks run newest first and only once, and the exit status keeps the graver of the
 * statuses set; HandlerGuard limits a handler to one test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/error.h"

namespace {

// Installs a handler for one test and puts the previous one back.
class HandlerGuard {
public:
    // setErrorHandler returns the handler it replaces; keeping it lets the destructor put it back
    // even when the test fails.
    explicit HandlerGuard(rt::ErrorHandler h) : previous_(rt::setErrorHandler(std::move(h))) {}
    ~HandlerGuard() { rt::setErrorHandler(std::move(previous_)); }

private:
    rt::ErrorHandler previous_;
};

rt::Error makeError(int genCode, const std::string& operation) {
    rt::Error e;
    e.genCode = genCode;
    e.description = "test";
    e.operation = operation;
    return e;
}

TEST(Protect, ErrorInsideUnwindsToTheBlockAndTheHandlerIsRestored) {
    int outerCalls = 0;
    HandlerGuard guard([&](rt::Error&) {
        ++outerCalls;
        return rt::ErrorAction::Default;
    });
    bool reachedAfterRaise = false;
    auto caught = rt::protect([&] {
        // Inside protect the raise does not return and the outer handler is not asked, so
        // outerCalls stays 0.
        rt::raise(makeError(rt::gencode::Open, "open"));
        reachedAfterRaise = true;
    });
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->genCode, rt::gencode::Open);
    EXPECT_EQ(caught->operation, "open");
    EXPECT_FALSE(reachedAfterRaise);
    EXPECT_EQ(outerCalls, 0);
    EXPECT_FALSE(rt::insideProtect());

    // Outside any block the installed handler answers again.
    EXPECT_EQ(rt::raise(makeError(rt::gencode::Read, "read")), rt::ErrorAction::Default);
    EXPECT_EQ(outerCalls, 1);

    // A block that ends normally answers nothing.
    EXPECT_FALSE(rt::protect([] {}).has_value());
}

TEST(Protect, NestedBlocksCatchInnermostFirst) {
    HandlerGuard guard([](rt::Error&) { return rt::ErrorAction::Default; });
    std::vector<std::string> trail;
    auto outer = rt::protect([&] {
        auto inner = rt::protect([&] { rt::raise(makeError(rt::gencode::Write, "inner")); });
        trail.push_back(inner ? "inner caught " + inner->operation : "inner clean");
        // The outer block's handler is in force again.
        rt::raise(makeError(rt::gencode::Lock, "outer"));
        trail.push_back("not reached");
    });
    ASSERT_TRUE(outer.has_value());
    EXPECT_EQ(outer->operation, "outer");
    // Only the inner catch was recorded, because the outer raise left the block before its second
    // push.
    EXPECT_EQ(trail, (std::vector<std::string>{"inner caught inner"}));
}

TEST(Protect, ForeignExceptionsPassThroughAndRestoreTheHandler) {
    int calls = 0;
    HandlerGuard guard([&](rt::Error&) {
        ++calls;
        return rt::ErrorAction::Retry;
    });
    // A foreign exception passes out of protect unchanged, yet the protect state is undone: the
    // handler is asked again and answers Retry.
    EXPECT_THROW(rt::protect([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(rt::insideProtect());
    EXPECT_EQ(rt::raise(makeError(1, "after")), rt::ErrorAction::Retry);
    EXPECT_EQ(calls, 1);
}

TEST(Protect, BreakOutLeavesTheBlockWithItsValue) {
    bool after = false;
    auto result = rt::protect([&] {
        rt::breakOut(rt::Value("why"));
        after = true;
    });
    ASSERT_TRUE(result.has_value());
    // A break is reported as an error with genCode 0, subsystem BREAK and the value as cargo;
    // lastBreakValue also keeps that value.
    EXPECT_EQ(result->genCode, 0);
    EXPECT_EQ(result->subSystem, "BREAK");
    EXPECT_EQ(result->cargo.str(), "why");
    EXPECT_EQ(rt::lastBreakValue().str(), "why");
    EXPECT_FALSE(after);
    // Outside a block it does nothing.
    rt::breakOut(rt::Value(1));
    SUCCEED();
}

TEST(CallStack, FramesNameTheRaisingRoutine) {
    rt::Error seen;
    HandlerGuard guard([&](rt::Error& e) {
        seen = e;
        return rt::ErrorAction::Default;
    });
    auto inner = [] {
        RT_ROUTINE("INNER");
        // procName(n) counts back from the innermost frame; a depth past the end of the stack
        // gives "".
        EXPECT_EQ(rt::procName(0), "INNER");
        EXPECT_EQ(rt::procName(1), "OUTER");
        EXPECT_EQ(rt::procName(5), "");
        // RT_LINE records the current line, which raise copies into procLine.
        RT_LINE();
        rt::raise(makeError(rt::gencode::NoFunc, "X"));
    };
    {
        RT_ROUTINE("OUTER");
        inner();
        // The handler answered Default, so inner returned normally and its frame is gone, leaving
        // only OUTER.
        EXPECT_EQ(rt::callStack().size(), 1u);
    }
    EXPECT_EQ(seen.procName, "INNER");
    EXPECT_GT(seen.procLine, 0);
    EXPECT_NE(seen.moduleName.find("error_test"), std::string::npos);
    EXPECT_TRUE(rt::callStack().empty());
}

TEST(CallStack, ProtectUnwindsFramesOfTheAbandonedRoutines) {
    RT_ROUTINE("KEEP");
    rt::protect([] {
        RT_ROUTINE("GONE");
        rt::raise(makeError(1, ""));
    });
    // Only KEEP remains, because protect dropped the GONE frame it unwound.
    ASSERT_EQ(rt::callStack().size(), 1u);
    EXPECT_EQ(rt::procName(), "KEEP");
}

TEST(ErrorText, OneLineAsTheRunTimePrintsIt) {
    rt::Error e;
    e.subCode = 1003;
    e.description = "Variable does not exist";
    e.operation = "W_X";
    // The format is the severity word, BASE/subCode, two spaces, the description and then the
    // operation. A file name takes the operation's place, and severity 1 reads Warning.
    EXPECT_EQ(rt::errorText(e), "Error BASE/1003  Variable does not exist: W_X");
    e.fileName = "m001.dbf";
    e.severity = 1;
    EXPECT_EQ(rt::errorText(e), "Warning BASE/1003  Variable does not exist: m001.dbf");
}

TEST(RaiseDeathTest, WithoutHandlerTheErrorIsPrintedAndTheProgramEnds) {
    EXPECT_EXIT(
        {
            rt::setErrorHandler(nullptr);
            rt::raiseArgError(1071, "=");
        },
        ::testing::ExitedWithCode(1), "Error BASE/1071  Argument error: =");
}

TEST(QuitDeathTest, HooksRunNewestFirstThenTheProcessExitsWithTheStatus) {
    // The hook that throws does not stop the others: stderr must show the newer hook's text before
    // the older one's.
    EXPECT_EXIT(
        {
            rt::addQuitHook([] { std::fputs("first\n", stderr); });
            rt::addQuitHook([] { throw std::runtime_error("a failing hook"); });
            rt::addQuitHook([] { std::fputs("second\n", stderr); });
            rt::quit(3);
        },
        ::testing::ExitedWithCode(3), "second\nfirst\n");
}

TEST(QuitDeathTest, AnEarlierFailureWinsOverQuitZero) {
    // quit(0) does not lower an exit status set earlier.
    EXPECT_EXIT(
        {
            rt::setExitStatus(2);
            rt::quit(0);
        },
        ::testing::ExitedWithCode(2), "");
}

// A refused log fails an unattended run (1) that then ends with rows
// refused (2), or quits with the status of success: the failure stays.
TEST(QuitDeathTest, AFailureIsNeverLoweredByALaterPartialResultOrSuccess) {
    EXPECT_EXIT(
        {
            rt::setExitStatus(1);
            rt::setExitStatus(rt::kExitPartial);
            rt::setExitStatus(0);
            rt::quit(rt::kExitPartial);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(Quit, TheGraverOfTwoStatusesStays) {
    struct Case {
        int a, b, graver;
    };
    // As the cases show, 0 yields to any status and 1 outranks 2, while 3 outranks 2 and 4
    // outranks 1.
    const Case cases[] = {{0, 2, 2}, {2, 0, 2}, {1, 2, 1}, {2, 1, 1}, {0, 1, 1}, {4, 1, 4}, {1, 4, 4}, {2, 3, 3}};
    for (const Case& c : cases) EXPECT_EQ(rt::graverExitStatus(c.a, c.b), c.graver) << c.a << " " << c.b;
}

TEST(Quit, HookThatQuitsAgainRunsTheRestOnceAndStatusKeepsTheLargest) {
    std::vector<int> order;
    rt::addQuitHook([&] { order.push_back(1); });
    rt::addQuitHook([&] {
        order.push_back(2);
        rt::runQuitHooks();  // as a nested quit would
    });
    rt::addQuitHook([&] { order.push_back(3); });
    rt::runQuitHooks();
    // Hooks run newest first and each only once: neither the nested run inside hook 2 nor the
    // second run adds anything.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    rt::runQuitHooks();
    EXPECT_EQ(order.size(), 3u);

    EXPECT_EQ(rt::finalExitStatus(0), rt::exitStatus());
    rt::setExitStatus(4);
    rt::setExitStatus(1);  // a smaller status never hides a bigger failure
    EXPECT_EQ(rt::exitStatus(), 4);
    EXPECT_EQ(rt::finalExitStatus(0), 4);
    // A status graver than the stored 4 wins here, while 0 does not.
    EXPECT_EQ(rt::finalExitStatus(7), 7);
}

}  // namespace
