#include "cli/calibration_options.h"

#include "cli/command.h"

namespace tq::cli {

void AddCalibrationOptions(CLI::App& command, DeviceOptions& options) {
    command.add_flag(
        "--force", options.force,
        "With --yes, answer Yes also to a summary with warnings; download also when the chip's "
        "calibration block reads blank (FF x 12) or incomplete");
    MarkFileValue(
        command.add_option("--restore-calibration", options.restoreCalibration,
                           "Program the calibration block of this backup (allowed when the chip's "
                           "block reads blank or incomplete, or with --force); without BACKUP (or "
                           "with \"journal\"), of the backup the calibration journal names for the "
                           "chip whose block an interrupted run left erased"))
        ->type_name("[BACKUP]")
        ->expected(0, 1);
}

}  // namespace tq::cli
