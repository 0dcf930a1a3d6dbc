#pragma once

#include "app/reporting.h"
#include "app/session.h"

namespace tq::flash_detail {

/// In EXT-Download an erase takes the calibration block with it, and only the block read at
/// init can put it back.  False, with a red line, when that read failed: then nothing may be
/// erased.
inline bool CalibrationKnown(Session& s) {
    if (s.state.CpInfoValid) return true;
    LogLine(s.panel,
            "CP Information not read: nothing erased, to keep the calibration block (FFC4 ~ FFCF).",
            Colour::Red);
    return false;
}

}  // namespace tq::flash_detail
