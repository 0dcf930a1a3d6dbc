// The simulator on a virtual clock: input reports reach the host at the times of the USB
// model, one hand-over at a time, never to a device that was checked in or a controller that
// is gone, and without a thread (the suite also runs under the sanitizers).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/packets.h"
#include "sim/sim_controller.h"
#include "sim_fixture.h"
#include "support/fake_clock_pump.h"

namespace tq::sim::testing {
namespace {

using test::FakeClockPump;

class VirtualTime : public ::testing::Test {
  protected:
    void SetUp() override {
        sim->setDeviceDataHandler(
            [this](hid::OpenDevice& dev, std::uint8_t, std::span<const std::uint8_t> data) {
                arrivals.push_back({&dev, pump.tickMs(), data[0]});
            });
    }

    /// Plugs a device in and lets its arrival be announced.
    int Add(const SimDeviceConfig& config) {
        const int id = sim->add(config);
        pump.processEvents();
        return id;
    }

    std::unique_ptr<hid::OpenDevice> Open(int id) {
        const std::string prefix = "sim:" + std::to_string(id) + ":";
        int index = -1;
        sim->enumerate([&](const hid::DeviceInfo& info, int i) {
            if (info.path.rfind(prefix, 0) == 0) index = i;
            return index < 0;
        });
        return index < 0 ? nullptr : sim->checkOutByIndex(index);
    }

    /// Writes a request and its fillers, as the report transport does.
    static void Send(hid::OpenDevice& dev, const ReportPacket& request, int fillers = 0) {
        ASSERT_TRUE(dev.writeOutput(request.bytes));
        ReportPacket filler = request;
        filler.setCommand(CmdFiller);
        for (int i = 0; i < fillers; ++i) ASSERT_TRUE(dev.writeOutput(filler.bytes));
    }

    /// Waits as the transport does until an answer came or ms have passed.
    void Wait(std::uint32_t ms) {
        const std::uint32_t deadline = pump.tickMs() + ms;
        const std::size_t before = arrivals.size();
        while (arrivals.size() == before && static_cast<std::int32_t>(deadline - pump.tickMs()) > 0)
            pump.waitForEvents(deadline);
    }

    struct Arrival {
        hid::OpenDevice* device;
        std::uint32_t at;
        std::uint8_t command;
    };

    FakeClockPump pump;
    std::unique_ptr<SimController> sim = std::make_unique<SimController>(pump, pump);
    std::vector<Arrival> arrivals;
};

const ReportPacket kRead = MakePacket<ReportPacket>(CmdRead, 0x8000, 1);

// The burner's answer time by filler count (see sim_device.h): each filler received before
// the answer is ready brings it forward; one that comes after it is dropped.  Transfers take
// their frames of virtual time, as they block in real time.
TEST_F(VirtualTime, AnswersComeAtTheModelsTimes) {
    struct Case {
        int fillers;
        Fault fault;  // armed for the request when its kind is Slow
        std::uint32_t afterMs;
    };
    const Case cases[] = {
        {0, {}, 9},
        {1, {}, 6},
        {2, {}, 3},
        {3, {}, 4},  // arrived at 3 ms, while the third filler's write still ran
        {2, {FaultKind::Slow, 0, 1, 1, 3500}, 3503},
    };
    const int id = Add(Config(SimModel::Burner));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fillers);
        if (c.fault.kind == FaultKind::Slow) sim->arm(id, c.fault);
        arrivals.clear();
        const std::uint32_t t0 = pump.tickMs();
        Send(*dev, kRead, c.fillers);
        EXPECT_EQ(pump.tickMs() - t0, static_cast<std::uint32_t>(c.fillers) + 1)
            << "one frame per output report";
        Wait(5000);
        ASSERT_EQ(arrivals.size(), 1u);
        EXPECT_EQ(arrivals[0].at - t0, c.afterMs);
        EXPECT_EQ(arrivals[0].command, CmdRead);
        EXPECT_EQ(arrivals[0].device, dev.get());
    }
}

TEST_F(VirtualTime, ReportsThatArrivedTogetherAreHandedOverOneAtATime) {
    const int id = Add(Config(SimModel::Burner));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    const auto write = MakePacket<ReportPacket>(CmdWrite, 0x8000, 1, {0x5A});
    Send(*dev, kRead);
    Send(*dev, write);
    pump.sleepMs(50);  // both have reached the host
    pump.processEvents();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].command, CmdRead);
    pump.processEvents();
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[1].command, CmdWrite);
    pump.waitForEvents(pump.tickMs() + 1000);
    EXPECT_EQ(arrivals.size(), 2u) << "nothing is handed over twice";
}

TEST_F(VirtualTime, AReportOnItsWayGoesToTheNextCheckOutNotToAClosedDevice) {
    const int id = Add(Config(SimModel::Burner));
    auto first = Open(id);
    ASSERT_NE(first, nullptr);
    const std::uint32_t t0 = pump.tickMs();
    Send(*first, kRead);
    first.reset();  // checked in 1 ms into the 9 ms wait
    auto second = Open(id);
    ASSERT_NE(second, nullptr);
    Wait(100);
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].device, second.get());
    EXPECT_EQ(arrivals[0].at - t0, 9u);

    // Checked in with the answer on its way and never checked out again: it is not handed
    // over, and the callback left behind touches nothing that is gone.
    arrivals.clear();
    Send(*second, kRead);
    second.reset();
    Wait(100);
    EXPECT_TRUE(arrivals.empty());
}

TEST_F(VirtualTime, UnplugAndAGoneControllerEndTheHandOvers) {
    const int id = Add(Config(SimModel::Burner));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    int changes = 0;
    sim->setDeviceChangeHandler([&] { ++changes; });
    Send(*dev, kRead);
    sim->unplug(id);
    Wait(100);
    EXPECT_TRUE(arrivals.empty()) << "the answer is lost with the device";
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(dev->writeOutput(kRead.bytes));

    sim->plugIn(id);
    dev = Open(id);
    ASSERT_NE(dev, nullptr);
    Send(*dev, kRead);
    dev.reset();
    sim.reset();  // callbacks still queued on the pump find the controller gone
    Wait(100);
    EXPECT_TRUE(arrivals.empty());
}

TEST_F(VirtualTime, AProductRestartsAndComesBackOnTheClock) {
    SimDeviceConfig config = Config(SimModel::OnBoard);
    config.reenumerateMs = 250;
    const int id = Add(config);
    std::vector<std::pair<std::uint32_t, bool>> changes;  // time, listed
    sim->setDeviceChangeHandler([&] {
        bool listed = false;
        sim->enumerate([&](const hid::DeviceInfo&, int) {
            listed = true;
            return false;
        });
        changes.emplace_back(pump.tickMs(), listed);
    });
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    // Unlocked, then the restart request.
    std::vector<std::uint8_t> row(8, 0);
    row[0] = 6;
    ASSERT_TRUE(dev->setFeature(row));
    const auto key = TestKey();
    for (std::size_t i = 0; i < 8; ++i) {
        std::copy_n(key.begin() + static_cast<std::ptrdiff_t>(i * 7), 7, row.begin() + 1);
        ASSERT_TRUE(dev->setFeature(row));
    }
    const std::uint32_t t0 = pump.tickMs();
    EXPECT_TRUE(dev->setFeature(MakePacket<FeaturePacket>(CmdRestart, 0, 0).bytes));
    const std::uint32_t deadline = t0 + 1000;
    while (static_cast<std::int32_t>(deadline - pump.tickMs()) > 0) pump.waitForEvents(deadline);

    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], std::make_pair(t0 + 1 + 2, false));  // the transfer, then 2 ms
    EXPECT_EQ(changes[1], std::make_pair(t0 + 1 + 2 + 250, true));
    auto again = Open(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->info().path, "sim:" + std::to_string(id) + ":1");
}

}  // namespace
}  // namespace tq::sim::testing
