// The calibration journal as the commands see it: the entry written before the block's erase,
// the check at every EXT-Download init, and what a command does when it finds a chip whose
// block an earlier run left erased.

#include <algorithm>

#include "app/close_request.h"
#include "app/reporting.h"
#include "flash/calibration_detail.h"
#include "flash/calibration_guard.h"
#include "flash/init.h"
#include "flash/send.h"
#include "image/calibration_backup.h"
#include "image/calibration_journal.h"
#include "link/transport.h"
#include "platform/arguments.h"

namespace tq {

using flash_detail::Sent;

namespace flash_detail {

std::filesystem::path BackupDir(const AppState& st) {
    return st.CalibrationBackupDir.empty() ? DefaultCalibrationBackupDir()
                                           : PathOfUtf8(st.CalibrationBackupDir);
}

// FileImage is the yardstick, so the block to expect must already lie there at 0xFFC4. False
// covers both a failed read and differing bytes, which lets callers simply run it again through
// Retried.
bool BlockReadsBack(Session& s, Step& restore) {
    AppState& st = s.state;
    CpBlock saved;
    const auto at = st.ReadBackImage.begin() + kCpInfoAddress;
    std::copy_n(at, saved.size(), saved.begin());
    CpBlock block;
    const bool read = ReadCpBlock(s, block);
    if (!read) restore.take({false, TransferFailureIn(s.link, Phase::Restore)});
    const bool same =
        read && std::equal(block.begin(), block.end(), st.FileImage.begin() + kCpInfoAddress);
    // Put back after a failed read too, so the 12 bytes are the same as before whatever the
    // outcome.
    std::copy(saved.begin(), saved.end(), at);
    return same;
}

namespace {

CpBlock FileImageBlock(const AppState& st) {
    CpBlock block;
    std::copy_n(st.FileImage.begin() + kCpInfoAddress, block.size(), block.begin());
    return block;
}

}  // namespace

Step WriteJournal(Session& s, const std::optional<CpBlock>& chipBlock) {
    AppState& st = s.state;
    const CpBlock written = FileImageBlock(st);
    // The file that could bring the block back: the copy just saved when the chip still held its
    // block, else the backup being programmed in its place.
    const std::string backup =
        chipBlock ? st.CalibrationBackupFile
                  : (st.RestoredCalibration ? st.RestoredCalibrationFile : std::string());
    // A chip that has lost its block and is written without a backup has nothing to guard.
    if (backup.empty()) return {};
    // Without chipBlock, a backup name can only have come from RestoredCalibration, so past the
    // check above it is known to be set.
    const CpBlock original = chipBlock ? *chipBlock : *st.RestoredCalibration;
    std::string error;
    // Both blocks are recorded because they can differ: PrepareCalibrationBlock may have put a
    // trim code into byte 7 of the block to write, while the original keeps the old byte.
    const auto entry = WriteJournalEntry(BackupDir(st), st.CalibrationSerial, written, original,
                                         PathOfUtf8(backup), &error);
    if (!entry) {
        LogLine(s.panel, "CP Information journal failed (" + error + "): nothing erased.",
                Colour::Red);
        return Step::Failed(Phase::Calibration, kCpInfoAddress, "no journal: " + error);
    }
    // Remembered so that ClearOwnJournal removes exactly this entry and no other run's.
    st.CalibrationJournalFile = entry->string();
    return {};
}

// Emptying the path makes a second call do nothing, as when RestoreCalibrationIfExposed runs after
// the block was already confirmed.
void ClearOwnJournal(Session& s) {
    AppState& st = s.state;
    if (st.CalibrationJournalFile.empty()) return;
    (void)RemoveJournalEntry(PathOfUtf8(st.CalibrationJournalFile));
    st.CalibrationJournalFile.clear();
}

// Judges by FileImage, not by a fresh read, so it may be called only once the chip is known to
// hold that block. The second test compares file names alone, so it still holds when a trim code
// changed byte 7 of the restored block.
void ClearJournal(Session& s) {
    AppState& st = s.state;
    ClearOwnJournal(s);
    // The earlier run's entry goes once its chip holds a whole block again: its own, or the
    // one of the backup it names.
    if (st.MissingCalibration &&
        (MatchJournal(FileImageBlock(st), *st.MissingCalibration) == JournalMatch::Whole ||
         (st.RestoredCalibration &&
          st.RestoredCalibrationFile == st.MissingCalibration->backup.string()))) {
        (void)RemoveJournalEntry(st.MissingCalibration->file);
        st.MissingCalibration.reset();
    }
}

// MissingCalibration must be set, as it is read unchecked. Nothing is programmed here: the block
// is only placed in RestoredCalibration, for PrepareCalibrationBlock or WriteBlockAlone to write.
// Both fields are set after the backup has been read, so a No or an unreadable file leaves them as
// they were.
bool AskRestoreFromJournal(Session& s) {
    AppState& st = s.state;
    const std::string backup = st.MissingCalibration->backup.string();
    if (!s.panel.askYesNo("Restore the calibration block from " + backup + "?", "Warning!",
                          MessageIcon::Warning, false))
        return false;
    std::string error;
    const auto block = ReadCalibrationBackup(PathOfUtf8(backup), &error);
    if (!block) {
        LogLine(s.panel, "Cannot restore the calibration block: " + error, Colour::Red);
        return false;
    }
    st.RestoredCalibration = *block;
    st.RestoredCalibrationFile = backup;
    return true;
}

void LogHowToRestore(Session& s) {
    LogLine(s.panel,
            "Restore it with download FILE --restore-calibration: the firmware is programmed "
            "with the block of " +
                s.state.MissingCalibration->backup.string() + ".",
            Colour::Red);
}

}  // namespace flash_detail

namespace {

// The block of the backup the operator chose, written on its own (its cells are erased or
// hold the same bits, so no erase is needed) and read back.
Step WriteBlockAlone(Session& s) {
    AppState& st = s.state;
    Step restore;
    // BlockReadsBack and ClearJournal both work from FileImage, so the block has to be there
    // before the write.
    std::copy(st.RestoredCalibration->begin(), st.RestoredCalibration->end(),
              st.FileImage.begin() + kCpInfoAddress);
    LogLine(s.panel, "Restore CP Information (FFC4 ~ FFCF)", Colour::Blue);
    LogRule(s.panel);
    // One try counts only when the request is answered well and its echo matches. If all three
    // tries fail, the read-back is skipped, unlike in RestoreCalibrationIfExposed, where the
    // read-back decides.
    const bool written = flash_detail::Retried([&] {
        ReportPacket p;
        flash_detail::FillWriteRequest(st, p, kCpInfoAddress,
                                       static_cast<std::uint8_t>(st.CpInfo.size()));
        return restore.take(Sent(s, SendReportCommand(s, p), Phase::Restore)) &&
               flash_detail::EchoMatches(st, p);
    });
    const bool confirmed =
        written && flash_detail::Retried([&] { return flash_detail::BlockReadsBack(s, restore); });
    LogRule(s.panel);
    if (!confirmed) {
        LogLine(s.panel, "CP Information NOT restored!", Colour::Red);
        // Gives a reason for the case where no transfer failed but the echo or the bytes read back
        // differed.
        restore.take(
            Step::Failed(Phase::Restore, kCpInfoAddress, "the calibration block was not restored"));
        Alarm(s.panel);
        return restore.fail();
    }
    // Changed only after confirmation, so a failed restore leaves CpInfo as init read it.
    st.CpInfo = *st.RestoredCalibration;
    LogLine(s.panel, "CP Information restored and confirmed: " + HexBytes(st.CpInfo), Colour::Blue);
    // AskRestoreFromJournal took the file name from the missing entry, so the names match here and
    // ClearJournal removes that entry and resets MissingCalibration. After a failure this is not
    // reached, and the entry stays for the next init.
    flash_detail::ClearJournal(s);
    return restore;
}

}  // namespace

void CheckCalibrationJournal(Session& s) {
    AppState& st = s.state;
    // Dropped first, so that a finding from an earlier init is not applied to the chip now on the
    // burner.
    st.MissingCalibration.reset();
    const std::string serial = s.link.ActiveDevice ? s.link.ActiveDevice->info().serial : "";
    for (const JournalEntry& entry : JournalEntriesFor(flash_detail::BackupDir(st), serial)) {
        switch (MatchJournal(st.CpInfo, entry)) {
            case JournalMatch::Whole:
                // The earlier run's write-back did complete; only its entry was left.
                (void)RemoveJournalEntry(entry.file);
                break;
            case JournalMatch::Missing:
                // Later matches overwrite earlier ones, so the last entry in the list is the one
                // kept.
                st.MissingCalibration = entry;  // the newest one counts
                break;
            case JournalMatch::Other:
                LogLine(s.panel,
                        "Another chip is on the burner: the journal of an earlier chip's "
                        "calibration (backup: " +
                            entry.backup.string() + ") is kept.",
                        Colour::Blue);
                break;
        }
    }
    // Reported after the loop, so several matching entries still give one red line, naming the
    // backup that would be offered.
    if (st.MissingCalibration)
        LogLine(s.panel,
                "CP Information is missing: a run on this burner stopped while the block was "
                "erased. Its backup: " +
                    st.MissingCalibration->backup.string(),
                Colour::Red);
}

Step CheckMissingCalibration(Session& s) {
    AppState& st = s.state;
    if (!st.MissingCalibration) return {};
    Alarm(s.panel);
    Step step;
    // Under Ask, the command goes on only if the operator says Yes and the block is written and
    // confirmed. Any other policy ends in failure, Allow included, although AcceptMissingBlock
    // lets Allow pass.
    if (st.BlankCalibration == AppState::BlankPolicy::Ask) {
        if (flash_detail::AskRestoreFromJournal(s) && step.take(WriteBlockAlone(s))) return step;
    } else {
        flash_detail::LogHowToRestore(s);
    }
    // Reached after a No, an unreadable backup, a failed write or the command line's hint.
    step.take(Step::Failed(Phase::Calibration, kCpInfoAddress, "the calibration block is missing"));
    return step.fail();
}

// The journal is cleared here, so when RestoreCalibrationIfExposed runs later and finds the
// exposure ended, it writes nothing and has no entry of its own left to remove.
void CalibrationBlockConfirmed(Session& s) {
    flash_detail::ClearJournal(s);
    EndCalibrationExposure(s);
}

}  // namespace tq
