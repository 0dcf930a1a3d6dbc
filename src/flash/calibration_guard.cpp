#include "flash/calibration_guard.h"

#include <algorithm>

#include "app/close_request.h"
#include "app/reporting.h"
#include "flash/init.h"
#include "flash/plan.h"
#include "flash/send.h"
#include "image/calibration_backup.h"
#include "link/transport.h"

namespace tq {

namespace {

constexpr int kRestoreTries = 3;
/// How long a restore waits for a device that left the bus to come back.
constexpr std::uint32_t kReturnWaitMs = 10000;

std::filesystem::path BackupDir(const AppState& st) {
    return st.CalibrationBackupDir.empty() ? DefaultCalibrationBackupDir()
                                           : std::filesystem::path(st.CalibrationBackupDir);
}

// Whether the block read is a calibration at all: a blank block (FF x 12) is a chip whose
// calibration is missing, and a block that is part of the one whose restore failed on this
// device is what an interrupted write-back left.  Writing either back would make the loss
// look like success.  True when the block is missing.
bool BlockIsMissing(Session& s) {
    AppState& st = s.state;
    if (IsBlankCalibration(st.CpInfo)) {
        LogLine(s.panel, "CP Information is blank (FF x 12): this chip's calibration is missing.",
                Colour::Red);
        return true;
    }
    const auto pending = PendingRestore(BackupDir(st), st.CalibrationSerial);
    if (!pending) return false;
    std::string error;
    const auto whole = ReadCalibrationBackup(*pending, &error);
    if (whole && *whole == st.CpInfo) ClearPendingRestore(BackupDir(st), st.CalibrationSerial);
    if (!whole || !IsPartOfCalibration(st.CpInfo, *whole)) return false;
    LogLine(s.panel,
            "CP Information is incomplete: the restore of the last run on this device failed "
            "(backup: " +
                pending->string() + ").",
            Colour::Red);
    return true;
}

// A chip whose calibration is missing: go on only with a backup to program, or when the
// operator says so.
bool AcceptMissingBlock(Session& s) {
    AppState& st = s.state;
    Alarm(s.panel);
    if (st.RestoredCalibration) return true;
    switch (st.BlankCalibration) {
        case AppState::BlankPolicy::Allow:
            return true;
        case AppState::BlankPolicy::Ask:
            if (s.panel.askYesNo("The calibration block (FFC4 ~ FFCF) of this chip is blank or "
                                 "incomplete: its calibration is missing.\nGo on without it?",
                                 "Warning!", MessageIcon::Warning))
                return true;
            break;
        case AppState::BlankPolicy::Refuse:
            LogLine(s.panel,
                    "A blank or incomplete calibration block is written only with --force; "
                    "--restore-calibration BACKUP programs a backup instead.",
                    Colour::Red);
            break;
    }
    LogLine(s.panel, "Nothing erased.", Colour::Red);
    NoteFailure(st, kCpInfoAddress, "the calibration block is missing");
    return false;
}

// The copy on disk, made before the first erase request.
bool BackUpBlock(Session& s) {
    AppState& st = s.state;
    std::string error;
    const auto path =
        WriteCalibrationBackup(BackupDir(st), st.CalibrationSerial, st.CpInfo, &error);
    if (!path) {
        LogLine(s.panel, "CP Information backup failed (" + error + "): nothing erased.",
                Colour::Red);
        NoteFailure(st, kCpInfoAddress, "no backup: " + error);
        return false;
    }
    st.CalibrationBackupFile = path->string();
    LogLine(s.panel, "CP Information saved to " + st.CalibrationBackupFile, Colour::Blue);
    return true;
}

// One write request of the block, sent again; true when answered with status 0 and the echo
// matches.
bool WriteAgain(Session& s, const PlannedRequest& r) {
    ReportPacket p;
    flash_detail::FillWriteRequest(s.state, p, r.address, r.length);
    return SendReportCommand(s, p) == 0 && flash_detail::EchoMatches(s.state, p);
}

// Reads 0xFFC4..0xFFCF back and compares it with what was written; ReadBackImage keeps what
// it held there.
bool BlockReadsBack(Session& s) {
    AppState& st = s.state;
    CpBlock saved;
    const auto at = st.ReadBackImage.begin() + kCpInfoAddress;
    std::copy_n(at, saved.size(), saved.begin());
    CpBlock block;
    const bool same = ReadCpBlock(s, block) &&
                      std::equal(block.begin(), block.end(), st.FileImage.begin() + kCpInfoAddress);
    std::copy(saved.begin(), saved.end(), at);
    return same;
}

// A device that left the bus after the block was erased (a loose cable, a burner that reset):
// the restore waits a while for it to come back, and initialises it again.
bool DeviceToRestoreOn(Session& s) {
    if (s.link.ActiveDevice) return true;
    LogLine(s.panel, "Device gone: plug it in again within 10 s to restore the calibration block.",
            Colour::Red, true);
    const std::uint32_t deadline = s.pump.tickMs() + kReturnWaitMs;
    while (!s.link.ActiveDevice && !s.pump.terminating() &&
           static_cast<std::int32_t>(s.pump.tickMs() - deadline) < 0)
        s.pump.waitForEvents(deadline);
    return s.link.ActiveDevice && SendInitRequest(s) == 0;
}

// Nothing may be erased: the red line that says why, and the reason for the failure line.
bool Refuse(Session& s, std::string_view line, std::string_view reason) {
    LogLine(s.panel, line, Colour::Red);
    NoteFailure(s.state, kCpInfoAddress, reason);
    return false;
}

template <typename Fn>
bool Retried(Fn&& fn) {
    for (int i = 0; i < kRestoreTries; ++i)
        if (fn()) return true;
    return false;
}

}  // namespace

bool EraseHoldsCalibration(const Region& region, std::uint16_t address) {
    return address <= kCpInfoAddress && kCpInfoAddress < address + region.eraseBlockSize;
}

bool PrepareCalibrationBlock(Session& s, std::optional<std::uint8_t> trimCode) {
    AppState& st = s.state;
    st.Phase = "Calibration";
    if (!st.CpInfoValid)
        return Refuse(s,
                      "CP Information not read: nothing erased, to keep the calibration block "
                      "(FFC4 ~ FFCF).",
                      "the calibration block was not read");
    st.CalibrationBackupFile.clear();
    st.CalibrationSerial = s.link.ActiveDevice ? s.link.ActiveDevice->info().serial : std::string();
    const bool missing = BlockIsMissing(s);
    if (missing && !AcceptMissingBlock(s)) return false;
    if (st.RestoredCalibration && !missing && st.BlankCalibration != AppState::BlankPolicy::Allow)
        return Refuse(s,
                      "The chip holds a calibration block: the backup is not written over it "
                      "without --force. Nothing erased.",
                      "the chip holds a calibration block");
    // A missing block has nothing to keep.
    if (!missing && !BackUpBlock(s)) return false;
    if (st.RestoredCalibration) {
        st.CpInfo = *st.RestoredCalibration;
        LogLine(s.panel,
                "CP Information from " + st.RestoredCalibrationFile + ": " + HexBytes(st.CpInfo),
                Colour::Blue);
    }
    if (trimCode) st.CpInfo[7] = *trimCode;
    std::copy(st.CpInfo.begin(), st.CpInfo.end(), st.FileImage.begin() + kCpInfoAddress);
    return true;
}

bool RestoreCalibrationIfExposed(Session& s, const Region& region) {
    AppState& st = s.state;
    if (!st.CalibrationExposed) return true;
    st.Phase = "Restore";
    LogLine(s.panel, "Restore CP Information (FFC4 ~ FFCF)", Colour::Blue);
    LogRule(s.panel);
    // The read-back decides; a write that never got a good answer may still have been done.
    bool confirmed = false;
    if (DeviceToRestoreOn(s)) {
        for (const PlannedRequest& r : PlanRequests(region, ReportPacket::kDataSize)) {
            if (r.calibration) (void)Retried([&] { return WriteAgain(s, r); });
        }
        confirmed = Retried([&] { return BlockReadsBack(s); });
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
        // The next run on this device then knows the block it finds is not a calibration.
        if (!backup.empty()) MarkRestorePending(BackupDir(st), st.CalibrationSerial, backup);
    }
    LogRule(s.panel);
    EndCalibrationExposure(s);
    if (!confirmed) Alarm(s.panel);
    return confirmed;
}

}  // namespace tq
