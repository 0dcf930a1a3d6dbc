// The read thread of a checked-out device: its hand-overs, and a stop that never waits long
// for a read that does not come back.

#include "hid/read_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/queue_pump.h"

namespace tq::hid {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(ReadThread, HandsEachReportOverOnThePumpsThread) {
    QueuePump pump;
    auto reads = std::make_shared<std::atomic<int>>(0);
    std::vector<std::vector<std::uint8_t>> delivered;
    ReadThread reader(
        pump,
        [reads](std::span<std::uint8_t> buf, int) {
            const int n = ++*reads;
            if (n > 3) return 0;
            buf[0] = 5;
            buf[1] = static_cast<std::uint8_t>(n);
            return 2;
        },
        64,
        [&](std::span<const std::uint8_t> report) {
            delivered.emplace_back(report.begin(), report.end());
        });
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (delivered.size() < 3 && Clock::now() < deadline) pump.waitForEvents(pump.tickMs() + 10);
    EXPECT_EQ(delivered, (std::vector<std::vector<std::uint8_t>>{{5, 1}, {5, 2}, {5, 3}}));
    EXPECT_TRUE(reader.stop());
}

TEST(ReadThread, AReadThatDoesNotComeBackDoesNotHoldUpTheStop) {
    QueuePump pump;
    // Stands for a read stuck in the system: it returns, with a report, long after the stop.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto delivered = std::make_shared<std::atomic<int>>(0);
    const auto start = Clock::now();
    {
        ReadThread reader(
            pump,
            [release](std::span<std::uint8_t> buf, int) {
                while (!*release) std::this_thread::sleep_for(milliseconds(5));
                buf[0] = 5;
                return 1;
            },
            64, [delivered](std::span<const std::uint8_t>) { ++*delivered; });
        std::this_thread::sleep_for(milliseconds(20));
        EXPECT_FALSE(reader.stop());
    }
    const auto stopped = Clock::now() - start;
    EXPECT_LT(stopped, ReadThread::kStopLimit + milliseconds(400));
    // When the read finally returns, the report goes nowhere.
    *release = true;
    std::this_thread::sleep_for(milliseconds(50));
    pump.processEvents();
    EXPECT_EQ(*delivered, 0);
}

}  // namespace
}  // namespace tq::hid
