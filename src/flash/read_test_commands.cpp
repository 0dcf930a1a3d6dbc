// The Read and Flash Test commands.

#include <algorithm>
#include <string>
#include <vector>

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

constexpr std::int32_t kBelowBootLoader = 0x7400;

// What a successful read shows: the information texts of the read-back image and its
// checksum.  In EXT-Download a calibration block equal to the one read at init counts as
// erased, so that the read compares with the file that was downloaded.
void ShowReadBack(Session& s) {
    AppState& st = s.state;
    const int mode = s.state.Mode;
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

CommandOutcome Read(Session& s) {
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
    ShowCommandStatus(s, "Read...", Colour::Blue, true);
    st.AbortRequested = false;

    CommandOutcome result = CommandOutcome::Failed;
    if (InitDevice(s, true) != 0 || (st.Mode == ExtDownload && CalibrationMissingStops(s))) {
        ShowCommandStatus(s, "Read Fail!", Colour::Red, false);
    } else {
        Region readRegion = st.FlashRegion;
        readRegion.passTitle = "Read...";
        const bool ok = ReadPass(s, readRegion, true);
        LogRule(panel);
        if (!ok) {
            ShowCommandStatus(s, "Read Fail!", Colour::Red, false);
        } else {
            ShowCommandStatus(s, "Read Success.", Colour::Green, false);
            ShowReadBack(s);
            // An aborted read is shown like a complete one, its unread bytes as 0xFF.
            result = st.AbortRequested ? CommandOutcome::Aborted : CommandOutcome::Succeeded;
        }
    }
    if (result != CommandOutcome::Succeeded) LogFirstFailure(s);
    st.Tally.timedMs = s.pump.tickMs() - start;
    panel.showElapsed(st.Tally.timedMs);
    panel.commandEnded(CommandKind::Read, st.Mode);
    return result;
}

CommandOutcome FlashTest(Session& s) {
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
    ShowCommandStatus(s, "Write...", Colour::Blue, true);
    st.AbortRequested = false;

    bool outcome = false;
    if (InitDevice(s, false) == 0) {
        const bool ext = st.Mode == ExtDownload;
        // The pattern never covers the calibration block: it keeps the chip's own bytes.
        if (ext)
            std::copy(st.CpInfo.begin(), st.CpInfo.end(), st.FileImage.begin() + kCpInfoAddress);
        if (st.Options.verifyOnly) {
            outcome = !(ext && CalibrationMissingStops(s));
        } else if (!ext || PrepareCalibrationBlock(s)) {
            outcome = ErasePass(s, testRegion, true) && WritePass(s, testRegion, true);
            if (ext) RestoreCalibrationIfExposed(s, testRegion);
        }
    }
    CommandOutcome result;
    if (st.AbortRequested) {
        ShowCommandStatus(s, "Flash Test Abort.", Colour::Blue, false);
        result = CommandOutcome::Aborted;
    } else {
        if (outcome) {
            testRegion.passTitle = "Read...";
            outcome = VerifyPass(s, testRegion, true);
            LogRule(panel);
        }
        if (outcome) {
            ShowCommandStatus(s, "Flash Test Success.", Colour::Green, false);
        } else {
            ShowCommandStatus(s, "Flash Test Fail!", Colour::Red, false);
        }
        // Abort during the verify: the pattern was not compared to the end.
        result = st.AbortRequested ? CommandOutcome::Aborted
                 : outcome         ? CommandOutcome::Succeeded
                                   : CommandOutcome::Failed;
    }
    if (result != CommandOutcome::Succeeded) LogFirstFailure(s);
    st.Tally.timedMs = s.pump.tickMs() - start;
    panel.showElapsed(st.Tally.timedMs);
    panel.commandEnded(CommandKind::FlashTest, st.Mode);
    return result;
}

}  // namespace

CommandResult RunRead(Session& s, const CommandOptions& options) {
    return RunAsCommand(s, options, Read);
}
CommandResult RunFlashTest(Session& s, const CommandOptions& options) {
    return RunAsCommand(s, options, FlashTest);
}

}  // namespace tq
