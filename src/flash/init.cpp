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
bool ReadCpBlockTwice(Session& s, CpBlock& block) {
    for (int pair = 0; pair < kCpReadPairs; ++pair) {
        CpBlock second;
        if (!ReadCpBlock(s, block) || !ReadCpBlock(s, second)) return false;
        if (block == second) return true;
        LogLine(s.panel, "CP Information: the two reads differ.", Colour::Red);
    }
    NoteFailure(s.state, kCpInfoAddress, "the two reads differ");
    return false;
}

// Reads the 12 calibration bytes at 0xFFC4 into CpInfo and shows them; ReadBackImage keeps
// what it held there.
void ReadCpInformation(Session& s) {
    AppState& st = s.state;
    OperatorPanel& panel = s.panel;
    st.CpInfo.fill(0xFF);
    st.CpInfoValid = false;
    LogLine(panel, "Read CP Information", Colour::Blue);
    LogRule(panel);
    CpBlock saved;
    std::copy_n(st.ReadBackImage.begin() + kCpInfoAddress, saved.size(), saved.begin());

    CpBlock block;
    const bool read = ReadCpBlockTwice(s, block);
    LogRule(panel);
    if (!read) {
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

int SendInitRequest(Session& s) {
    const std::uint8_t parameter = kInitParameter | (s.state.Options.i2cMode ? 1 : 0);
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

int InitDevice(Session& s, bool withUnlock) {
    AppState& st = s.state;
    const bool ext = flash_detail::IsExtMode(s);
    const DeviceEntry* entry = s.link.activeEntry();
    st.Phase = "Init";
    if (withUnlock && st.Mode == OnBoard && s.link.ActiveDevice && entry != nullptr &&
        entry->unlockReportId != 0) {
        switch (UnlockOnBoard(s, entry->unlockReportId)) {
            case UnlockResult::Skipped:
            case UnlockResult::Unlocked:
                break;
            case UnlockResult::Refused:
                NoteFailure(st, -1, "H/W not support!");
                s.panel.showMessage("H/W not support!", "", MessageIcon::Warning);
                return StatusInitFail;
            case UnlockResult::KeyMissing:
                NoteFailure(st, -1, "no unlock key");
                return -1;
        }
    }

    s.link.FillerCount = 0;
    s.link.InitInProgress = true;
    const int result = SendInitRequest(s);
    if (ext && result == 0) {
        ReportPacket p;
        CalibrateFillers(s, p);
    }
    s.link.InitInProgress = false;
    if (!ext || result != 0) return result;

    // A failed calibration read does not make the initialisation fail; CpInfoValid tells.
    st.Phase = "CP read";
    ReadCpInformation(s);
    if (st.CpInfoValid) CheckCalibrationJournal(s);
    return result;
}

int ConnectDevice(Session& s) {
    ShowCommandStatus(s, "Init Device...", Colour::Blue, true);
    int r = InitDevice(s, false);
    if (r == 0 && s.state.Mode == ExtDownload && CalibrationMissingStops(s)) r = -1;
    if (r == 0) {
        ShowCommandStatus(s, "Init Device...Success!", Colour::Green, true);
    } else {
        ShowCommandStatus(s, "Init Device...Fail!", Colour::Red, true);
    }
    LogRule(s.panel);
    return r;
}

}  // namespace tq
