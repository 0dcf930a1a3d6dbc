// A device that misbehaves in the middle of a download or a command: every case ends with
// the right texts, and the chip's calibration block survives.

#include <gtest/gtest.h>

#include "flash/init.h"
#include "flash_rig.h"
#include "image/text_format.h"

namespace tq::test {
namespace {

// Builds a file name that differs per test case and mode, so cases don't overwrite each other's
// firmware. A parameterised name such as Name/3 becomes Name_3, since the slash would be taken for
// a folder.
std::string FileName(const char* stem, int mode) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name + stem + std::to_string(mode);
}

bool HasLine(const RecordingPanel& panel, const std::string& text) {
    const auto lines = panel.logTexts();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// rfind at position 0 tests only the start of the line, so the text further in doesn't count. It
// serves lines whose tail varies.
bool HasLineStarting(const RecordingPanel& panel, const std::string& prefix) {
    for (const auto& l : panel.logTexts()) {
        if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::uint16_t EndFor(int mode) {
    return mode == ExtDownload ? 0xFFFF : 0x8FFF;
}

void PrepareDownload(FlashRig& rig, int mode, const char* stem) {
    rig.options.file = FirmwareFile(Firmware(EndFor(mode)), EndFor(mode), FileName(stem, mode));
    rig.panel.answers = {true};
}

struct FaultCase {
    int mode;
    sim::FaultKind kind;
    std::int32_t value;
    const char* line;  // a log line the failure shows (prefix)
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << "mode " << c.mode << " fault " << static_cast<int>(c.kind);
}

class WriteFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WriteFaults, EndInDownloadFailWithTheCalibrationKept) {
    const auto c = GetParam();
    FlashRig rig(c.mode);
    PrepareDownload(rig, c.mode, "w");
    sim::Fault fault;
    fault.kind = c.kind;
    fault.command = CmdWrite;
    fault.atRequest = 20;
    fault.value = c.value;
    ASSERT_TRUE(rig.sim.arm(rig.id, fault));
    rig.options.verify = true;

    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_EQ(rig.panel.lastResult(), "Download Fail!");
    EXPECT_TRUE(HasLineStarting(rig.panel, c.line)) << c.line;
    const std::string title = c.mode == ExtDownload  ? "(EXT) "
                              : c.mode == BootLoader ? "(BL) "
                                                     : "(OB) ";
    EXPECT_TRUE(HasLine(rig.panel, title + "Write to Flash...Fail!"));
    EXPECT_FALSE(HasLine(rig.panel, "Read...")) << "no verify after a failed write";
    // The progress stream says so as well: the erase finished, the write failed.
    using End = std::pair<std::string, ProgressKind>;
    EXPECT_EQ(rig.panel.progressEnds, (std::vector<End>{{"Erase", ProgressKind::Finish},
                                                        {"Write", ProgressKind::Failure}}));
    EXPECT_TRUE(rig.CalibrationIntact());
    EXPECT_FALSE(rig.s->state.CommandRunning);
    EXPECT_TRUE(rig.panel.enabled[Control::ButtonDownload]);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteFaults,
                         ::testing::Values(
                             // Lost answer: the burner's transaction times out; the feature poll
                             // gives up silently and the stale echo shows as a difference.
                             FaultCase{ExtDownload, sim::FaultKind::AnswerLost, 0, "No Response!"},
                             FaultCase{BootLoader, sim::FaultKind::AnswerLost, 0, "[W]"},
                             // Bad echo: one byte of the answer's data differs.
                             FaultCase{ExtDownload, sim::FaultKind::WrongDataByte, 5, "[R]"},
                             FaultCase{OnBoard, sim::FaultKind::WrongDataByte, 5, "[R]"},
                             // Wrong status.
                             FaultCase{ExtDownload, sim::FaultKind::WrongStatus, 3, "Write "},
                             FaultCase{BootLoader, sim::FaultKind::WrongStatus, 1, "Write "},
                             // Unplugged in the middle of the write.
                             FaultCase{ExtDownload, sim::FaultKind::Unplug, 0, "[W]"},
                             FaultCase{OnBoard, sim::FaultKind::Unplug, 0, "[W]"}));

// A verify that finds one byte changed names that byte's address, not its chunk's.
TEST(VerifyFault, TheFailureNamesTheFirstDifferingByte) {
    FlashRig rig(BootLoader);
    PrepareDownload(rig, BootLoader, "vb");
    sim::Fault fault;
    fault.kind = sim::FaultKind::WrongDataByte;
    fault.command = CmdRead;
    fault.atRequest = 3;  // the verify's third chunk
    fault.value = 37;
    ASSERT_TRUE(rig.sim.arm(rig.id, fault));
    rig.options.verify = true;

    const CommandResult result = RunDownload(*rig.s, rig.options);
    const int byte = 0x8000 + 2 * static_cast<int>(FeaturePacket::kDataSize) + 37;
    EXPECT_EQ(result.outcome, CommandOutcome::Failed);
    EXPECT_EQ(result.phaseName(), "Verify");
    EXPECT_EQ(result.failureAddress(), byte);
    EXPECT_TRUE(HasLine(rig.panel, Format("Verify failed at %04X: the data differ", byte)));
}

// Erasing the burner's region wipes its last 4 KiB block, which holds the calibration bytes at
// 0xFFC4. They are therefore read first, and when that read fails there is nothing to put back, so
// the download must end before the first erase.
TEST(CalibrationTest, ADownloadWithoutTheCalibrationBlockErasesNothing) {
    FlashRig rig(ExtDownload);
    PrepareDownload(rig, ExtDownload, "cp");
    // The 40 timing reads of the init come first; the 41st read is the calibration block's.
    sim::Fault fault{sim::FaultKind::BadChecksum, CmdRead, 41, 1, 0, 0};
    ASSERT_TRUE(rig.sim.arm(rig.id, fault));

    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_EQ(rig.panel.lastResult(), "Download Fail!");
    EXPECT_TRUE(HasLine(rig.panel, "Fail!"));
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information not read"));
    EXPECT_FALSE(HasLineStarting(rig.panel, "Erase"));
    EXPECT_TRUE(rig.CalibrationIntact());
    EXPECT_FALSE(rig.s->state.CpInfoValid);
}

TEST(CalibrationTest, NewTrimCodeIsWrittenAndAnInvalidOneRefused) {
    FlashRig rig(ExtDownload);
    PrepareDownload(rig, ExtDownload, "ldo");
    rig.options.ldoTrimCode = 255;  // no valid voltage entered
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_TRUE(HasLineStarting(rig.panel, "Set LDO1.8: no valid voltage"));
    EXPECT_FALSE(HasLineStarting(rig.panel, "Erase"));

    rig.panel.texts[Control::EditCpLdo18] = "2.0";
    rig.panel.ldoEdited();
    rig.options.ldoTrimCode = rig.panel.tags[Control::EditCpLdo18];  // as the window takes it
    rig.panel.answers = {true};
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    auto expected = std::vector<std::uint8_t>(kFactoryCp.begin(), kFactoryCp.end());
    expected[7] = 0x8E;  // 2.0 V
    EXPECT_EQ(rig.Flash(0xFFC4, 12), expected);
}

// The status text and the outcome are separate because they can differ: an abort in the verify
// leaves "Download Success." on the panel while the command returns Aborted. The function pointer
// lets three commands share one test.
struct AbortCase {
    int mode;
    const char* trigger;  // abort when the nth log line with this prefix appears
    int nth;
    CommandResult (*command)(Session&, const CommandOptions&);
    const char* status;
    CommandOutcome outcome;
};

void PrintTo(const AbortCase& c, std::ostream* os) {
    *os << "mode " << c.mode << " at " << c.trigger << "#" << c.nth << " -> " << c.status;
}

class Aborts : public ::testing::TestWithParam<AbortCase> {};

TEST_P(Aborts, StopThePassAndSayWhy) {
    const auto c = GetParam();
    FlashRig rig(c.mode);
    PrepareDownload(rig, c.mode, "abort");
    rig.options.verify = true;
    int seen = 0;
    int writesAfterAbort = 0;
    rig.panel.onLog = [&](const std::string& line) {
        if (rig.s->state.AbortRequested && line.rfind("Write ", 0) == 0) ++writesAfterAbort;
        if (line.rfind(c.trigger, 0) == 0 && ++seen == c.nth) Abort(*rig.s);
    };
    const CommandResult result = c.command(*rig.s, rig.options);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(rig.panel.lastResult(), c.status);
    if (c.mode == ExtDownload) {
        EXPECT_TRUE(rig.CalibrationIntact());
        // An abort lets the two requests that write the calibration block finish together.
        EXPECT_LE(writesAfterAbort, 2);
    } else {
        EXPECT_LE(writesAfterAbort, 1);
    }
    EXPECT_FALSE(rig.s->state.CommandRunning);
    EXPECT_FALSE(result.verifiedRange.has_value());
}

// The burner's third block erase is at 0xA000, before the last block with the calibration bytes is
// reached. Write 1 is the first of the calibration pair, when the second must still follow; write
// 50 lies well past both.
INSTANTIATE_TEST_SUITE_P(
    EachPass, Aborts,
    ::testing::Values(AbortCase{ExtDownload, "Erase Block", 3, RunDownload, "F/W Update Abort.",
                                CommandOutcome::Aborted},
                      AbortCase{ExtDownload, "Write ", 1, RunDownload, "F/W Update Abort.",
                                CommandOutcome::Aborted},
                      AbortCase{ExtDownload, "Write ", 50, RunDownload, "F/W Update Abort.",
                                CommandOutcome::Aborted},
                      AbortCase{BootLoader, "Erase", 1, RunDownload, "F/W Update Abort.",
                                CommandOutcome::Aborted},
                      AbortCase{BootLoader, "Write ", 5, RunDownload, "F/W Update Abort.",
                                CommandOutcome::Aborted},
                      // An abort in the verify keeps the texts the passes showed, but the flash
                      // was not compared to the end: the command was aborted.
                      AbortCase{BootLoader, "Read ", 5, RunDownload, "Download Success.",
                                CommandOutcome::Aborted},
                      AbortCase{ExtDownload, "Read ", 5, RunFlashTest, "Flash Test Success.",
                                CommandOutcome::Aborted},
                      AbortCase{OnBoard, "Read ", 5, RunRead, "Read Success.",
                                CommandOutcome::Aborted},
                      AbortCase{BootLoader, "Write ", 5, RunFlashTest, "Flash Test Abort.",
                                CommandOutcome::Aborted}));

}  // namespace
}  // namespace tq::test
