// A program that goes while its request is in flight (killed, or its device checked in) leaves
// the answer behind: the next program that checks the burner out must never take it for the
// answer to its own request.  On the simulator, in virtual time.
#include <gtest/gtest.h>

#include <filesystem>

#include "link/device_table.h"
#include "link/discovery.h"
#include "link/transport.h"
#include "sim/sim_controller.h"
#include "support/fake_clock_pump.h"
#include "support/recording_panel.h"

namespace tq {
namespace {

using LogLines = std::vector<std::pair<std::string, Colour>>;

class StaleAnswer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        auto table =
            LoadDeviceTable(std::filesystem::path(TQ_PROJECT_DATA_DIR) / "devices.toml", &error);
        ASSERT_TRUE(table) << error;
        s.link.DeviceTable = *table;
        s.state.Started = true;
        s.state.Mode = ExtDownload;
        AttachController(s);
        sim::SimDeviceConfig config;
        config.model = sim::SimModel::Burner;
        config.i2cBus = true;
        sim.add(config);
        pump.processEvents();
        ASSERT_TRUE(s.link.ActiveDevice);
    }

    /// The program that had the burner sends the erase of the last block and goes at once.
    void EraseAndGo() {
        ReportPacket erase;
        erase.setReportId(5);
        erase.setCommand(CmdErase);
        erase.setAddress(0xF000);
        erase.setChecksum(PacketChecksum(erase));
        ASSERT_TRUE(s.link.ActiveDevice->writeOutput(erase.bytes));
        s.link.ActiveDevice.reset();
        s.link.ActiveEntry.reset();
    }

    /// The next program checks the burner out and sends its init.
    int NextInit() {
        OnDeviceChange(s);
        EXPECT_TRUE(s.link.ActiveDevice);
        ReportPacket init;
        init.setCommand(CmdInit);
        init.setStatus(0xC1);
        return SendReportCommand(s, init);
    }

    LogLines Log() const {
        LogLines out;
        for (const auto& e : panel.log) out.emplace_back(e.text, e.colour);
        return out;
    }

    test::RecordingPanel panel;
    test::FakeClockPump pump;
    sim::SimController sim{pump, pump};
    Session s{panel, pump, &sim};
};

TEST_F(StaleAnswer, AnAnswerQueuedBeforeTheCheckOutIsDiscarded) {
    EraseAndGo();
    pump.sleepMs(100);  // the erase's answer has reached the host: nobody reads it
    panel.log.clear();
    EXPECT_EQ(NextInit(), 0);
    EXPECT_EQ(Log(), (LogLines{{"Init device...Success.", Colour::Green}}));
}

TEST_F(StaleAnswer, AnAnswerArrivingAfterTheCheckOutIsLoggedAndPassedOver) {
    EraseAndGo();  // the next program opens the burner before the erase's answer has come
    panel.log.clear();
    const std::uint32_t start = pump.tickMs();
    EXPECT_EQ(NextInit(), 0);
    EXPECT_LT(pump.tickMs() - start, 100u) << "the init's own answer ended the wait";
    EXPECT_EQ(
        Log(),
        (LogLines{{"Erase Block 15, F000 ~ FFFF...Not the answer to this request!", Colour::Red},
                  {"Init device...Success.", Colour::Green}}));
    EXPECT_FALSE(s.link.ResponseState.failure);
}

}  // namespace
}  // namespace tq
