#pragma once
// What a run of one board came to as the front ends show it: the run's outcome with the mode
// by its option name, the device as the device list shows it, and the command that programs a
// lost calibration block back.  The engine fills one per board (a lone run's one board, each
// member of a gang).

#include <optional>
#include <string>
#include <vector>

#include "session/device_choice.h"
#include "session/run_outcome.h"

namespace tq {

struct RunSummary : RunOutcome {
    std::string mode;  ///< "ext", "bootloader", "onboard", or "" when none was found
    std::optional<AcceptedDevice> device;
    /// A board left without its calibration block: why ("the calibration block is missing",
    /// "the calibration block was not restored"), the backup that holds the block and the
    /// parts of the command that programs it back (session/calibration_restore.h).
    struct CalibrationRestore {
        std::string reason;
        std::string backup;
        std::vector<std::string> command;
    };
    std::optional<CalibrationRestore> calibrationRestore;
};

}  // namespace tq
