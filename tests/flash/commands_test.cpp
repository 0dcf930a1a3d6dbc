// Connect, Restart, Flash Test, the On Board unlock and guard, the boot loader's limit, and
// the one-command-at-a-time rule, against the simulated devices.

#include <gtest/gtest.h>

#include "flash/init.h"
#include "flash_rig.h"
#include "image/image.h"
#include "link/discovery.h"
#include "sim/sim_descriptors.h"

namespace tq::test {
namespace {

// Compares whole lines, so a longer line that merely contains the text does not count.
bool HasLine(const RecordingPanel& panel, const std::string& text) {
    const auto lines = panel.logTexts();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Counts the reports the device received whose first byte is the given id. Empty reports are
// passed over before that byte is looked at.
std::size_t ReportsWithId(FlashRig& rig, std::uint8_t id) {
    std::size_t n = 0;
    for (const auto& r : rig.sim.received(rig.id)) n += !r.empty() && r[0] == id;
    return n;
}

TEST(ConnectTest, ShowsTheCalibrationBlock) {
    FlashRig rig(ExtDownload);
    EXPECT_EQ(RunConnect(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_EQ(rig.panel.lastResult(), "Init Device...Success!");
    const auto log = rig.panel.logTexts();
    // Only the end of the log is compared; the lines of the init before it are left out of this
    // test.
    const std::vector<std::string> tail = {
        "Read CP Information", std::string(30, '-'),
        // read twice: the two reads must agree
        "Read FFC4 ~ FFCF...Success.", "Read FFC4 ~ FFCF...Success.", std::string(30, '-'), "Pass.",
        "11 22 33 44 55 66 77 80 99 AA BB CC ", std::string(30, '-'), std::string(30, '-')};
    // Must be an ASSERT: with a shorter log the iterator below would point before its beginning.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_TRUE(
        std::equal(tail.begin(), tail.end(), log.end() - static_cast<std::ptrdiff_t>(tail.size())));
    // The label breaks after seven bytes, while the log shows the twelve on one line.
    EXPECT_EQ(rig.panel.texts[Control::LabelCpInfo], "11 22 33 44 55 66 77 \n80 99 AA BB CC ");
    EXPECT_EQ(rig.panel.texts[Control::LabelMcuLdo18], "LDO-1.8 (80) = 1.792 V");
    // The read of the calibration block leaves the read-back image as it was.
    EXPECT_EQ(rig.s->state.ReadBackImage[0xFFC4], 0);
}

// Connect may report success only when the init really succeeded. Each case gets its own rig and
// checks the outcome, the status text and, where one is given, the log line.
TEST(ConnectTest, AnyStatusButSuccessIsAFailure) {
    struct Case {
        int mode;
        bool i2cBus;
        bool ok;
        const char* line;
        const char* status;
    };
    // A product is not unlocked by Connect (the window offers it outside On Board mode only),
    // so it refuses the init request.
    for (const Case c :
         {Case{BootLoader, true, true, "Init device...Success.", "Init Device...Success!"},
          Case{BootLoader, false, false, "Init device...Device Init Fail!", "Init Device...Fail!"},
          Case{OnBoard, true, false, "", "Init Device...Fail!"}}) {
        FlashRig rig(c.mode, [&](sim::SimDeviceConfig& config) { config.i2cBus = c.i2cBus; });
        EXPECT_EQ(RunConnect(*rig.s, rig.options).outcome,
                  c.ok ? CommandOutcome::Succeeded : CommandOutcome::Failed);
        // An empty line means the case makes no claim about the log, as for the locked product.
        if (*c.line != '\0') {
            EXPECT_TRUE(HasLine(rig.panel, c.line)) << c.line;
        }
        EXPECT_EQ(rig.panel.lastResult(), c.status);
    }
}

// A mode, whether the answer to the restart carries a wrong status, and the expected result with
// its status text.
struct RestartCase {
    int mode;
    bool wrongStatus;
    bool success;
    const char* status;
};

// GoogleTest finds this by the type's namespace and uses it to name the parameter in a failure
// message; without it the raw bytes of the struct would be shown.
void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << "mode " << c.mode << " " << c.status;
}

class Restarts : public ::testing::TestWithParam<RestartCase> {};

// A restart counts as a success only when the device says so. A wrong status and a refusal both
// have to end in Fail.
TEST_P(Restarts, ReportOnlyARealSuccess) {
    const auto c = GetParam();
    FlashRig rig(c.mode);
    if (c.wrongStatus) {
        ASSERT_TRUE(rig.sim.arm(rig.id, {sim::FaultKind::WrongStatus, CmdRestart, 1, 1, 255, 0}));
    }
    EXPECT_EQ(RunRestart(*rig.s, rig.options).outcome,
              c.success ? CommandOutcome::Succeeded : CommandOutcome::Failed);
    EXPECT_EQ(rig.panel.lastResult(), c.status);
    EXPECT_TRUE(HasLine(rig.panel, "Restart..."));
    // Unlike the restore's writes, a restart is not retried, so the count is one in the failing
    // cases too.
    EXPECT_EQ(rig.Received(CmdRestart), 1U) << "one request, also where no answer is read";
}

INSTANTIATE_TEST_SUITE_P(
    AllModes, Restarts,
    ::testing::Values(RestartCase{ExtDownload, false, true,
                                  "Restart Device -> Free Run...Success."},
                      RestartCase{ExtDownload, true, false, "Restart Device -> Free Run...Fail!"},
                      RestartCase{BootLoader, false, true, "Restart Device -> Free Run...Success."},
                      // A locked product refuses the request: it did not restart.
                      RestartCase{OnBoard, false, false, "Restart Device -> Free Run...Fail!"}));

TEST(RestartTest, WithoutADeviceItFails) {
    FlashRig rig(BootLoader);
    rig.sim.remove(rig.id);
    // Gives the removal time to be noticed, so the command starts without a device and does not
    // lose one midway.
    rig.Settle(50);
    EXPECT_EQ(RunRestart(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_EQ(rig.panel.lastResult(), "Restart Device -> Free Run...Fail!");
}

class FlashTests : public ::testing::TestWithParam<int> {};

// The test pattern fills the region from 0x8000, each byte being the low byte of its address
// offset plus 0x80, while the calibration block keeps its own contents.
TEST_P(FlashTests, WriteThePatternAroundTheCalibrationBlock) {
    const int mode = GetParam();
    FlashRig rig(mode);
    EXPECT_EQ(RunFlashTest(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_EQ(rig.panel.lastResult(), "Flash Test Success.");
    EXPECT_TRUE(HasLine(rig.panel, "Write...Pass."));
    EXPECT_TRUE(HasLine(rig.panel, "Read...Pass."));
    // Taken from the state after the run because the length of the region depends on the mode.
    const std::int32_t length = rig.s->state.FlashRegion.length;
    const auto flash = rig.Flash(0x8000, static_cast<std::size_t>(length));
    EXPECT_EQ(flash[0], 0x80);
    EXPECT_EQ(flash[0x7F], 0xFF);
    // The pattern wraps here: offset 0x7F gives 0xFF, and offset 0x80 gives 0x100, cut to 0x00.
    // The last byte follows the same rule; a length of 0x1000 would give 0x80 + 0xFFF = 0x107F, so
    // 0x7F.
    EXPECT_EQ(flash[0x80], 0x00);
    EXPECT_EQ(flash[static_cast<std::size_t>(length - 1)],
              static_cast<std::uint8_t>(0x80 + length - 1));
    EXPECT_TRUE(rig.CalibrationIntact());
    EXPECT_TRUE(rig.panel.enabled[Control::BitBtnFlashTest]);
}

INSTANTIATE_TEST_SUITE_P(BurnerAndBootLoader, FlashTests,
                         ::testing::Values(ExtDownload, BootLoader));

TEST(UnlockTest, ARefusedRowStopsEverything) {
    FlashRig rig(OnBoard);
    rig.s->link.UnlockKey[3 * 7 + 2] ^= 0x01;  // row 4 is wrong
    EXPECT_EQ(InitDevice(*rig.s, rig.options.i2cMode, true).status, 2);
    ASSERT_EQ(rig.panel.messages.size(), 1U);
    EXPECT_EQ(rig.panel.messages[0].text, "H/W not support!");
    EXPECT_EQ(ReportsWithId(rig, 6), 5U) << "the probe and rows 1 to 4";
    EXPECT_EQ(ReportsWithId(rig, 5), 0U) << "no init request";
}

// The missing key has to be noticed before the first report goes out, so the device has received
// nothing at all by the end, not even the probe.
TEST(UnlockTest, WithoutAKeyNothingIsSent) {
    FlashRig rig(OnBoard);
    rig.s->link.UnlockKey.clear();
    rig.options.file = FirmwareFile(Firmware(0x80FF), 0x80FF, "nokey");
    rig.panel.answers = {true};
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_EQ(rig.panel.lastResult(), "Download Fail!");
    ASSERT_GE(rig.panel.log.size(), 2U);
    // The last line but one tells the user what to set; the last line states the result. The size
    // check above keeps this index in range.
    const auto& why = rig.panel.log[rig.panel.log.size() - 2];
    EXPECT_EQ(why.text.rfind("Unlock key not configured: set TQ26B41_UNLOCK_KEY", 0), 0U);
    EXPECT_EQ(why.colour, Colour::Red);
    EXPECT_EQ(rig.panel.log.back().text, "Init failed: no unlock key");
    EXPECT_TRUE(rig.sim.received(rig.id).empty());
}

TEST(UnlockTest, AProductWhoseRowNeedsNoUnlockIsUsedWithoutAKey) {
    // A product that answers at once, as a boot loader does, under an On Board row.
    FlashRig rig(OnBoard, [](sim::SimDeviceConfig& c) {
        c.model = sim::SimModel::BootLoader;
        c.productId = 0x0003;
        c.descriptor = sim::ModelDescriptor(sim::SimModel::OnBoard);
    });
    rig.s->link.DeviceTable[*rig.s->link.ActiveEntry].unlockReportId = 0;
    rig.s->link.UnlockKey.clear();
    EXPECT_EQ(InitDevice(*rig.s, rig.options.i2cMode, true).status, 0);
    EXPECT_EQ(ReportsWithId(rig, 6), 0U);
    for (const auto& line : rig.panel.logTexts())
        EXPECT_EQ(line.find("Unlock key"), std::string::npos);
}

TEST(GuardTest, OnBoardNeedsExactlyOneProduct) {
    FlashRig rig(OnBoard);
    sim::SimDeviceConfig second;
    second.model = sim::SimModel::OnBoard;
    // The second product gets the rig's key too, so it differs from the first in nothing that
    // could explain the refusal; the number of devices is the reason.
    second.unlockKey = RigKey();
    rig.sim.add(second);
    rig.Settle(50);
    ASSERT_EQ(rig.s->link.OnBoardCount, 2);
    // The guard has to come before the file is opened, so a name that does not exist must not
    // change the outcome from Refused.
    rig.options.file = "never-read.hex";
    // Forgets the calls made while the rig was set up, so the empty list at the end shows that the
    // refused commands left the buttons alone.
    rig.panel.enableCalls.clear();
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Refused);
    EXPECT_EQ(RunRead(*rig.s, rig.options).outcome, CommandOutcome::Refused);
    EXPECT_EQ(rig.panel.alarms, 2);
    ASSERT_EQ(rig.panel.messages.size(), 2U);
    EXPECT_EQ(rig.panel.messages[0].text, "Find multiple devices!");
    EXPECT_EQ(rig.panel.messages[0].caption, "Warning!");
    EXPECT_TRUE(rig.panel.log.empty());
    EXPECT_TRUE(rig.panel.enableCalls.empty());
}

TEST(BootLoaderLimitTest, TheDevicesLimitWarnsAboutItsArea) {
    // The last free address is 0xEFFF, so the limit becomes 0xF000, one above it. The image ends
    // at 0xF00F, 16 bytes past that limit but below 0xF400, where the boot-loader warning starts
    // without a device's own limit; the warning therefore proves that the device's value is used.
    FlashRig rig(BootLoader, [](sim::SimDeviceConfig& c) { c.bootLoaderFree = 0xEFFF; });
    Image image = Firmware(0xF00F);
    rig.options.file = FirmwareFile(image, 0xF00F, "limit");
    rig.panel.answers = {false};
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Cancelled);
    EXPECT_EQ(rig.s->state.BootLoaderLimit, 0xF000);
    ASSERT_EQ(rig.panel.questions.size(), 1U);
    EXPECT_NE(rig.panel.questions[0].text.find("Address Overwrite BootLoader!!"),
              std::string::npos);
    EXPECT_TRUE(rig.panel.enabled[Control::ButtonDownload]) << "the ready set follows a No";
}

TEST(OneCommandTest, NothingElseStartsWhileADownloadRuns) {
    FlashRig rig(BootLoader);
    rig.options.file = FirmwareFile(Firmware(0x8FFF), 0x8FFF, "one");
    rig.panel.answers = {true};
    int writes = 0;
    std::vector<CommandOutcome> refused;
    bool lockedAfterArrival = false;
    rig.panel.onLog = [&](const std::string& line) {
        if (line.rfind("Write ", 0) != 0) return;
        ++writes;
        if (writes == 3) {
            for (auto command : {RunDownload, RunRead, RunFlashTest, RunRestart, RunConnect}) {
                refused.push_back(command(*rig.s, rig.options).outcome);
            }
            (void)RunDownload(*rig.s, rig.options);
            SelectMode(*rig.s, OnBoard);
            sim::SimDeviceConfig other;
            other.model = sim::SimModel::BootLoader;
            rig.sim.add(other);  // arrives while the download waits for its answers
        }
        if (writes == 10) lockedAfterArrival = !rig.panel.isEnabled(Control::ButtonDownload);
    };
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_EQ(refused, std::vector<CommandOutcome>(5, CommandOutcome::Busy));
    EXPECT_TRUE(lockedAfterArrival)
        << "a device arriving mid-command leaves the lock-out set alone";
    EXPECT_EQ(rig.panel.lastResult(), "Download Success.");
    EXPECT_EQ(rig.panel.questions.size(), 1U);
}

// Verify-only has to read on after a difference. The first download programs the chip, two bytes
// are then changed behind the program's back, and the second run only compares.
TEST(VerifyOnlyTest, ShowsEveryDifferingChunk) {
    FlashRig rig(BootLoader);
    const Image image = Firmware(0x8FFF);
    rig.options.file = FirmwareFile(image, 0x8FFF, "vo");
    rig.panel.answers = {true};
    ASSERT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    rig.sim.withFlash(rig.id, [](sim::FlashModel& f) {
        // Reads go in chunks of 0x80 bytes, so 0x8105 falls in 8100 ~ 817F and 0x8A00 in 8A00 ~
        // 8A7F: two chunks and therefore two [R] rows. Inverting a byte guarantees a difference
        // whatever it held.
        f.bytes()[0x8105] ^= 0xFF;
        f.bytes()[0x8A00] ^= 0xFF;
    });
    rig.options.verifyOnly = true;
    rig.panel.answers = {true};
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_EQ(rig.panel.lastResult(), "Download Fail!");
    EXPECT_TRUE(HasLine(rig.panel, "Read...Fail!"));
    int rows = 0;
    for (const auto& l : rig.panel.logTexts()) rows += l.rfind("[R]", 0) == 0;
    EXPECT_EQ(rows, 2);
    // This is the last chunk, well after both differences; a run that stopped at the first one
    // would never log it.
    EXPECT_TRUE(HasLine(rig.panel, "Read 8F80 ~ 8FFF...Success.")) << "the whole region was read";
}

}  // namespace
}  // namespace tq::test
