// Background tasks run at their intervals while the keyboard waits, on the
// virtual clock of the test console.
#include <gtest/gtest.h>

#include "common/console_fixture.h"
#include "runtime/background.h"
#include "runtime/keyboard.h"

namespace {

class BackgroundTasks : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        rt::clearBackground();
    }
    void TearDown() override {
        rt::clearBackground();
        ConsoleTest::TearDown();
    }
};

TEST_F(BackgroundTasks, RunAtTheirIntervalsDuringATimedKeyWait) {
    int fast = 0, slow = 0;
    rt::addBackgroundTask([&] { ++fast; }, 1000);
    rt::addBackgroundTask([&] { ++slow; }, 2500);
    rt::setBackgroundTasksOn(true);
    EXPECT_EQ(rt::inkey(5.0), 0);
    EXPECT_EQ(fast, 5);
    EXPECT_EQ(slow, 2);
    EXPECT_EQ(elapsedMs(), 5000);  // the wait still lasts what was asked
}

TEST_F(BackgroundTasks, NothingRunsWhileOffOrInactive) {
    int off = 0, inactive = 0;
    const int h = rt::addBackgroundTask([&] { ++inactive; }, 1000);
    rt::addBackgroundTask([&] { ++off; }, 1000);
    rt::inkey(3.0);
    EXPECT_EQ(off, 0);  // background tasks are off
    rt::setBackgroundTasksOn(true);
    ASSERT_TRUE(rt::setBackgroundTaskActive(h, false));
    EXPECT_FALSE(rt::backgroundTaskActive(h));
    rt::inkey(3.0);
    EXPECT_EQ(inactive, 0);
    EXPECT_EQ(off, 4);  // overdue at once when switched on, then every second
    EXPECT_FALSE(rt::setBackgroundTaskActive(9999, true));
}

TEST_F(BackgroundTasks, AKeyEndsTheWaitAndAnEmptyScriptNeverHangs) {
    int runs = 0;
    rt::addBackgroundTask([&] { ++runs; }, 1000);
    rt::setBackgroundTasksOn(true);
    keys("A");
    EXPECT_EQ(rt::inkey(10.0), 'A');
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(rt::inkey(0), rt::key::Esc);  // endless wait, nobody types
}

TEST_F(BackgroundTasks, ATaskMayDeleteItselfAndNeverReentersFromAKeyWait) {
    int runs = 0, inner = 0;
    int self = 0;
    self = rt::addBackgroundTask(
        [&] {
            ++runs;
            rt::inkey(2.0);  // a task that waits must not run the tasks again
            if (runs == 2) rt::deleteBackgroundTask(self);
        },
        1000);
    rt::addBackgroundTask([&] { ++inner; }, 1000);
    rt::setBackgroundTasksOn(true);
    rt::inkey(10.0);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(rt::backgroundTaskActive(self));
    EXPECT_GT(inner, 0);
}

TEST_F(BackgroundTasks, IdleCallbacksRunAtEveryIdlePointEvenWithTasksOff) {
    int idle = 0;
    const int h = rt::addIdleCallback([&] { ++idle; });
    rt::idlePoint();
    rt::idlePoint();
    EXPECT_EQ(idle, 2);
    EXPECT_TRUE(rt::deleteIdleCallback(h));
    rt::idlePoint();
    EXPECT_EQ(idle, 2);
    EXPECT_EQ(rt::addBackgroundTask(nullptr, 10), 0);
}

TEST_F(BackgroundTasks, ForcedRunIgnoresIntervalsAndResetRestartsThem) {
    int runs = 0;
    rt::addBackgroundTask([&] { ++runs; }, 60000);
    rt::setBackgroundTasksOn(true);
    rt::runBackgroundTasks();
    EXPECT_EQ(runs, 0);
    rt::runBackgroundTasks(true);
    EXPECT_EQ(runs, 1);
    clock_->advanceMs(59000);
    rt::resetIdleState();
    clock_->advanceMs(2000);
    rt::runBackgroundTasks();
    EXPECT_EQ(runs, 1);  // the interval counts from the reset
}

}  // namespace
