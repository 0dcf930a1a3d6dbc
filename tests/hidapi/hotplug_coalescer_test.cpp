/*
 * Tests how BurstCoalescer merges a run of hotplug events into one notification, using made-up
 * time points instead of sleeping. Each event restarts the settling time, the first constructor
 * argument, while the second limits how long a steady stream can put the report off. waitMs gives
 * the time to sleep, and takeDue reports a due burst and clears it.
 */
#include <gtest/gtest.h>

#include "hid/hidapi/hotplug_monitor.h"

namespace tq::hid {
namespace {

using std::chrono::milliseconds;

TEST(BurstCoalescer, ABurstOfEventsGivesOneNotificationOnceItHasSettled) {
    BurstCoalescer burst(milliseconds(200), milliseconds(1000));
    const auto t0 = BurstCoalescer::Clock::time_point{} + std::chrono::hours(1);
    EXPECT_EQ(burst.waitMs(t0), -1);  // nothing pending: sleep until an event comes
    EXPECT_FALSE(burst.takeDue(t0));

    burst.event(t0);
    burst.event(t0 + milliseconds(50));  // a device brings several nodes in a row
    burst.event(t0 + milliseconds(120));
    EXPECT_EQ(burst.waitMs(t0 + milliseconds(120)), 200);
    // The last event came at 120 ms, so the 200 ms of quiet end at 320; at 319 it is still too
    // early.
    EXPECT_FALSE(burst.takeDue(t0 + milliseconds(319)));
    EXPECT_TRUE(burst.takeDue(t0 + milliseconds(320)));
    EXPECT_FALSE(burst.takeDue(t0 + milliseconds(321)));  // reported once
    EXPECT_EQ(burst.waitMs(t0 + milliseconds(321)), -1);
}

TEST(BurstCoalescer, AStreamOfEventsIsStillReportedAfterTheLongestDelay) {
    BurstCoalescer burst(milliseconds(200), milliseconds(1000));
    const auto t0 = BurstCoalescer::Clock::time_point{} + std::chrono::hours(1);
    bool reported = false;
    auto t = t0;
    // Events 100 ms apart never leave 200 ms of quiet, so only the 1000 ms limit can end this loop
    // before 3000 ms.
    for (; t < t0 + milliseconds(3000) && !reported; t += milliseconds(100)) {
        burst.event(t);
        reported = burst.takeDue(t);
    }
    EXPECT_TRUE(reported);
    // The loop adds 100 ms once more after the report, so t is 1100 ms past t0 and the step is
    // taken back.
    EXPECT_EQ(t - milliseconds(100), t0 + milliseconds(1000));
}

}  // namespace
}  // namespace tq::hid
