// The Download command: the tool's main operation.

#include <algorithm>
#include <optional>
#include <string>

#include "app/region.h"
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

// EXT-Download: the calibration block read at init (or the backup being restored) goes into
// FileImage, with the new LDO trim code when asked for.  Fails, with a red line, when the
// erase could lose the block: it is not known, blank, not backed up, or the trim code asked
// for is no valid voltage's.
Step PrepareCalibration(Session& s, const std::optional<int>& ldo) {
    if (ldo) {
        if (*ldo < 0 || *ldo >= 255) {
            LogLine(s.panel,
                    "Set LDO1.8: no valid voltage entered (1.5 to below 2.5 V); nothing erased.",
                    Colour::Red);
            return Step::Failed(Phase::Calibration, kCpInfoAddress + 7, "no valid LDO-1.8 voltage");
        }
    }
    std::optional<std::uint8_t> trimCode;
    if (ldo) trimCode = static_cast<std::uint8_t>(*ldo);
    return PrepareCalibrationBlock(s, trimCode);
}

// The device work: init, then erase and write unless Verify Only is asked for.  In
// EXT-Download a failure after the erase of the calibration block is followed by its restore.
Step InitEraseWrite(Session& s, const CommandOptions& options, CommandResult& result) {
    AppState& st = s.state;
    const InitResult init = InitDevice(s, options.i2cMode, true);
    Step run = init.step;
    if (init.status != 0) return run.fail();
    const bool ext = st.Mode == ExtDownload;
    if (options.verifyOnly) {
        if (ext && !run.take(CheckMissingCalibration(s))) run.fail();
        return run;
    }
    if (ext && !run.take(PrepareCalibration(s, options.ldoTrimCode))) return run.fail();
    // Clear Parameter in On Board mode erases the parameter area too, and the region below
    // the boot loader.
    Region eraseRegion = st.FlashRegion;
    if (st.Mode == OnBoard && options.clearParameter) eraseRegion.length = kBelowBootLoader;
    const bool erased = run.take(ErasePass(s, eraseRegion, options).step);
    bool written = false;
    if (erased) {
        const PassResult write = WritePass(s, st.FlashRegion, options);
        result.bytesWritten = write.bytesWritten;
        result.serialWriteSent = write.serialWriteSent;
        written = run.take(write.step);
    }
    if (ext) run.take(RestoreCalibrationIfExposed(s, st.FlashRegion, options.i2cMode));
    if (!written) run.fail();
    return run;
}

CommandOutcome Download(Session& s, const CommandOptions& options, CommandResult& result) {
    AppState& st = s.state;
    OperatorPanel& panel = s.panel;
    if (OnBoardGuardRefuses(s)) return CommandOutcome::Refused;

    // The file named for this command, else the one from the program's command line, else
    // the operator picks one.
    std::string fileName = options.file.value_or(st.DefaultFileName);
    if (fileName.empty()) {
        const auto chosen = panel.chooseHexFile();
        if (!chosen) return CommandOutcome::Cancelled;
        fileName = *chosen;
    }
    result.file = fileName;

    panel.commandStarted(CommandKind::Download);
    panel.clearLog();
    st.BootLoaderLimit = kDefaultBootLoaderLimit;
    if (st.Mode == BootLoader && s.link.ActiveDevice) QueryBootLoaderLimit(s);

    // The default file was accepted at start-up, before any mode existed: what the mode in
    // effect now warns of, the operator has not seen yet.
    Question question;
    if (!options.file && !st.DefaultFileName.empty()) question.accepted = &st.DefaultFileWarnings;
    const Confirmation asked = AskToDownload(s, fileName, true, JobInputOf(options), question);
    if (asked.summary) {
        result.imageChecksum = asked.summary->checksum;
        result.serialImageChecksum = asked.summary->serialChecksum;
        result.warnings = asked.summary->warnings;
    }
    result.fileSha256 = asked.summary ? asked.summary->fileSha256 : asked.refusal.fileSha256;
    if (!asked.confirmed) {
        result.fileProblem = asked.refusal.problem;
        if (!asked.refusal.status.empty()) result.statusText = asked.refusal.status;
        panel.commandEnded(CommandKind::Download, st.Mode);
        return result.fileProblem.empty() ? CommandOutcome::Cancelled : CommandOutcome::BadFile;
    }
    if (st.Mode == BootLoader || st.Mode == OnBoard) {
        const std::uint16_t end = ImageEnd(st.FileImage);
        st.FlashRegion.length = ImageEndUsable(end) ? end - 0x7FFF : kBelowBootLoader;
    }

    panel.showElapsed(std::nullopt);
    const std::uint32_t start = s.pump.tickMs();
    std::string& status = result.statusText;
    ShowCommandStatus(panel, status, "Download...", Colour::Blue, true);
    st.AbortRequested = false;

    Step run = InitEraseWrite(s, options, result);
    CommandOutcome outcome;
    if (st.AbortRequested) {
        ShowCommandStatus(panel, status, "F/W Update Abort.", Colour::Blue, false);
        outcome = CommandOutcome::Aborted;
    } else {
        if (run.ok && (options.verifyOnly || options.verify)) {
            Region verifyRegion = st.FlashRegion;
            verifyRegion.passTitle = "Read...";
            const PassResult verify = VerifyPass(s, verifyRegion, options);
            if (verify.complete)
                result.verifiedRange = {verifyRegion.startAddress, verifyRegion.length};
            if (!run.take(verify.step)) run.fail();
            LogRule(panel);
        }
        // Abort during the verify: the window shows what the passes showed, but the flash
        // was not compared to the end.
        const bool verifyAborted = st.AbortRequested;
        if (run.ok) {
            ShowCommandStatus(panel, status, "Download Success.", Colour::Green, false);
            if (st.Mode == OnBoard && !options.verifyOnly && !run.take(RestartDevice(s, status)))
                run.fail();
        } else {
            ShowCommandStatus(panel, status, "Download Fail!", Colour::Red, false);
        }
        outcome = verifyAborted ? CommandOutcome::Aborted
                  : run.ok      ? CommandOutcome::Succeeded
                                : CommandOutcome::Failed;
    }
    return EndLongCommand(s, CommandKind::Download, start, run, outcome, result);
}

}  // namespace

CommandResult RunDownload(Session& s, const CommandOptions& options) {
    return RunAsCommand(s, CommandKind::Download, options, Download);
}

}  // namespace tq
