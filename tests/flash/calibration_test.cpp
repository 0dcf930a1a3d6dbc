// The calibration block in EXT-Download: a copy on disk before anything is erased, a blank
// block treated as missing calibration, two reads that must agree, and a restore after a
// failure between the erase of its block and its confirmed write-back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/close_request.h"
#include "flash_rig.h"
#include "image/calibration_backup.h"
#include "image/calibration_journal.h"

namespace tq::test {
namespace {

// Prefix match: rfind with position 0 can only match at the start of a line, so the tests need not
// spell out the paths or bytes that follow. An empty log gives false.
bool HasLineStarting(const RecordingPanel& panel, const std::string& prefix) {
    for (const auto& l : panel.logTexts())
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

// A rig for an EXT-Download download of the rig firmware, its backups in a fresh folder.
struct CpRig : FlashRig {
    explicit CpRig(std::function<void(sim::SimDeviceConfig&)> tune = {})
        : FlashRig(ExtDownload, std::move(tune)) {
        backups = ProcessTempDir() / ("tq_cp_" + TestName());
        std::filesystem::remove_all(backups);
        s->state.CalibrationBackupDir = backups.string();
        options.file = FirmwareFile(Firmware(0xFFFF), 0xFFFF, "cp_" + TestName());
        panel.answers = {true};
        options.verify = true;
    }
    std::vector<std::filesystem::path> Backups() const {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(backups, ec))
            if (e.path().extension() == ".hex") files.push_back(e.path());
        return files;
    }
    void BlankTheChip() {
        sim.withFlash(
            id, [](sim::FlashModel& f) { std::fill_n(f.bytes().begin() + 0xFFC4, 12, 0xFF); });
    }
    std::filesystem::path backups;
};

// What the simulated chip holds at FFC4 ~ FFCF when a rig starts. No byte is 0xFF, so an erased
// byte can be told from a programmed one at each position. Tests that need a different block
// change byte 0 from 0x11 to 0x10.
const CpBlock kFactory = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x80, 0x99, 0xAA, 0xBB, 0xCC};

TEST(CalibrationBackup, IsWrittenBeforeTheEraseAndReadsBack) {
    CpRig rig;
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    const auto files = rig.Backups();
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(rig.s->state.CalibrationBackupFile, files[0].string());
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information saved to:"));
    EXPECT_TRUE(HasLineStarting(rig.panel, "  " + files[0].string()));
    std::string error;
    EXPECT_EQ(ReadCalibrationBackup(files[0], &error), kFactory) << error;
    // One file per read: a second download adds one and replaces none.
    ASSERT_TRUE(rig.Settle());
    rig.panel.answers = {true};
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_EQ(rig.Backups().size(), 2U);
}

// A folder cannot be created beneath a regular file, whatever rights the test runs with, so the
// backup fails reliably. The download must then stop while the chip is still whole.
TEST(CalibrationBackup, ThatCannotBeWrittenRefusesTheDownload) {
    CpRig rig;
    std::filesystem::create_directories(rig.backups);
    const auto blocker = rig.backups / "file";
    // The temporary stream is closed at the end of this statement, so the file exists on disk
    // before the download tries to use it as a folder.
    std::ofstream(blocker) << "x";
    rig.s->state.CalibrationBackupDir = (blocker / "sub").string();  // under a regular file
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_EQ(rig.panel.lastResult(), "Download Fail!");
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information backup failed"));
    // The backup comes before the first erase of the whole download, not just before the erase of
    // its own sector; otherwise earlier sectors would already be gone here.
    EXPECT_EQ(rig.Received(CmdErase), 0U);
    EXPECT_TRUE(rig.CalibrationIntact());
}

// One way to meet a blank block: the policy, the scripted answers and whether a saved block is
// supplied, with the result and whether an erase may be sent.
struct BlankCase {
    const char* name;
    AppState::BlankPolicy policy;
    std::deque<bool> answers;  // confirmation, then the blank-block question
    bool withBackup;
    CommandOutcome outcome;
    bool erased;
};

class BlankBlock : public ::testing::TestWithParam<BlankCase> {};

// Each case runs the same download on a chip with a blank block. The log line and at least one
// alarm are expected whatever the policy; the policy only decides whether the download goes on to
// erase.
TEST_P(BlankBlock, IsMissingCalibration) {
    const auto& c = GetParam();
    CpRig rig;
    rig.BlankTheChip();
    rig.s->state.BlankCalibration = c.policy;
    rig.panel.answers = c.answers;
    if (c.withBackup) {
        // Set straight into the state, so no file named saved.hex has to exist; the name is only
        // needed for the log line checked below.
        rig.s->state.RestoredCalibration = kFactory;
        rig.s->state.RestoredCalibrationFile = "saved.hex";
    }
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, c.outcome);
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information is blank (FF x 12)"));
    EXPECT_GE(rig.panel.alarms, 1);
    EXPECT_EQ(rig.Received(CmdErase) > 0, c.erased);
    EXPECT_TRUE(rig.Backups().empty()) << "a blank block has nothing to keep";
    const auto cp = rig.Flash(0xFFC4, 12);
    if (c.withBackup) {
        EXPECT_TRUE(rig.CalibrationIntact()) << "the backup's block is programmed";
        EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information from saved.hex: 11 22 33"));
    } else {
        // Holds for refused and permitted runs alike: a refusal leaves the block untouched, and a
        // permitted download without a backup must not make up calibration bytes.
        EXPECT_EQ(cp, std::vector<std::uint8_t>(12, 0xFF));
    }
}

// Only Ask uses the second answer: {true, false} confirms the download and then declines the blank
// block, which counts as Failed, not Cancelled. Restored runs under Refuse to show that a supplied
// block is enough by itself to let the download proceed.
INSTANTIATE_TEST_SUITE_P(
    Policies, BlankBlock,
    ::testing::Values(
        BlankCase{
            "Refused", AppState::BlankPolicy::Refuse, {true}, false, CommandOutcome::Failed, false},
        BlankCase{"AskedNo",
                  AppState::BlankPolicy::Ask,
                  {true, false},
                  false,
                  CommandOutcome::Failed,
                  false},
        BlankCase{"AskedYes",
                  AppState::BlankPolicy::Ask,
                  {true, true},
                  false,
                  CommandOutcome::Succeeded,
                  true},
        BlankCase{
            "Forced", AppState::BlankPolicy::Allow, {true}, false, CommandOutcome::Succeeded, true},
        BlankCase{"Restored",
                  AppState::BlankPolicy::Refuse,
                  {true},
                  true,
                  CommandOutcome::Succeeded,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A supplied block that differs from a good one on the chip is refused under Refuse and written
// under Allow. The blocks differ in byte 0 only, 0x10 against 0x11, so that one byte shows which
// was programmed.
TEST(CalibrationRestoreFile, IsNotWrittenOverACalibratedChipWithoutForce) {
    CpRig rig;
    rig.s->state.BlankCalibration = AppState::BlankPolicy::Refuse;
    CpBlock other = kFactory;
    other[0] = 0x10;
    rig.s->state.RestoredCalibration = other;
    rig.s->state.RestoredCalibrationFile = "other.hex";
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_EQ(rig.Received(CmdErase), 0U);

    ASSERT_TRUE(rig.Settle());
    rig.panel.answers = {true};
    // The supplied block is still in the state from the first run; the policy is the only setting
    // of the state the test changes between the two runs.
    rig.s->state.BlankCalibration = AppState::BlankPolicy::Allow;
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_EQ(rig.Flash(0xFFC4, 1)[0], 0x10);
}

// The 40 timing reads of the init come first; reads 41 and 42 are the calibration block's.
TEST(CalibrationRead, TwoReadsThatDifferAreReadAgainThenRefused) {
    {
        CpRig rig;
        // Spoils read 41, the first of the pair. Reads 41 and 42 then differ, a second pair, 43
        // and 44, agrees, and the download goes on with that value.
        ASSERT_TRUE(rig.sim.arm(rig.id, {sim::FaultKind::WrongDataByte, CmdRead, 41, 1, 7, 0}));
        EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
        EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information: the two reads differ."));
        EXPECT_TRUE(rig.CalibrationIntact());
    }
    {
        CpRig rig;
        ASSERT_TRUE(rig.sim.arm(rig.id, {sim::FaultKind::WrongDataByte, CmdRead, 41, 1, 7, 0}));
        // With read 44 spoiled as well, both pairs disagree: 41 against 42, then 43 against 44.
        // There is no third attempt, and without an agreed value nothing may be erased.
        ASSERT_TRUE(rig.sim.arm(rig.id, {sim::FaultKind::WrongDataByte, CmdRead, 44, 1, 7, 0}));
        EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
        EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information not read: nothing erased"));
        EXPECT_EQ(rig.Received(CmdErase), 0U);
        EXPECT_TRUE(rig.CalibrationIntact());
    }
}

TEST(CalibrationRestore, FollowsALostEraseAnswerAndIsConfirmed) {
    CpRig rig;
    // Erases go up from 0x8000 in steps of 0x1000, so the eighth is 0x8000 + 7 * 0x1000 = 0xF000,
    // the sector with the calibration block. The device carries it out and only the answer is
    // lost, so the block is gone although the command sees a failure.
    ASSERT_TRUE(rig.sim.arm(rig.id, {sim::FaultKind::AnswerLost, CmdErase, 8, 1, 0, 0}));
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_EQ(rig.panel.lastResult(), "Download Fail!");
    EXPECT_TRUE(HasLineStarting(rig.panel, "Restore CP Information (FFC4 ~ FFCF)"));
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information restored and confirmed: 11 22 33"));
    // The original failure has to be the last line, after the restore's messages, so that the user
    // sees why the download stopped.
    EXPECT_EQ(rig.panel.logTexts().back(), "Erase failed at F000: No Response!");
    EXPECT_TRUE(rig.CalibrationIntact());
    EXPECT_FALSE(rig.s->state.CalibrationExposed);
}

// The worst case: the block is erased and cannot be written back. The log must then give the user
// the expected bytes and the path of the backup, and both the file and the journal entry must
// survive.
TEST(CalibrationRestore, ThatFailsNamesTheBackup) {
    CpRig rig;
    // The erase of the block is carried out but not answered; the device is gone at the
    // restore's first write.
    ASSERT_TRUE(rig.sim.arm(rig.id, {sim::FaultKind::AnswerLost, CmdErase, 8, 1, 0, 0}));
    ASSERT_TRUE(rig.sim.arm(rig.id, {sim::FaultKind::Unplug, CmdWrite, 1, 1, 0, 0}));
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    const auto files = rig.Backups();
    ASSERT_EQ(files.size(), 1U);
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information NOT restored! It should read 11 22 33"));
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information NOT restored!"));
    const auto lines = rig.panel.logTexts();
    // Searched for anywhere in the line, since the path does not stand at its start.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find("backup: " + files[0].string()) != std::string::npos;
    }));
    std::string error;
    EXPECT_EQ(ReadCalibrationBackup(files[0], &error), kFactory) << error;
    // The flag goes down although the block was not restored. What carries the loss over to the
    // next run is the journal entry checked below.
    EXPECT_FALSE(rig.s->state.CalibrationExposed);
    // The journal entry stays, naming the backup, so that the next run is warned.
    const auto entries = JournalEntriesFor(rig.backups, "SIM1");
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].backup, files[0]);
}

// An entry may only outlive a run whose block was not confirmed. Both a success and a failure
// followed by a confirmed restore must therefore remove it, or the next run would report a loss
// that did not happen.
TEST(CalibrationJournal, IsGoneAfterADownloadAndAfterARestoredFailure) {
    CpRig rig;
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_TRUE(JournalEntriesFor(rig.backups, "SIM1").empty());
    ASSERT_TRUE(rig.Settle());
    rig.panel.answers = {true};
    // Armed after the first download, so that one runs undisturbed and the fault strikes the F000
    // erase of the second.
    ASSERT_TRUE(rig.sim.arm(rig.id, {sim::FaultKind::AnswerLost, CmdErase, 8, 1, 0, 0}));
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information restored and confirmed"));
    EXPECT_TRUE(JournalEntriesFor(rig.backups, "SIM1").empty());
}

// What an earlier run that died while the block was exposed left behind: its backup and its
// journal entry, and the chip's block as the moment of death left it.
struct LeftBehind {
    std::filesystem::path backup;
    std::filesystem::path entry;
};

// Builds the traces of an interrupted run without running one. The backup and the entry hold
// kFactory whatever `chip` is, so a test decides through `chip` alone whether the block looks
// lost, partly written, whole or foreign.
LeftBehind LeaveJournal(CpRig& rig, const CpBlock& chip) {
    std::string error;
    LeftBehind left;
    // The backup is written first because the journal entry records its path.
    left.backup = *WriteCalibrationBackup(rig.backups, "SIM1", kFactory, &error);
    left.entry = *WriteJournalEntry(rig.backups, "SIM1", kFactory, kFactory, left.backup, &error);
    rig.sim.withFlash(rig.id, [&](sim::FlashModel& f) {
        // The whole sector 0xF000 ~ 0xFFFF is blanked before the 12 bytes are put back, since an
        // erase never takes the calibration block alone. The reverse order would wipe them again.
        std::fill_n(f.bytes().begin() + 0xF000, 0x1000, 0xFF);
        std::copy(chip.begin(), chip.end(), f.bytes().begin() + 0xFFC4);
    });
    return left;
}

CpBlock Blank() {
    CpBlock b;
    b.fill(0xFF);
    return b;
}

// The state between the two writes of a restore: the first ten bytes are in place and the last two
// still read 0xFF. A test for twelve 0xFF bytes would miss it, so it takes the journal to
// recognise the block as incomplete.
CpBlock FirstWriteOnly() {
    CpBlock b = kFactory;
    b[10] = b[11] = 0xFF;
    return b;
}

// The parameter is what the chip holds at FFC4 when the next run starts.
class MissingBlock : public ::testing::TestWithParam<CpBlock> {};

// Three stages on one rig: the download stops with directions to the backup, Read and Connect stop
// as well, and a download told to restore from the journal succeeds and clears the entry.
TEST_P(MissingBlock, IsNeverWrittenBackAndIsRestoredFromTheBackupTheJournalNames) {
    CpRig rig;
    const LeftBehind left = LeaveJournal(rig, GetParam());
    rig.s->state.BlankCalibration = AppState::BlankPolicy::Refuse;
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_TRUE(HasLineStarting(rig.panel,
                                "CP Information is missing: a run on this burner "
                                "stopped while the block was erased. Its backup: " +
                                    left.backup.string()));
    EXPECT_TRUE(HasLineStarting(rig.panel, "Restore it with download FILE --restore-calibration"));
    EXPECT_GE(rig.panel.alarms, 1);
    EXPECT_EQ(rig.Received(CmdErase), 0U);
    // The one file is the backup LeaveJournal wrote. A run that saved the damaged block would make
    // it two, and the damaged copy could later be taken for good calibration.
    EXPECT_TRUE(rig.Backups().size() == 1U) << "a missing block is never backed up";

    // Read and Connect stop too: the command line says how to restore.
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(RunRead(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_EQ(RunConnect(*rig.s, rig.options).outcome, CommandOutcome::Failed);

    ASSERT_TRUE(rig.Settle());
    rig.panel.answers = {true};
    // No block is put into RestoredCalibration here: the download has to find the backup through
    // the entry, which is why the log line below names that path.
    rig.s->state.RestoreFromJournal = true;
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information from " + left.backup.string()));
    EXPECT_TRUE(rig.CalibrationIntact());
    EXPECT_TRUE(JournalEntriesFor(rig.backups, "SIM1").empty());
}

INSTANTIATE_TEST_SUITE_P(BlankOrPartial, MissingBlock,
                         ::testing::Values(Blank(), FirstWriteOnly()));

TEST(CalibrationJournal, TheWindowOffersTheRestoreWithNoAsItsDefault) {
    for (const bool yes : {false, true}) {
        // A new rig for each answer, so the second pass starts with an empty folder and a newly
        // damaged chip.
        CpRig rig;
        const LeftBehind left = LeaveJournal(rig, FirstWriteOnly());
        rig.panel.answers = {yes};
        const auto result = RunConnect(*rig.s, rig.options);
        ASSERT_FALSE(rig.panel.questions.empty());
        const auto& q = rig.panel.questions.back();
        EXPECT_EQ(q.text, "Restore the calibration block from " + left.backup.string() + "?");
        // Yes must be chosen deliberately; merely accepting the default leaves the chip as it is.
        EXPECT_FALSE(q.yesIsDefault);
        // Holds for Yes too: the two missing bytes are still 0xFF, so the block can be completed
        // without erasing the sector.
        EXPECT_EQ(rig.Received(CmdErase), 0U);
        if (yes) {
            EXPECT_EQ(result.outcome, CommandOutcome::Succeeded);
            EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information restored and confirmed"));
            EXPECT_TRUE(rig.CalibrationIntact());
            EXPECT_TRUE(JournalEntriesFor(rig.backups, "SIM1").empty());
        } else {
            EXPECT_EQ(result.outcome, CommandOutcome::Failed);
            // 0xFFCE is 0xFFC4 + 10, the first of the two bytes that FirstWriteOnly leaves blank.
            // After a No they are still blank and the entry stays, so the restore can be offered
            // again.
            EXPECT_EQ(rig.Flash(0xFFCE, 2), std::vector<std::uint8_t>(2, 0xFF));
            EXPECT_EQ(JournalEntriesFor(rig.backups, "SIM1").size(), 1U);
        }
    }
}

// The journal's block is compared with the chip's. Equal means the earlier run did finish its
// write-back, and the entry is dropped; different without being a partly written copy means
// another chip, whose own calibration must be kept.
TEST(CalibrationJournal, OfAWholeBlockIsClearedAndOfAnotherChipKept) {
    {
        CpRig rig;
        LeaveJournal(rig, kFactory);  // the write-back was done; only the entry was left
        EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
        EXPECT_TRUE(JournalEntriesFor(rig.backups, "SIM1").empty());
    }
    CpRig rig;
    CpBlock other = kFactory;
    // 0x10 is neither the journal's 0x11 nor an erased 0xFF, so this block cannot pass for an
    // unfinished write-back of kFactory.
    other[0] = 0x10;
    const LeftBehind left = LeaveJournal(rig, other);
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Succeeded);
    EXPECT_TRUE(HasLineStarting(rig.panel,
                                "Another chip is on the burner: the journal of an "
                                "earlier chip's calibration (backup: " +
                                    left.backup.string() + ") is kept."));
    const auto entries = JournalEntriesFor(rig.backups, "SIM1");
    // The download makes an entry of its own while its block is exposed. Exactly one remaining,
    // with the old file name, shows that it removed its own and not the other chip's.
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].file, left.entry);
    const auto cp = rig.Flash(0xFFC4, 12);
    EXPECT_TRUE(std::equal(cp.begin(), cp.end(), other.begin())) << "the chip keeps its own block";
}

// A close request that arrives while the block is erased is held until the write-back is confirmed
// and only then carried out. Ending at once would leave the chip without calibration.
TEST(CalibrationRestore, HoldsACloseRequestUntilTheBlockIsSafe) {
    CpRig rig;
    ASSERT_TRUE(rig.sim.arm(rig.id, {sim::FaultKind::WrongDataByte, CmdWrite, 1, 1, 3, 0}));
    bool asked = false;
    // Called from inside RunDownload when it logs a line, which lets the test interrupt at an
    // exact point. `asked` makes it act once and later proves that the point was reached.
    rig.panel.onLog = [&](const std::string& line) {
        if (!asked && line.rfind("Erase Block", 0) == 0 &&
            line.find("F000 ~") != std::string::npos) {
            asked = true;
            HandleInterrupt(*rig.s, 1);
            // Even a second interrupt does not break through while the close is held; both checks
            // below run at that very moment, not after the download.
            HandleInterrupt(*rig.s, 2);
            EXPECT_TRUE(rig.s->state.CloseHeld);
            EXPECT_FALSE(rig.pump.terminating());
        }
    };
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Aborted);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information restored and confirmed"));
    EXPECT_TRUE(rig.pump.terminating()) << "the held close goes on once the block is safe";
    EXPECT_TRUE(rig.CalibrationIntact());
    // Takes the close request back before the rig is torn down.
    rig.pump.clearTerminate();
}

}  // namespace
}  // namespace tq::test

namespace tq::test {
namespace {

// A second fault inside the restore itself (after a lost answer to the erase of the block):
// its retries absorb it and the block is confirmed.
class FaultInTheRestore
    : public ::testing::TestWithParam<std::tuple<sim::FaultKind, std::uint8_t, std::uint32_t>> {};

// Two faults in one run: the lost erase answer starts the restore, then the parameter's fault hits
// one of the restore's own requests. The download still fails, but for the first fault only, and
// the block must end up whole.
TEST_P(FaultInTheRestore, IsRetriedAndTheBlockConfirmed) {
    const auto [kind, command, at] = GetParam();
    VirtualFlashRig rig(ExtDownload);
    rig.options.file = FirmwareFile(Firmware(0xFFFF), 0xFFFF, "restore_fault");
    rig.panel.answers = {true};
    ASSERT_TRUE(rig.sim.arm(rig.id, {sim::FaultKind::AnswerLost, CmdErase, 8, 1, 0, 0}));
    // The write pass never runs: the restore's writes are write:1 and :2, its read read:43.
    ASSERT_TRUE(
        rig.sim.arm(rig.id, {kind, command, at, 1, kind == sim::FaultKind::Slow ? 3500 : 3, 0}));
    EXPECT_EQ(RunDownload(*rig.s, rig.options).outcome, CommandOutcome::Failed);
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information restored and confirmed: 11 22 33"));
    EXPECT_EQ(rig.panel.logTexts().back(), "Erase failed at F000: No Response!");
    EXPECT_TRUE(rig.CalibrationIntact());
}

// Six kinds of fault on each of the two writes give twelve cases. Both writes are covered because
// a fault in the second leaves a block that is already partly programmed.
INSTANTIATE_TEST_SUITE_P(
    EachRequest, FaultInTheRestore,
    ::testing::Combine(::testing::Values(sim::FaultKind::AnswerLost, sim::FaultKind::BadChecksum,
                                         sim::FaultKind::WrongAddress, sim::FaultKind::WrongStatus,
                                         sim::FaultKind::WrongDataByte, sim::FaultKind::Slow),
                       ::testing::Values(CmdWrite), ::testing::Values(1U, 2U)));
// Read 43 follows the 40 timing reads and the two reads of the block before the erase, so it is
// the one that confirms the restore.
INSTANTIATE_TEST_SUITE_P(
    TheReadBack, FaultInTheRestore,
    ::testing::Combine(::testing::Values(sim::FaultKind::AnswerLost, sim::FaultKind::BadChecksum,
                                         sim::FaultKind::WrongDataByte, sim::FaultKind::Slow),
                       ::testing::Values(CmdRead), ::testing::Values(43U)));

}  // namespace
}  // namespace tq::test
