#pragma once
// The transport of the current mode, chosen by the packet type: ReportPackets go out as
// output reports (EXT-Download), FeaturePackets as feature reports (BootLoader, On Board).

#include "app/reporting.h"
#include "app/session.h"
#include "link/packets.h"
#include "link/transport.h"

namespace tq::flash_detail {

inline int Send(Session& s, ReportPacket& p) {
    return SendReportCommand(s, p);
}
inline int Send(Session& s, FeaturePacket& p) {
    return SendFeatureCommand(s, p);
}

/// EXT-Download talks through output and input reports; every other index uses features.
inline bool IsExtMode(const Session& s) {
    return s.panel.modeIndex() == ExtDownload;
}

/// The stop test of the passes: the operator pressed Abort or the application is closing.
inline bool StopRequested(const Session& s) {
    return s.state.AbortRequested || s.pump.terminating();
}

/// The head of every pass: the phase it names in a failure, the progress bar set to the
/// region, the title and a rule.
inline void BeginPass(Session& s, const Region& region, bool showProgress, const char* phase) {
    s.state.Phase = phase;
    if (showProgress) {
        s.panel.setProgressRange(0, region.length);
        s.panel.setProgressPosition(0);
    }
    LogLine(s.panel, region.passTitle, Colour::Blue);
    LogRule(s.panel);
}

/// The closing line of the write, verify and read passes, framed by rules, and the progress
/// bar at its end when the pass succeeded.  The line speaks for the whole pass: a failed
/// request is a failure too, even when no compared bytes differed.
inline void ClosePass(Session& s, const Region& region, bool ok, bool showProgress) {
    LogRule(s.panel);
    if (ok) {
        LogLine(s.panel, region.passTitle + "Pass.", Colour::Green);
    } else {
        LogLine(s.panel, region.passTitle + "Fail!", Colour::Red);
    }
    LogRule(s.panel);
    if (ok && showProgress) s.panel.setProgressPosition(region.length);
}

}  // namespace tq::flash_detail
