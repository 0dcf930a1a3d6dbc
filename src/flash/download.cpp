// The Download command: the tool's main operation.

#include <algorithm>
#include <optional>
#include <string>

#include "app/reporting.h"
#include "flash/calibration_guard.h"
#include "flash/command_guard.h"
#include "flash/commands.h"
#include "flash/confirm.h"
#include "flash/init.h"
#include "flash/passes.h"
#include "image/image.h"

namespace tq {

namespace {

constexpr std::int32_t kBelowBootLoader = 0x7400;

// EXT-Download: the calibration block read at init (or the backup being restored) goes into
// FileImage, with the new LDO trim code when asked for.  False, with a red line, when the
// erase could lose the block: it is not known, blank, not backed up, or the trim code asked
// for is no valid voltage's.
bool PrepareCalibration(Session& s) {
    const std::optional<int> ldo = s.state.Options.ldoTrimCode;
    if (ldo) {
        if (*ldo < 0 || *ldo >= 255) {
            LogLine(s.panel,
                    "Set LDO1.8: no valid voltage entered (1.5 to below 2.5 V); nothing erased.",
                    Colour::Red);
            s.state.Phase = "Calibration";
            NoteFailure(s.state, kCpInfoAddress + 7, "no valid LDO-1.8 voltage");
            return false;
        }
    }
    std::optional<std::uint8_t> trimCode;
    if (ldo) trimCode = static_cast<std::uint8_t>(*ldo);
    return PrepareCalibrationBlock(s, trimCode);
}

// The device work: init, then erase and write unless Verify Only is checked.  In EXT-Download a
// failure after the erase of the calibration block is followed by its restore.
bool InitEraseWrite(Session& s) {
    if (InitDevice(s, true) != 0) return false;
    AppState& st = s.state;
    const bool ext = st.Mode == ExtDownload;
    if (st.Options.verifyOnly) return !(ext && CalibrationMissingStops(s));
    const std::int32_t savedLength = st.FlashRegion.length;
    if (ext && !PrepareCalibration(s)) return false;
    if (st.Mode == OnBoard && st.Options.clearParameter) {
        st.FlashRegion.length = kBelowBootLoader;
    }
    const bool erased = ErasePass(s, st.FlashRegion, true);
    st.FlashRegion.length = savedLength;
    const bool written = erased && WritePass(s, st.FlashRegion, true);
    if (ext) RestoreCalibrationIfExposed(s, st.FlashRegion);
    return written;
}

CommandOutcome Download(Session& s) {
    AppState& st = s.state;
    OperatorPanel& panel = s.panel;
    if (OnBoardGuardRefuses(s)) return CommandOutcome::Refused;

    // The file named for this command, else the one from the program's command line, else
    // the operator picks one.
    std::string fileName = st.Options.file.value_or(st.DefaultFileName);
    if (fileName.empty()) {
        const auto chosen = panel.chooseHexFile();
        if (!chosen) return CommandOutcome::Cancelled;
        fileName = *chosen;
    }
    st.Tally.file = fileName;

    panel.commandStarted(CommandKind::Download);
    panel.clearLog();
    st.BootLoaderLimit = kDefaultBootLoaderLimit;
    if (st.Mode == BootLoader && s.link.ActiveDevice) QueryBootLoaderLimit(s);

    if (!ConfirmDownload(s, fileName, nullptr, true)) {
        panel.commandEnded(CommandKind::Download, st.Mode);
        return st.Tally.fileProblem.empty() ? CommandOutcome::Cancelled : CommandOutcome::BadFile;
    }
    if (st.Mode == BootLoader || st.Mode == OnBoard) {
        const std::uint16_t end = ImageEnd(st.FileImage);
        st.FlashRegion.length = ImageEndUsable(end) ? end - 0x7FFF : kBelowBootLoader;
    }

    panel.showElapsed(std::nullopt);
    const std::uint32_t start = s.pump.tickMs();
    ShowCommandStatus(s, "Download...", Colour::Blue, true);
    st.AbortRequested = false;

    bool outcome = InitEraseWrite(s);
    CommandOutcome result;
    if (st.AbortRequested) {
        ShowCommandStatus(s, "F/W Update Abort.", Colour::Blue, false);
        result = CommandOutcome::Aborted;
    } else {
        const bool verifyOnly = st.Options.verifyOnly;
        if (outcome && (verifyOnly || st.Options.verify)) {
            Region verifyRegion = st.FlashRegion;
            verifyRegion.passTitle = "Read...";
            outcome = VerifyPass(s, verifyRegion, true);
            LogRule(panel);
        }
        // Abort during the verify: the window shows what the passes showed, but the flash
        // was not compared to the end.
        const bool verifyAborted = st.AbortRequested;
        if (outcome) {
            ShowCommandStatus(s, "Download Success.", Colour::Green, false);
            if (st.Mode == OnBoard && !verifyOnly) outcome = RestartDevice(s);
        } else {
            ShowCommandStatus(s, "Download Fail!", Colour::Red, false);
        }
        result = verifyAborted ? CommandOutcome::Aborted
                 : outcome     ? CommandOutcome::Succeeded
                               : CommandOutcome::Failed;
    }
    if (result != CommandOutcome::Succeeded) LogFirstFailure(s);
    st.Tally.timedMs = s.pump.tickMs() - start;
    panel.showElapsed(st.Tally.timedMs);
    panel.commandEnded(CommandKind::Download, st.Mode);
    return result;
}

}  // namespace

CommandResult RunDownload(Session& s, const CommandOptions& options) {
    return RunAsCommand(s, options, Download);
}

}  // namespace tq
