/*
 * Sends real interrupts to the test process and checks that the catcher queues them, ends a wait
 * on release and then hands the signals back to the handler installed before it.
 */
#include "platform/interrupts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

#include "support/system_env.h"

namespace tq {
namespace {

using std::chrono::milliseconds;

TEST(InterruptCatcher, QueuesEachInterruptThenGivesTheHandlersBack) {
    test::EarlierInterruptHandler earlier;
    {
        InterruptCatcher catcher;
        ASSERT_TRUE(catcher.active());
        // All are sent before the first wait, so they have to be queued, and they are expected
        // back in the order sent.
        for (const int s : test::kInterrupts) {
            if (!test::SendInterrupt(s)) GTEST_SKIP() << "this process cannot interrupt itself";
        }
        for (const int s : test::kInterrupts) EXPECT_EQ(catcher.wait(), s);
        EXPECT_EQ(earlier.last(milliseconds(100)), 0);  // ours caught them, not the one before
        catcher.release();
        EXPECT_EQ(catcher.wait(), 0);
    }
    for (const int s : test::kInterrupts) {
        // Forgets the last signal, so a match can only come from the one sent next.
        earlier.forget();
        ASSERT_TRUE(test::SendInterrupt(s));
        EXPECT_EQ(earlier.last(milliseconds(5000)), s);
    }
}

TEST(InterruptCatcher, ReleaseEndsAWaitInProgress) {
    InterruptCatcher catcher;
    ASSERT_TRUE(catcher.active());
    auto waiting = std::async(std::launch::async, [&] { return catcher.wait(); });
    // Still waiting after 50 ms, so the release below meets a wait in progress.
    EXPECT_EQ(waiting.wait_for(milliseconds(50)), std::future_status::timeout);
    catcher.release();
    ASSERT_EQ(waiting.wait_for(milliseconds(5000)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0);
}

TEST(InterruptCatcher, ACallItBreaksIntoGivesUpOrGoesOnAsAsked) {
    TQ_SKIP_UNLESS_POSIX("signals that break into a system call");
    for (const auto calls : {InterruptedCalls::GiveUp, InterruptedCalls::GoOn}) {
        InterruptCatcher catcher(calls);
        ASSERT_TRUE(catcher.active());
        EXPECT_EQ(test::ABlockedReadGivesUp(SIGTERM), calls == InterruptedCalls::GiveUp);
        // In both modes the signal is still queued for wait.
        EXPECT_EQ(catcher.wait(), SIGTERM);
    }
}

}  // namespace
}  // namespace tq
