#include "flash/calibration_guard.h"

#include <algorithm>

#include "app/close_request.h"
#include "app/reporting.h"
#include "flash/calibration_detail.h"
#include "flash/init.h"
#include "flash/plan.h"
#include "flash/send.h"
#include "image/calibration_backup.h"
#include "link/transport.h"

namespace tq {

using flash_detail::BackupDir;
using flash_detail::BlockReadsBack;
using flash_detail::Retried;
using flash_detail::Sent;

namespace {

/// How long a restore waits for a device that left the bus to come back.
constexpr std::uint32_t kReturnWaitMs = 10000;

// Whether the block read is a calibration at all: a blank block (FF x 12), a block that an
// earlier run left part-written (the journal knows it), or one whose last write (FFCE ~ FFCF)
// never came is what a lost calibration looks like.  Writing it back would make the loss look
// like success.  True when the block is missing.
bool BlockIsMissing(Session& s) {
    AppState& st = s.state;
    if (st.MissingCalibration) return true;  // init has said so, naming the backup
    if (IsBlankCalibration(st.CpInfo)) {
        LogLine(s.panel, "CP Information is blank (FF x 12): this chip's calibration is missing.",
                Colour::Red);
        return true;
    }
    if (st.CpInfo[10] == 0xFF && st.CpInfo[11] == 0xFF) {
        LogLine(s.panel,
                "CP Information ends in FF FF (FFCE ~ FFCF): the block looks incomplete, its "
                "last write missing.",
                Colour::Red);
        return true;
    }
    return false;
}

// The restore the operator asked for by naming no file: the backup of the journal entry of the
// chip whose block is missing.
Step TakeJournalBackup(Session& s) {
    AppState& st = s.state;
    if (!st.RestoreFromJournal || st.RestoredCalibration) return {};
    if (!st.MissingCalibration) {
        LogLine(s.panel,
                "--restore-calibration without a backup restores what the journal names, and "
                "the journal names nothing missing on this burner's chip. Nothing erased.",
                Colour::Red);
        return Step::Failed(Phase::Calibration, kCpInfoAddress, "no journal entry to restore from");
    }
    std::string error;
    const auto block = ReadCalibrationBackup(st.MissingCalibration->backup, &error);
    if (!block) {
        LogLine(s.panel, "Cannot restore the calibration block: " + error + ". Nothing erased.",
                Colour::Red);
        return Step::Failed(Phase::Calibration, kCpInfoAddress, "the backup cannot be read");
    }
    st.RestoredCalibration = *block;
    st.RestoredCalibrationFile = st.MissingCalibration->backup.string();
    return {};
}

// A chip whose calibration is missing: go on only with a backup to program, or when the
// operator says so.
Step AcceptMissingBlock(Session& s) {
    AppState& st = s.state;
    Alarm(s.panel);
    if (st.RestoredCalibration) return {};
    // The journal names the backup of this very chip: restoring it is what the operator is
    // offered first, and the safe answer is the default.
    if (st.MissingCalibration && st.BlankCalibration == AppState::BlankPolicy::Ask) {
        if (flash_detail::AskRestoreFromJournal(s)) return {};
    } else {
        switch (st.BlankCalibration) {
            case AppState::BlankPolicy::Allow:
                return {};
            case AppState::BlankPolicy::Ask:
                if (s.panel.askYesNo("The calibration block (FFC4 ~ FFCF) of this chip is blank "
                                     "or incomplete: its calibration is missing.\nGo on without "
                                     "it?",
                                     "Warning!", MessageIcon::Warning, false))
                    return {};
                break;
            case AppState::BlankPolicy::Refuse:
                if (st.MissingCalibration) {
                    flash_detail::LogHowToRestore(s);
                } else {
                    LogLine(s.panel,
                            "A blank or incomplete calibration block is written only with "
                            "--force; --restore-calibration BACKUP programs a backup instead.",
                            Colour::Red);
                }
                break;
        }
    }
    LogLine(s.panel, "Nothing erased.", Colour::Red);
    return Step::Failed(Phase::Calibration, kCpInfoAddress, "the calibration block is missing");
}

// The copy on disk, made before the first erase request.
Step BackUpBlock(Session& s) {
    AppState& st = s.state;
    std::string error;
    const auto path =
        WriteCalibrationBackup(BackupDir(st), st.CalibrationSerial, st.CpInfo, &error);
    if (!path) {
        LogLine(s.panel, "CP Information backup failed (" + error + "): nothing erased.",
                Colour::Red);
        return Step::Failed(Phase::Calibration, kCpInfoAddress, "no backup: " + error);
    }
    st.CalibrationBackupFile = path->string();
    // The path on a line of its own: with the words before it, a path in a home folder would
    // not fit an 80-column terminal.
    LogLine(s.panel, "CP Information saved to:", Colour::Blue);
    LogLine(s.panel, "  " + st.CalibrationBackupFile, Colour::Blue);
    return {};
}

// One write request of the block, sent again; true when answered with status 0 and the echo
// matches.
bool WriteAgain(Session& s, const PlannedRequest& r, Step& restore) {
    ReportPacket p;
    flash_detail::FillWriteRequest(s.state, p, r.address, r.length);
    return restore.take(Sent(s, SendReportCommand(s, p), Phase::Restore)) &&
           flash_detail::EchoMatches(s.state, p);
}

// A device that left the bus after the block was erased (a loose cable, a burner that reset):
// the restore waits a while for it to come back, and initialises it again.
bool DeviceToRestoreOn(Session& s, bool i2cMode, Step& restore) {
    if (s.link.ActiveDevice) return true;
    LogLine(s.panel, "Device gone: plug it in again within 10 s to restore the calibration block.",
            Colour::Red, true);
    const std::uint32_t deadline = s.pump.tickMs() + kReturnWaitMs;
    while (!s.link.ActiveDevice && !s.pump.terminating() &&
           static_cast<std::int32_t>(s.pump.tickMs() - deadline) < 0)
        s.pump.waitForEvents(deadline);
    return s.link.ActiveDevice &&
           restore.take(Sent(s, SendInitRequest(s, i2cMode), Phase::Restore));
}

// Nothing may be erased: the red line that says why, and the reason for the failure line.
Step Refuse(Session& s, std::string_view line, std::string_view reason) {
    LogLine(s.panel, line, Colour::Red);
    return Step::Failed(Phase::Calibration, kCpInfoAddress, reason);
}

}  // namespace

bool EraseHoldsCalibration(const Region& region, std::uint16_t address) {
    return address <= kCpInfoAddress && kCpInfoAddress < address + region.eraseBlockSize;
}

Step PrepareCalibrationBlock(Session& s, std::optional<std::uint8_t> trimCode) {
    AppState& st = s.state;
    if (!st.CpInfoValid)
        return Refuse(s,
                      "CP Information not read: nothing erased, to keep the calibration block "
                      "(FFC4 ~ FFCF).",
                      "the calibration block was not read");
    st.CalibrationBackupFile.clear();
    st.CalibrationJournalFile.clear();
    st.CalibrationSerial = s.link.ActiveDevice ? s.link.ActiveDevice->info().serial : std::string();
    if (Step taken = TakeJournalBackup(s); !taken.ok) return taken;
    const CpBlock chipBlock = st.CpInfo;
    const bool missing = BlockIsMissing(s);
    if (missing) {
        if (Step accepted = AcceptMissingBlock(s); !accepted.ok) return accepted;
    }
    if (st.RestoredCalibration && !missing && st.BlankCalibration != AppState::BlankPolicy::Allow)
        return Refuse(s,
                      "The chip holds a calibration block: the backup is not written over it "
                      "without --force. Nothing erased.",
                      "the chip holds a calibration block");
    // A missing block has nothing to keep.
    if (!missing) {
        if (Step backedUp = BackUpBlock(s); !backedUp.ok) return backedUp;
    }
    if (st.RestoredCalibration) {
        st.CpInfo = *st.RestoredCalibration;
        LogLine(s.panel,
                "CP Information from " + st.RestoredCalibrationFile + ": " + HexBytes(st.CpInfo),
                Colour::Blue);
    }
    if (trimCode) st.CpInfo[7] = *trimCode;
    std::copy(st.CpInfo.begin(), st.CpInfo.end(), st.FileImage.begin() + kCpInfoAddress);
    return flash_detail::WriteJournal(s, missing ? std::optional<CpBlock>() : chipBlock);
}

Step RestoreCalibrationIfExposed(Session& s, const Region& region, bool i2cMode) {
    AppState& st = s.state;
    if (!st.CalibrationExposed) {
        // The block's erase was never sent (a confirmed write-back has cleared the journal
        // already): the entry that guarded it has nothing left to guard.
        flash_detail::ClearOwnJournal(s);
        return {};
    }
    Step restore;
    LogLine(s.panel, "Restore CP Information (FFC4 ~ FFCF)", Colour::Blue);
    LogRule(s.panel);
    // The read-back decides; a write that never got a good answer may still have been done.
    bool confirmed = false;
    if (DeviceToRestoreOn(s, i2cMode, restore)) {
        for (const PlannedRequest& r : PlanRequests(region, ReportPacket::kDataSize)) {
            if (r.calibration) (void)Retried([&] { return WriteAgain(s, r, restore); });
        }
        confirmed = Retried([&] { return BlockReadsBack(s, restore); });
    }
    LogRule(s.panel);
    const CpBlock block = [&] {
        CpBlock b;
        std::copy_n(st.FileImage.begin() + kCpInfoAddress, b.size(), b.begin());
        return b;
    }();
    if (confirmed) {
        LogLine(s.panel, "CP Information restored and confirmed: " + HexBytes(block), Colour::Blue);
    } else {
        const std::string backup = !st.CalibrationBackupFile.empty() ? st.CalibrationBackupFile
                                   : st.RestoredCalibration          ? st.RestoredCalibrationFile
                                                                     : std::string();
        LogLine(s.panel,
                "CP Information NOT restored! It should read " + HexBytes(block) +
                    "; backup: " + (backup.empty() ? "none" : backup),
                Colour::Red);
    }
    LogRule(s.panel);
    // Unconfirmed, the journal entry stays: the next run on this burner then knows that the
    // block it finds is not a calibration, and which backup holds it.
    if (confirmed) flash_detail::ClearJournal(s);
    EndCalibrationExposure(s);
    if (!confirmed) {
        Alarm(s.panel);
        restore.fail();
    }
    return restore;
}

}  // namespace tq
