// The Read and Flash Test commands.

#include <algorithm>
#include <string>
#include <vector>

#include "app/region.h"
#include "app/reporting.h"
#include "flash/calibration_guard.h"
#include "flash/command_guard.h"
#include "flash/commands.h"
#include "flash/init.h"
#include "flash/passes.h"
#include "image/image.h"
#include "image/image_info.h"

namespace tq {

namespace {

// What a successful read shows: the information texts of the read-back image and its
// checksum.  In EXT-Download a calibration block equal to the one read at init counts as
// erased, so that the read compares with the file that was downloaded.
void ShowReadBack(Session& s) {
    AppState& st = s.state;
    const int mode = s.state.Mode;
    // Must run before the checksum and the information texts, because both are taken from
    // ReadBackImage. The 0xFF bytes stay in the image afterwards; a block that differs from CpInfo
    // is left as it was read.
    if (mode == ExtDownload &&
        std::equal(st.CpInfo.begin(), st.CpInfo.end(), st.ReadBackImage.begin() + kCpInfoAddress)) {
        std::fill_n(st.ReadBackImage.begin() + kCpInfoAddress, st.CpInfo.size(), 0xFF);
    }
    const std::uint32_t checksum = ReadBackChecksum(st.ReadBackImage, mode);
    std::vector<std::string> lines;
    ReadImageInfo(lines, InfoBlockOf(st.ReadBackImage));
    LogLine(s.panel, JoinInfoLines(lines) + "\nChecksum: " + FormatChecksum(checksum),
            Colour::Black);
    LogRule(s.panel);
}

CommandOutcome Read(Session& s, const CommandOptions& options, CommandResult& result) {
    AppState& st = s.state;
    OperatorPanel& panel = s.panel;
    if (OnBoardGuardRefuses(s)) return CommandOutcome::Refused;

    panel.commandStarted(CommandKind::Read);
    panel.clearLog();
    st.BootLoaderLimit = kDefaultBootLoaderLimit;
    if (st.Mode == BootLoader && s.link.ActiveDevice) QueryBootLoaderLimit(s);
    if (st.Mode == BootLoader || st.Mode == OnBoard) st.FlashRegion.length = kBelowBootLoader;

    panel.showElapsed(std::nullopt);
    const std::uint32_t start = s.pump.tickMs();
    std::string& status = result.statusText;
    ShowCommandStatus(panel, status, "Read...", Colour::Blue, true);
    st.AbortRequested = false;

    CommandOutcome outcome = CommandOutcome::Failed;
    const InitResult init = InitDevice(s, options.i2cMode, true);
    Step run = init.step;
    if (init.status != 0 || (st.Mode == ExtDownload && !run.take(CheckMissingCalibration(s)))) {
        ShowCommandStatus(panel, status, "Read Fail!", Colour::Red, false);
    } else {
        Region readRegion = st.FlashRegion;
        readRegion.passTitle = "Read...";
        const bool ok = run.take(ReadPass(s, readRegion).step);
        LogRule(panel);
        if (!ok) {
            ShowCommandStatus(panel, status, "Read Fail!", Colour::Red, false);
        } else {
            ShowCommandStatus(panel, status, "Read Success.", Colour::Green, false);
            ShowReadBack(s);
            // An aborted read is shown like a complete one, its unread bytes as 0xFF.
            outcome = st.AbortRequested ? CommandOutcome::Aborted : CommandOutcome::Succeeded;
        }
    }
    return EndLongCommand(s, CommandKind::Read, start, run, outcome, result);
}

CommandOutcome FlashTest(Session& s, const CommandOptions& options, CommandResult& result) {
    AppState& st = s.state;
    OperatorPanel& panel = s.panel;

    panel.commandStarted(CommandKind::FlashTest);
    panel.clearLog();
    panel.showElapsed(std::nullopt);
    const std::uint32_t start = s.pump.tickMs();
    Region testRegion = st.FlashRegion;
    testRegion.passTitle = "Write...";
    st.FileImage.fill(0xFF);
    for (std::int32_t k = 0; k < testRegion.length; ++k) {
        st.FileImage[static_cast<std::uint16_t>(testRegion.startAddress + k)] =
            static_cast<std::uint8_t>(0x80 + k);
    }
    std::string& status = result.statusText;
    ShowCommandStatus(panel, status, "Write...", Colour::Blue, true);
    st.AbortRequested = false;

    const InitResult init = InitDevice(s, options.i2cMode, false);
    Step run = init.step;
    if (init.status == 0) {
        const bool ext = st.Mode == ExtDownload;
        // The pattern never covers the calibration block: it keeps the chip's own bytes.
        if (ext)
            std::copy(st.CpInfo.begin(), st.CpInfo.end(), st.FileImage.begin() + kCpInfoAddress);
        if (options.verifyOnly) {
            if (ext && !run.take(CheckMissingCalibration(s))) run.fail();
        } else if (!ext || run.take(PrepareCalibrationBlock(s))) {
            bool written = run.take(ErasePass(s, testRegion, options).step);
            if (written) {
                const PassResult write = WritePass(s, testRegion, options);
                result.bytesWritten = write.bytesWritten;
                written = run.take(write.step);
            }
            if (ext) run.take(RestoreCalibrationIfExposed(s, testRegion, options.i2cMode));
            if (!written) run.fail();
        } else {
            run.fail();
        }
    } else {
        run.fail();
    }
    CommandOutcome outcome;
    if (st.AbortRequested) {
        ShowCommandStatus(panel, status, "Flash Test Abort.", Colour::Blue, false);
        outcome = CommandOutcome::Aborted;
    } else {
        if (run.ok) {
            testRegion.passTitle = "Read...";
            const PassResult verify = VerifyPass(s, testRegion, options);
            if (verify.complete)
                result.verifiedRange = {testRegion.startAddress, testRegion.length};
            if (!run.take(verify.step)) run.fail();
            LogRule(panel);
        }
        if (run.ok) {
            ShowCommandStatus(panel, status, "Flash Test Success.", Colour::Green, false);
        } else {
            ShowCommandStatus(panel, status, "Flash Test Fail!", Colour::Red, false);
        }
        // Abort during the verify: the pattern was not compared to the end.
        outcome = st.AbortRequested ? CommandOutcome::Aborted
                  : run.ok          ? CommandOutcome::Succeeded
                                    : CommandOutcome::Failed;
    }
    return EndLongCommand(s, CommandKind::FlashTest, start, run, outcome, result);
}

}  // namespace

CommandResult RunRead(Session& s, const CommandOptions& options) {
    return RunAsCommand(s, CommandKind::Read, options, Read);
}
CommandResult RunFlashTest(Session& s, const CommandOptions& options) {
    return RunAsCommand(s, CommandKind::FlashTest, options, FlashTest);
}

}  // namespace tq
