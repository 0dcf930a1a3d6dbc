// The crash matrix: an EXT-Download (and a Flash Test) whose program dies at once (as by
// kill -9) right after the burner carried out one request, at every request from the read of
// the calibration block to the confirmed write-back of it.  The run happens in a child process
// on the fake clock, the simulated flash written through to a file as a chip would keep it.
// Then a plain next run on the same burner and chip, then the restore it names.  The next run
// never reports success and never erases while the calibration is missing, and it names the
// backup; the restore brings the factory block back; another whole chip keeps its own block.

#include <gtest/gtest.h>

#include <filesystem>

#include "flash_rig.h"
#include "image/calibration_journal.h"
#include "support/forked_child.h"
#include "support/system_env.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;

struct CrashPoint {
    std::uint8_t command;
    std::uint32_t at;
    bool flashTest = false;
};

std::string PointName(const ::testing::TestParamInfo<CrashPoint>& info) {
    const CrashPoint& p = info.param;
    const char* name = p.command == CmdRead ? "read" : p.command == CmdErase ? "erase" : "write";
    return std::string(p.flashTest ? "FlashTest_" : "Download_") + name + std::to_string(p.at);
}

bool HasLine(const RecordingPanel& panel, const std::string& part) {
    for (const auto& l : panel.logTexts())
        if (l.find(part) != std::string::npos) return true;
    return false;
}

/// One program's run against the chip kept in the case's flash file, on the fake clock.
struct Station {
    explicit Station(const fs::path& dir) : folder(dir) {
        std::string error;
        kept = rig.sim.keepFlashIn(rig.id, folder / "flash.bin", &error);
        EXPECT_TRUE(kept) << error;
        rig.s->state.CalibrationBackupDir = (folder / "calibration").string();
        // The command line's policy: nobody is asked, a missing block is refused.
        rig.s->state.BlankCalibration = AppState::BlankPolicy::Refuse;
        rig.options.file = FirmwareFile(Firmware(0xFFFF), 0xFFFF, "crash");
        rig.options.verify = true;
        rig.panel.answers = {true};
    }
    CommandResult Run(bool flashTest) {
        return flashTest ? RunFlashTest(*rig.s, rig.options) : RunDownload(*rig.s, rig.options);
    }
    std::vector<JournalEntry> Journal() const {
        return JournalEntriesFor(folder / "calibration", "SIM1");
    }
    void PutBlock(const CpBlock& block) {
        rig.sim.withFlash(rig.id, [&](sim::FlashModel& f) {
            std::copy(block.begin(), block.end(), f.bytes().begin() + 0xFFC4);
        });
    }
    CpBlock Block() {
        const auto bytes = rig.Flash(0xFFC4, 12);
        CpBlock block{};
        std::copy(bytes.begin(), bytes.end(), block.begin());
        return block;
    }

    fs::path folder;
    VirtualFlashRig rig{ExtDownload};
    bool kept = false;
};

class CrashMatrix : public ::testing::TestWithParam<CrashPoint> {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("tq_crash_" + TestName());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    /// The first program: armed to die right after the burner carried out the request.
    void CrashAt(const CrashPoint& p) {
        // Assertions in the child do not count: it tells through its exit status.
        const auto first = [&] {
            Station station(dir_);
            if (!station.kept) return 10;
            station.rig.sim.arm(station.rig.id, {sim::FaultKind::Crash, p.command, p.at, 1, 0, 0});
            station.Run(p.flashTest);
            return 11;  // the crash never came
        };
        TQ_ASSERT_CHILD_EXIT(first, sim::kCrashExitStatus) << "the program did not die there";
    }

    fs::path dir_;
};

TEST_P(CrashMatrix, NextRunNeverHidesALostBlockAndTheRestoreBringsItBack) {
    const CrashPoint p = GetParam();
    CrashAt(p);
    Station next(dir_);
    const bool lost = next.Block() != kFactoryCp;
    // The block is gone once its erase (the eighth) was carried out, until its second write.
    const bool mayBeLost =
        (p.command == CmdErase && p.at == 8) || (p.command == CmdWrite && p.at == 1);
    EXPECT_EQ(lost, mayBeLost) << "the crash did not happen where the table says";
    const auto result = next.Run(false);
    if (lost) {
        EXPECT_NE(result.outcome, CommandOutcome::Succeeded);
        EXPECT_EQ(next.rig.Received(CmdErase), 0U) << "nothing is erased while it is missing";
        ASSERT_EQ(next.Journal().size(), 1U);
        EXPECT_TRUE(HasLine(next.rig.panel, "Its backup: " + next.Journal()[0].backup.string()));
        EXPECT_TRUE(HasLine(next.rig.panel, "Restore it with download FILE --restore-calibration"));

        ASSERT_TRUE(next.rig.Settle());
        next.rig.panel.answers = {true};
        next.rig.s->state.RestoreFromJournal = true;
        EXPECT_EQ(next.Run(false).outcome, CommandOutcome::Succeeded);
    } else {
        EXPECT_EQ(result.outcome, CommandOutcome::Succeeded);
    }
    EXPECT_TRUE(next.rig.CalibrationIntact());
    EXPECT_TRUE(next.Journal().empty());
}

const CrashPoint kPoints[] = {
    {CmdRead, 41},       {CmdRead, 42},       {CmdErase, 1},       {CmdErase, 2},
    {CmdErase, 3},       {CmdErase, 4},       {CmdErase, 5},       {CmdErase, 6},
    {CmdErase, 7},       {CmdErase, 8},       {CmdWrite, 1},       {CmdWrite, 2},
    {CmdWrite, 3},       {CmdRead, 41, true}, {CmdErase, 8, true}, {CmdWrite, 1, true},
    {CmdWrite, 2, true},
};
INSTANTIATE_TEST_SUITE_P(EveryRequest, CrashMatrix, ::testing::ValuesIn(kPoints), PointName);

// A chip whose block was lost is taken out; another chip goes in and is downloaded with its own
// block, the entry waiting for the first one; the first one comes back and is restored.
TEST_F(CrashMatrix, AnotherChipKeepsItsOwnBlockAndTheFirstIsStillRestored) {
    CrashAt({CmdWrite, 1});
    Station next(dir_);
    const CpBlock firstChip = next.Block();
    ASSERT_NE(firstChip, kFactoryCp);
    CpBlock other = kFactoryCp;
    other[0] = 0x10;
    other[7] = 0x7E;
    next.PutBlock(other);
    EXPECT_EQ(next.Run(false).outcome, CommandOutcome::Succeeded);
    EXPECT_TRUE(HasLine(next.rig.panel, "Another chip is on the burner"));
    EXPECT_EQ(next.Block(), other);
    EXPECT_EQ(next.Journal().size(), 1U);

    ASSERT_TRUE(next.rig.Settle());
    next.PutBlock(firstChip);
    next.rig.panel.answers = {true};
    EXPECT_EQ(next.Run(false).outcome, CommandOutcome::Failed);
    EXPECT_EQ(next.Block(), firstChip);
    ASSERT_TRUE(next.rig.Settle());
    next.rig.panel.answers = {true};
    next.rig.s->state.RestoreFromJournal = true;
    EXPECT_EQ(next.Run(false).outcome, CommandOutcome::Succeeded);
    EXPECT_TRUE(next.rig.CalibrationIntact());
    EXPECT_TRUE(next.Journal().empty());
}

}  // namespace
}  // namespace tq::test
