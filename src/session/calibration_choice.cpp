/*
 * Turns the run's options into one calibration choice, reading a named backup up front so that an
 * unusable file stops the run early, and later copies that choice into the session's state.
 */
#include "session/calibration_choice.h"

#include "image/calibration_backup.h"
#include "platform/arguments.h"

namespace tq {

std::optional<CalibrationChoice> ChooseCalibration(const RunOptions& options, std::string* error) {
    CalibrationChoice choice;
    // Nobody may be asked on a production line: a blank block is refused unless allowed.
    choice.blank = options.force ? AppState::BlankPolicy::Allow : AppState::BlankPolicy::Refuse;
    // Tested first, so that an empty name or "journal" is not opened as a file.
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

// The match is exact: "./journal" still names a file.
bool RestoresFromJournal(const RunOptions& options) {
    return options.restoreCalibration &&
           (options.restoreCalibration->empty() || *options.restoreCalibration == "journal");
}

// Sets all four fields, so nothing of an earlier choice remains in a reused state.
void ApplyCalibrationChoice(const CalibrationChoice& choice, AppState& state) {
    state.BlankCalibration = choice.blank;
    state.RestoreFromJournal = choice.fromJournal;
    state.RestoredCalibration = choice.restored;
    state.RestoredCalibrationFile = choice.restoredFile;
}

}  // namespace tq
