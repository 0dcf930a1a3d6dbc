// Whole commands against the simulator on a fake clock: the same devices, transports and
// faults as in real time, with time-outs and re-enumerations that take no real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flash_rig.h"
#include "image/image.h"
#include "link/transport.h"

namespace tq::test {
namespace {

std::string FileName(int mode) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name + "_virtual" + std::to_string(mode);
}

std::uint16_t EndFor(int mode) {
    return mode == ExtDownload ? 0xFFFF : 0x8FFF;
}

/// Every log line with the fake time it was written at.
using Timeline = std::vector<std::pair<std::uint32_t, std::string>>;

std::shared_ptr<Timeline> RecordTimeline(VirtualFlashRig& rig) {
    auto lines = std::make_shared<Timeline>();
    rig.panel.onLog = [&rig, lines](const std::string& text) {
        lines->emplace_back(rig.pump.tickMs(), text);
    };
    return lines;
}

/// When the line first appears, and when the line before it was written; nothing if absent.
std::optional<std::pair<std::uint32_t, std::uint32_t>> LineAndPrevious(const Timeline& lines,
                                                                       const std::string& text) {
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].second == text) return std::make_pair(lines[i].first, lines[i - 1].first);
    return std::nullopt;
}

/// The input reports the session was handed: fake time and command byte.
using Inputs = std::vector<std::pair<std::uint32_t, std::uint8_t>>;

std::shared_ptr<Inputs> RecordInputs(VirtualFlashRig& rig) {
    auto inputs = std::make_shared<Inputs>();
    rig.sim.setDeviceDataHandler([&rig, inputs](hid::OpenDevice& device, std::uint8_t reportId,
                                                std::span<const std::uint8_t> data) {
        if (!data.empty()) inputs->emplace_back(rig.pump.tickMs(), data[0]);
        OnInputReport(*rig.s, device, reportId, data);
    });
    return inputs;
}

Image PrepareDownload(VirtualFlashRig& rig, int mode) {
    const Image image = Firmware(EndFor(mode));
    rig.options.file = FirmwareFile(image, EndFor(mode), FileName(mode));
    rig.options.verify = true;
    rig.panel.answers = {true};
    return image;
}

struct ModeCase {
    int mode;
    std::uint32_t msPerWrite;  // one write request with its answer, by the USB model
    const char* lastStatus;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << "mode " << c.mode;
}

class VirtualDownload : public ::testing::TestWithParam<ModeCase> {};

TEST_P(VirtualDownload, WritesVerifiesAndFindsTheDeviceAgain) {
    const auto c = GetParam();
    VirtualFlashRig rig(c.mode);
    const Image image = PrepareDownload(rig, c.mode);
    const auto lines = RecordTimeline(rig);
    const std::string path = rig.s->link.ActiveDevice->info().path;
    const std::uint32_t t0 = rig.pump.tickMs();

    ASSERT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_EQ(rig.panel.lastResult(), c.lastStatus);
    const std::uint16_t end = c.mode == ExtDownload ? 0xFFC3 : EndFor(c.mode);
    const auto flash = rig.Flash(0x8000, end - 0x8000 + 1U);
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin() + 0x8000));
    EXPECT_TRUE(rig.CalibrationIntact());
    EXPECT_TRUE(LineAndPrevious(*lines, "Read...Pass."));
    EXPECT_FALSE(LineAndPrevious(*lines, "No Response!"));

    // The clock moved by the USB model: every write transaction takes the same whole frames,
    // and the burner's filler calibration finds the count the model makes fastest.
    std::vector<std::uint32_t> writeTimes;
    for (const auto& [at, text] : *lines)
        if (text.rfind("Write ", 0) == 0) writeTimes.push_back(at);
    ASSERT_GE(writeTimes.size(), 32u);
    for (std::size_t i = 1; i < writeTimes.size(); ++i)
        ASSERT_EQ(writeTimes[i] - writeTimes[i - 1], c.msPerWrite) << "write " << i;
    if (c.mode == ExtDownload) {
        EXPECT_EQ(rig.s->link.FillerCount, 2);
    }
    EXPECT_LT(rig.pump.tickMs() - t0, kReportTimeoutMs * 3) << "no time-out on the way";

    if (c.mode == OnBoard) {
        // The restart: the product leaves the bus and comes back as a new arrival.
        bool goneMidway = false;
        rig.pump.after(50, [&] { goneMidway = rig.s->link.ActiveDevice == nullptr; });
        ASSERT_TRUE(rig.Settle());
        EXPECT_TRUE(goneMidway);
        EXPECT_NE(rig.s->link.ActiveDevice->info().path, path);
    } else {
        ASSERT_TRUE(rig.Settle());
        EXPECT_EQ(rig.s->link.ActiveDevice->info().path, path);
    }
    // The session works with the device it found: Verify Only passes.
    rig.options.verifyOnly = true;
    rig.panel.answers = {true};
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_EQ(rig.panel.lastResult(), "Download Success.");
}

INSTANTIATE_TEST_SUITE_P(AllModes, VirtualDownload,
                         ::testing::Values(ModeCase{ExtDownload, 3, "Download Success."},
                                           ModeCase{BootLoader, 4, "Download Success."},
                                           ModeCase{OnBoard, 4,
                                                    "Restart Device -> Free Run...Success."}));

// The burner's answers to the second erase request: lost, or later than the time-out.  Either
// way the transaction ends after the report time-out with "No Response!" and the download
// fails with the calibration block kept; a late answer then reaches a session that waits for
// nothing, and the next download goes through.
TEST(VirtualFaults, EraseAnswerLostOrLateEndsTheWaitAtTheTimeOut) {
    struct Case {
        sim::FaultKind kind;
        std::int32_t value;
    };
    for (const Case c : {Case{sim::FaultKind::AnswerLost, 0}, Case{sim::FaultKind::Slow, 3500}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        VirtualFlashRig rig(ExtDownload);
        const Image image = PrepareDownload(rig, ExtDownload);
        const auto lines = RecordTimeline(rig);
        const auto inputs = RecordInputs(rig);
        ASSERT_TRUE(rig.sim.arm(rig.id, sim::Fault{c.kind, CmdErase, 2, 1, c.value, 0}));

        EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
        EXPECT_EQ(rig.panel.lastResult(), "Download Fail!");
        EXPECT_EQ(rig.Received(CmdErase), 2u) << "the erase stops at the failed request";
        EXPECT_TRUE(rig.CalibrationIntact());
        // The request went out right after the first erase's answer was logged.
        const auto timedOut = LineAndPrevious(*lines, "No Response!");
        ASSERT_TRUE(timedOut);
        const auto [noResponseAt, requestAt] = *timedOut;
        EXPECT_GE(noResponseAt - requestAt, kReportTimeoutMs);
        EXPECT_LE(noResponseAt - requestAt, kReportTimeoutMs + 10);

        const std::size_t logged = lines->size();
        const std::size_t handed = inputs->size();
        ASSERT_TRUE(rig.Settle(1000));
        EXPECT_EQ(lines->size(), logged) << "a late answer is dropped without a word";
        if (c.kind == sim::FaultKind::Slow) {
            ASSERT_EQ(inputs->size(), handed + 1);
            EXPECT_EQ(inputs->back().second, CmdErase);
            EXPECT_GE(inputs->back().first - requestAt, 3500u);
            EXPECT_LE(inputs->back().first - requestAt, 3520u);
        } else {
            EXPECT_EQ(inputs->size(), handed);
        }

        lines->clear();
        rig.panel.answers = {true};
        EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
        EXPECT_EQ(rig.panel.lastResult(), "Download Success.");
        EXPECT_FALSE(LineAndPrevious(*lines, "No Response!"));
        const auto flash = rig.Flash(0x8000, 0xFFC4 - 0x8000);
        EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin() + 0x8000));
        EXPECT_TRUE(rig.CalibrationIntact());
    }
}

}  // namespace
}  // namespace tq::test
