#include "cli/calibration_options.h"

#include "cli/command.h"
#include "image/calibration_backup.h"
#include "platform/arguments.h"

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

std::optional<CalibrationChoice> ChooseCalibration(const DeviceOptions& options,
                                                   std::string* error) {
    CalibrationChoice choice;
    // Nobody may be asked on a production line: a blank block is refused unless allowed.
    choice.blank = options.force ? AppState::BlankPolicy::Allow : AppState::BlankPolicy::Refuse;
    if (RestoresFromJournal(options)) {
        choice.fromJournal = true;
    } else if (options.restoreCalibration) {
        std::string why;
        choice.restored = ReadCalibrationBackup(PathOfUtf8(*options.restoreCalibration), &why);
        if (!choice.restored) {
            const std::string& file = *options.restoreCalibration;
            // The message names the file, once.
            if (why.rfind(file, 0) != 0) why = file + ": " + why;
            if (error != nullptr) *error = "Cannot restore the calibration block: " + why;
            return std::nullopt;
        }
        choice.restoredFile = *options.restoreCalibration;
    }
    return choice;
}

bool RestoresFromJournal(const DeviceOptions& options) {
    return options.restoreCalibration &&
           (options.restoreCalibration->empty() || *options.restoreCalibration == "journal");
}

void ApplyCalibrationChoice(const CalibrationChoice& choice, AppState& state) {
    state.BlankCalibration = choice.blank;
    state.RestoreFromJournal = choice.fromJournal;
    state.RestoredCalibration = choice.restored;
    state.RestoredCalibrationFile = choice.restoredFile;
}

}  // namespace tq::cli
