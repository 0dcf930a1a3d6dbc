#pragma once
// The transport of the current mode, chosen by the packet type: ReportPackets go out as
// output reports (EXT-Download), FeaturePackets as feature reports (BootLoader, On Board).

#include "app/reporting.h"
#include "flash/outcome.h"
#include "link/packets.h"
#include "link/session.h"
#include "link/transport.h"

namespace tq::flash_detail {

inline int Send(Session& s, ReportPacket& p) {
    return SendReportCommand(s, p);
}
inline int Send(Session& s, FeaturePacket& p) {
    return SendFeatureCommand(s, p);
}

/// A write request of the plan: command, address, length and FileImage's bytes.
template <class P>
void FillWriteRequest(const AppState& st, P& p, std::uint16_t address, std::uint8_t length) {
    p.setCommand(CmdWrite);
    p.setAddress(address);
    p.setLength(length);
    for (std::size_t k = 0; k < length; ++k) p.data()[k] = st.FileImage[(address + k) & 0xFFFF];
}

/// Whether the device echoed the data of a write request (the echo is in WriteEchoImage).
template <class P>
bool EchoMatches(const AppState& st, const P& p) {
    for (std::size_t k = 0; k < p.length(); ++k)
        if (p.data()[k] != st.WriteEchoImage[(p.address() + k) & 0xFFFF]) return false;
    return true;
}

/// EXT-Download talks through output and input reports; every other index uses features.
inline bool IsExtMode(const Session& s) {
    return s.state.Mode == ExtDownload;
}

/// The stop test of the passes: the operator pressed Abort or the application is closing.
inline bool StopRequested(const Session& s) {
    return s.state.AbortRequested || s.pump.terminating();
}

/// Shows that the running pass of phase has covered done bytes of region.
inline void ShowProgress(Session& s, Phase phase, const Region& region, std::int32_t done,
                         ProgressKind kind = ProgressKind::Step) {
    s.panel.progress({PhaseName(phase), done, region.length, kind});
}

/// The end of a pass on the progress bar: the whole region, or its failure.
inline void EndProgress(Session& s, Phase phase, const Region& region, bool ok) {
    if (ok) {
        ShowProgress(s, phase, region, region.length, ProgressKind::Finish);
    } else {
        ShowProgress(s, phase, region, 0, ProgressKind::Failure);
    }
}

/// The head of every pass: the progress bar set to the region, the title and a rule.
inline void BeginPass(Session& s, const Region& region, Phase phase) {
    ShowProgress(s, phase, region, 0, ProgressKind::Start);
    LogLine(s.panel, region.passTitle, Colour::Blue);
    LogRule(s.panel);
}

/// The outcome of the transaction just sent: ok for status 0, else its failure in phase.
inline Step Sent(const Session& s, int status, Phase phase) {
    return {status == 0, TransferFailureIn(s.link, phase)};
}

/// The closing line of the write, verify and read passes, framed by rules, and the progress
/// bar at its end when the pass succeeded.  The line speaks for the whole pass: a failed
/// request is a failure too, even when no compared bytes differed.
inline void ClosePass(Session& s, Phase phase, const Region& region, bool ok) {
    LogRule(s.panel);
    if (ok) {
        LogLine(s.panel, region.passTitle + "Pass.", Colour::Green);
    } else {
        LogLine(s.panel, region.passTitle + "Fail!", Colour::Red);
    }
    LogRule(s.panel);
    EndProgress(s, phase, region, ok);
}

}  // namespace tq::flash_detail
