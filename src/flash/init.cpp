#include "flash/init.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "app/reporting.h"
#include "flash/calibration_guard.h"
#include "flash/send.h"
#include "flash/unlock.h"
#include "link/transport.h"

namespace tq {

namespace {

constexpr std::uint8_t kInitParameter = 0xC0;  // bit 0 selects I2C
constexpr int kCalibrationReads = 10;
constexpr int kMaxFillers = 3;
constexpr int kCpReadPairs = 2;  // a pair that differs is read once more

// Tries 0 to 3 filler reports after each request and keeps the count whose ten one-byte
// reads complete fastest; a run with a failed read is not timed, a tie keeps the smaller.
void CalibrateFillers(Session& s, ReportPacket& packet) {
    packet.setCommand(CmdRead);
    packet.setStatus(0);
    packet.setAddress(static_cast<std::uint16_t>(s.state.FlashRegion.startAddress));
    packet.setLength(1);
    int best = 0;
    std::uint32_t fastest = std::numeric_limits<std::uint32_t>::max();
    for (int fillers = 0; fillers <= kMaxFillers; ++fillers) {
        s.link.FillerCount = fillers;
        const std::uint32_t t0 = s.pump.tickMs();
        bool all = true;
        for (int i = 0; i < kCalibrationReads && all; ++i) all = SendReportCommand(s, packet) == 0;
        if (!all) continue;
        const std::uint32_t elapsed = s.pump.tickMs() - t0;
        if (elapsed < fastest) {
            fastest = elapsed;
            best = fillers;
        }
    }
    s.link.FillerCount = best;
}

// The block is read twice and taken only when both reads agree: a bit error in an answer whose
// checksum still adds up could otherwise be programmed back as the chip's calibration.
Step ReadCpBlockTwice(Session& s, CpBlock& block) {
    for (int pair = 0; pair < kCpReadPairs; ++pair) {
        CpBlock second;
        if (!ReadCpBlock(s, block) || !ReadCpBlock(s, second))
            return {false, TransferFailureIn(s.link, Phase::CpRead)};
        if (block == second) return {};
        LogLine(s.panel, "CP Information: the two reads differ.", Colour::Red);
    }
    return Step::Failed(Phase::CpRead, kCpInfoAddress, "the two reads differ");
}

// Reads the 12 calibration bytes at 0xFFC4 into CpInfo and shows them; ReadBackImage keeps
// what it held there.
Step ReadCpInformation(Session& s) {
    AppState& st = s.state;
    OperatorPanel& panel = s.panel;
    st.CpInfo.fill(0xFF);
    st.CpInfoValid = false;
    LogLine(panel, "Read CP Information", Colour::Blue);
    LogRule(panel);
    CpBlock saved;
    std::copy_n(st.ReadBackImage.begin() + kCpInfoAddress, saved.size(), saved.begin());

    CpBlock block;
    const Step read = ReadCpBlockTwice(s, block);
    LogRule(panel);
    if (!read.ok) {
        LogLine(panel, "Fail!", Colour::Red);
    } else {
        st.CpInfo = block;
        st.CpInfoValid = true;
        LogLine(panel, "Pass.", Colour::Green);
        LogLine(panel, HexBytes(st.CpInfo), Colour::Blue);
        panel.showCalibration(st.CpInfo);
    }
    LogRule(panel);
    std::copy(saved.begin(), saved.end(), st.ReadBackImage.begin() + kCpInfoAddress);
    return read;
}

}  // namespace

bool ReadCpBlock(Session& s, CpBlock& block) {
    AppState& st = s.state;
    ReportPacket p;
    p.setCommand(CmdRead);
    p.setAddress(kCpInfoAddress);
    p.setLength(static_cast<std::uint8_t>(block.size()));
    if (SendReportCommand(s, p) != 0) return false;
    std::copy_n(st.ReadBackImage.begin() + kCpInfoAddress, block.size(), block.begin());
    return true;
}

int SendInitRequest(Session& s, bool i2cMode) {
    const std::uint8_t parameter = kInitParameter | (i2cMode ? 1 : 0);
    if (flash_detail::IsExtMode(s)) {
        ReportPacket p;
        p.setCommand(CmdInit);
        p.setStatus(parameter);
        return SendReportCommand(s, p);
    }
    FeaturePacket p;
    p.setCommand(CmdInit);
    p.setStatus(parameter);
    return SendFeatureCommand(s, p);
}

InitResult InitDevice(Session& s, bool i2cMode, bool withUnlock) {
    AppState& st = s.state;
    const bool ext = flash_detail::IsExtMode(s);
    const DeviceEntry* entry = s.link.activeEntry();
    if (withUnlock && st.Mode == OnBoard && s.link.ActiveDevice && entry != nullptr &&
        entry->unlockReportId != 0) {
        switch (UnlockOnBoard(s, entry->unlockReportId)) {
            case UnlockResult::Skipped:
            case UnlockResult::Unlocked:
                break;
            case UnlockResult::Refused:
                s.panel.showMessage("H/W not support!", "", MessageIcon::Warning);
                return {StatusInitFail, Step::Failed(Phase::Init, -1, "H/W not support!")};
            case UnlockResult::KeyMissing:
                return {-1, Step::Failed(Phase::Init, -1, "no unlock key")};
        }
    }

    s.link.FillerCount = 0;
    s.link.InitInProgress = true;
    const int result = SendInitRequest(s, i2cMode);
    InitResult init{result, flash_detail::Sent(s, result, Phase::Init)};
    if (ext && result == 0) {
        ReportPacket p;
        CalibrateFillers(s, p);
    }
    s.link.InitInProgress = false;
    if (!ext || result != 0) return init;

    // A failed calibration read does not make the initialisation fail; CpInfoValid tells.
    init.step.take(ReadCpInformation(s));
    if (st.CpInfoValid) CheckCalibrationJournal(s);
    return init;
}

Step ConnectDevice(Session& s, bool i2cMode, std::string& statusText) {
    ShowCommandStatus(s.panel, statusText, "Init Device...", Colour::Blue, true);
    Step step = InitDevice(s, i2cMode, false).step;
    if (step.ok && s.state.Mode == ExtDownload && !step.take(CheckMissingCalibration(s)))
        step.fail();
    if (step.ok) {
        ShowCommandStatus(s.panel, statusText, "Init Device...Success!", Colour::Green, true);
    } else {
        ShowCommandStatus(s.panel, statusText, "Init Device...Fail!", Colour::Red, true);
    }
    LogRule(s.panel);
    return step;
}

}  // namespace tq
