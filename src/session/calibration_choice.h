#pragma once
// What a run does about the chip's calibration block (0xFFC4..0xFFCF), settled before any
// device work: nobody is asked about a blank block on a production line, so one is refused
// unless the run allows it (--force), and a run may program a backup's block instead of the
// chip's (--restore-calibration).

#include <optional>
#include <string>

#include "app/state.h"
#include "session/run_options.h"

namespace tq {

/// What a run does about the calibration block, settled before any device work.
struct CalibrationChoice {
    AppState::BlankPolicy blank = AppState::BlankPolicy::Refuse;
    std::optional<CpBlock> restored;  ///< the backup's block, with --restore-calibration
    std::string restoredFile;         ///< the backup it came from
    /// --restore-calibration without a backup (or "journal"): the backup the journal names.
    bool fromJournal = false;
};

/// Whether --restore-calibration names no backup of its own (none, or "journal").
bool RestoresFromJournal(const RunOptions& options);

/// The choice the options make; reads the backup of --restore-calibration.  nullopt, with a
/// message naming the file in *error, when that backup cannot be used.
std::optional<CalibrationChoice> ChooseCalibration(const RunOptions& options, std::string* error);

/// Puts the choice into a session's state.
void ApplyCalibrationChoice(const CalibrationChoice& choice, AppState& state);

}  // namespace tq
