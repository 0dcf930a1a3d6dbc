#pragma once
// The transport of the current mode, chosen by the packet type: ReportPackets go out as
// output reports (EXT-Download), FeaturePackets as feature reports (BootLoader, On Board).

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

}  // namespace tq::flash_detail
