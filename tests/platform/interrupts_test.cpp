#include "platform/interrupts.h"

#include <gtest/gtest.h>

#include <csignal>

namespace tq {
namespace {

volatile std::sig_atomic_t gEarlier = 0;
extern "C" void Earlier(int signal) {
    gEarlier = signal;
}

TEST(InterruptCatcher, QueuesEachInterruptThenGivesTheHandlersBack) {
    const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    for (const int s : kSignals) std::signal(s, Earlier);
    {
        InterruptCatcher catcher;
        ASSERT_TRUE(catcher.active());
        for (const int s : kSignals) std::raise(s);
        for (const int s : kSignals) EXPECT_EQ(catcher.wait(), s);
        EXPECT_EQ(gEarlier, 0);  // ours caught them, not the handler before
        catcher.release();
        EXPECT_EQ(catcher.wait(), 0);
    }
    for (const int s : kSignals) {
        gEarlier = 0;
        std::raise(s);
        EXPECT_EQ(gEarlier, s);
        std::signal(s, SIG_DFL);
    }
}

}  // namespace
}  // namespace tq
