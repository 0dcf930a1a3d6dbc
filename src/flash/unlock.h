#pragma once
// The On Board unlock: a probe and eight 8-byte feature reports that switch a product device
// into download mode.  Bytes 1..7 of the eight rows are the unlock key, a setting.

#include <cstdint>

#include "link/session.h"

namespace tq {

enum class UnlockResult {
    Skipped,     ///< the device refused the probe: it needs no unlock
    Unlocked,    ///< all eight rows were taken
    Refused,     ///< the device refused a row; nothing more was sent
    KeyMissing,  ///< no unlock key configured; nothing was sent
};

/// Runs the unlock on s.link.ActiveDevice with the given report id.  Without a key it logs
/// "Unlock key not configured" in red with where to set it and sends nothing.
UnlockResult UnlockOnBoard(Session& s, std::uint8_t unlockReportId);

}  // namespace tq
