// Download, Read, Flash Test, Restart and Connect end to end against each simulated device.

#include <gtest/gtest.h>

#include "flash_rig.h"
#include "image/image.h"

namespace tq::test {
namespace {

// Runs one long scenario per mode, with and without verify, on a FlashRig that owns the session,
// the recording panel and the simulated device. A full download comes first, then a Verify Only
// pass, then a Read, and each step relies on the flash contents the previous one left. Results are
// judged from two sides: the bytes in the simulated flash, and the log, status and progress the
// panel recorded.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// EXT-Download always works on 0x8000..0xFFFF; the feature modes on 0x8000..ImageEnd.
constexpr std::uint16_t kEndFor(int mode) {
    return mode == ExtDownload ? 0xFFFF : 0x8FFF;
}

struct DownloadCase {
    int mode;
    bool verify;
    // Differs by mode: OnBoard ends on the restart's text, the other two on the download's own.
    const char* lastStatus;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DownloadCase.
void PrintTo(const DownloadCase& c, std::ostream* os) {
    *os << "mode " << c.mode << (c.verify ? " verify" : "");
}

class DownloadModes : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(DownloadModes, WritesTheFileKeepsTheCalibrationThenVerifiesAndReads) {
    const auto c = GetParam();
    FlashRig rig(c.mode);
    const Image image = Firmware(kEndFor(c.mode));
    rig.options.file = FirmwareFile(image, kEndFor(c.mode), TestName() + std::to_string(c.mode));
    rig.options.verify = c.verify;
    rig.panel.answers = {true};

    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_EQ(rig.panel.lastResult(), c.lastStatus);

    // EXT-Download stops comparing at 0xFFC3 because the 12 calibration bytes at 0xFFC4..0xFFCF
    // keep the chip's values while the file holds 0xFF there.
    const std::uint16_t end = c.mode == ExtDownload ? 0xFFC3 : kEndFor(c.mode);
    // flash[0] is address 0x8000, whereas image is indexed by absolute address, hence the offset
    // below. For an end of 0x8FFF the count is 0x1000.
    const auto flash = rig.Flash(0x8000, end - 0x8000 + 1U);
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin() + 0x8000));
    EXPECT_TRUE(rig.CalibrationIntact());
    // Checked both ways: without verify the line must be absent.
    EXPECT_EQ(Contains(rig.panel.logTexts(), "Read...Pass."), c.verify);
    // One progress event stream: each pass begins at 0 and ends at its region's size.
    std::vector<std::string> phases = {"Erase", "Write"};
    if (c.verify) phases.emplace_back("Verify");
    EXPECT_EQ(rig.panel.progressPhases, phases);
    EXPECT_EQ(rig.panel.progressPosition, rig.panel.progressMax);
    std::vector<std::pair<std::string, ProgressKind>> ends;
    for (const auto& phase : phases) ends.emplace_back(phase, ProgressKind::Finish);
    EXPECT_EQ(rig.panel.progressEnds, ends);
    EXPECT_TRUE(rig.panel.enabled[Control::ButtonDownload]) << "the ready set ends the command";
    EXPECT_FALSE(rig.s->state.CommandRunning);

    // Verify Only against what was just written, then a Read of it.
    ASSERT_TRUE(rig.Settle());
    rig.options.verifyOnly = true;
    rig.panel.answers = {true};
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_EQ(rig.panel.lastResult(), "Download Success.");
    for (const auto& line : rig.panel.logTexts())
        EXPECT_NE(line.rfind("Erase", 0), 0U) << "Verify Only erases nothing";

    // Pumps events for 300 ms so that a device which restarted can come back; the Read needs an
    // active device.
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(RunRead(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_EQ(rig.panel.lastResult(), "Read Success.");
    const Image& back = rig.s->state.ReadBackImage;
    // The +1 makes the inclusive end address an exclusive iterator.
    EXPECT_TRUE(std::equal(back.begin() + 0x8000, back.begin() + end + 1, image.begin() + 0x8000));
    const std::vector<std::string> shown = {
        "1. Descriptor: Rig", "2. F/W Ver: 1.0", "",
        "Checksum: " + FormatChecksum(ReadBackChecksum(back, c.mode))};
    // The four lines must appear consecutively and in this order; only their text is compared.
    EXPECT_TRUE(std::search(rig.panel.log.begin(), rig.panel.log.end(), shown.begin(), shown.end(),
                            [](const LogEntry& e, const std::string& t) { return e.text == t; }) !=
                rig.panel.log.end());
    if (c.mode == ExtDownload) {
        // The chip's calibration block matched CpInfo, so the read shows it erased, as in the file.
        EXPECT_EQ(ReadBackChecksum(back, c.mode), ImageChecksum(image));
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllModes, DownloadModes,
    ::testing::Values(DownloadCase{ExtDownload, false, "Download Success."},
                      DownloadCase{ExtDownload, true, "Download Success."},
                      DownloadCase{BootLoader, false, "Download Success."},
                      DownloadCase{BootLoader, true, "Download Success."},
                      DownloadCase{OnBoard, false, "Restart Device -> Free Run...Success."},
                      DownloadCase{OnBoard, true, "Restart Device -> Free Run...Success."}));

}  // namespace
}  // namespace tq::test
