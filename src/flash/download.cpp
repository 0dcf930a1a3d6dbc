// The Download command: the tool's main operation.

#include <algorithm>
#include <optional>
#include <string>

#include "app/reporting.h"
#include "flash/calibration_guard.h"
#include "flash/commands.h"
#include "flash/control_sets.h"
#include "flash/init.h"
#include "flash/passes.h"
#include "image/confirm.h"
#include "image/image.h"

namespace tq {

namespace {

constexpr std::int32_t kBelowBootLoader = 0x7400;

// EXT-Download: the calibration block read at init (or the backup being restored) goes into
// FileImage, with the new LDO trim code when asked for.  False, with a red line, when the
// erase could lose the block: it is not known, blank, not backed up, or the trim code asked
// for is no valid voltage's.
bool PrepareCalibration(Session& s) {
    if (s.panel.isChecked(Control::CheckBoxChgCpLdo)) {
        const int tag = s.panel.tag(Control::EditCpLdo18);
        if (tag < 0 || tag >= 255) {
            LogLine(s.panel,
                    "Set LDO1.8: no valid voltage entered (1.5 to below 2.5 V); nothing erased.",
                    Colour::Red);
            s.state.Phase = "Calibration";
            NoteFailure(s.state, kCpInfoAddress + 7, "no valid LDO-1.8 voltage");
            return false;
        }
    }
    std::optional<std::uint8_t> trimCode;
    if (s.panel.isChecked(Control::CheckBoxChgCpLdo))
        trimCode = static_cast<std::uint8_t>(s.panel.tag(Control::EditCpLdo18));
    return PrepareCalibrationBlock(s, trimCode);
}

// The device work: init, then erase and write unless Verify Only is checked.  In EXT-Download a
// failure after the erase of the calibration block is followed by its restore.
bool InitEraseWrite(Session& s) {
    if (InitDevice(s, true) != 0) return false;
    OperatorPanel& panel = s.panel;
    if (panel.isChecked(Control::CheckBoxVerifyOnly)) return true;
    AppState& st = s.state;
    const bool ext = panel.modeIndex() == ExtDownload;
    const std::int32_t savedLength = st.FlashRegion.length;
    if (ext && !PrepareCalibration(s)) return false;
    if (panel.modeIndex() == OnBoard && panel.isChecked(Control::CheckBoxClearParameter)) {
        st.FlashRegion.length = kBelowBootLoader;
    }
    const bool erased = ErasePass(s, st.FlashRegion, true);
    st.FlashRegion.length = savedLength;
    const bool written = erased && WritePass(s, st.FlashRegion, true);
    if (ext) RestoreCalibrationIfExposed(s, st.FlashRegion);
    return written;
}

}  // namespace

CommandOutcome RunDownload(Session& s) {
    AppState& st = s.state;
    OperatorPanel& panel = s.panel;
    if (st.CommandRunning) return CommandOutcome::Busy;
    CommandScope scope(st);
    if (OnBoardGuardRefuses(s)) return CommandOutcome::Refused;

    std::string fileName = st.DefaultFileName;
    if (fileName.empty()) {
        const auto chosen = panel.chooseHexFile();
        if (!chosen) return CommandOutcome::Cancelled;
        fileName = *chosen;
    }

    ApplyLockOutSet(s);
    panel.clearLog();
    panel.setFocus(Control::RichEdit1);
    st.BootLoaderLimit = kDefaultBootLoaderLimit;
    if (panel.modeIndex() == BootLoader && st.ActiveDevice) QueryBootLoaderLimit(s);

    if (!ConfirmDownload(s, fileName, nullptr, true)) {
        ApplyReadySet(s);
        return st.Tally.fileProblem.empty() ? CommandOutcome::Cancelled : CommandOutcome::BadFile;
    }
    if (panel.modeIndex() == BootLoader || panel.modeIndex() == OnBoard) {
        const std::uint16_t end = ImageEnd(st.FileImage);
        st.FlashRegion.length = ImageEndUsable(end) ? end - 0x7FFF : kBelowBootLoader;
    }

    panel.setText(Control::LabelTime, "Running...");
    const std::uint32_t start = s.pump.tickMs();
    ShowResult(panel, "Download...", Colour::Blue, true);
    st.AbortRequested = false;

    bool outcome = InitEraseWrite(s);
    CommandOutcome result;
    if (st.AbortRequested) {
        ShowResult(panel, "F/W Update Abort.", Colour::Blue, false);
        result = CommandOutcome::Aborted;
    } else {
        const bool verifyOnly = panel.isChecked(Control::CheckBoxVerifyOnly);
        if (outcome && (verifyOnly || panel.isChecked(Control::CheckBoxVerify))) {
            Region verifyRegion = st.FlashRegion;
            verifyRegion.passTitle = "Read...";
            outcome = VerifyPass(s, verifyRegion, true);
            LogRule(panel);
        }
        // Abort during the verify: the window shows what the passes showed, but the flash
        // was not compared to the end.
        const bool verifyAborted = st.AbortRequested;
        if (outcome) {
            ShowResult(panel, "Download Success.", Colour::Green, false);
            if (panel.modeIndex() == OnBoard && !verifyOnly) outcome = RestartDevice(s);
        } else {
            ShowResult(panel, "Download Fail!", Colour::Red, false);
        }
        result = verifyAborted ? CommandOutcome::Aborted
                 : outcome     ? CommandOutcome::Succeeded
                               : CommandOutcome::Failed;
    }
    if (result != CommandOutcome::Succeeded) LogFirstFailure(s);
    panel.setText(Control::LabelTime, FormatElapsed(s.pump.tickMs() - start));
    ApplyReadySet(s);
    return result;
}

void ButtonDownloadClick(Session& s) {
    (void)RunDownload(s);
}

}  // namespace tq
