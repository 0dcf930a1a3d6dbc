#pragma once
// The download options about the chip's calibration block (0xFFC4..0xFFCF): the command line
// never asks about a blank block, it refuses one unless --force is given, and
// --restore-calibration programs a backup's block instead of the chip's.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "app/state.h"
#include "cli/device_command.h"

namespace tq::cli {

/// What a run does about the calibration block, settled before any device work.
struct CalibrationChoice {
    AppState::BlankPolicy blank = AppState::BlankPolicy::Refuse;
    std::optional<CpBlock> restored;  ///< the backup's block, with --restore-calibration
    std::string restoredFile;         ///< the backup it came from
    /// --restore-calibration without a backup (or "journal"): the backup the journal names.
    bool fromJournal = false;
};

/// Whether --restore-calibration names no backup of its own (none, or "journal").
bool RestoresFromJournal(const DeviceOptions& options);

/// Adds --force and --restore-calibration [BACKUP] to download.
void AddCalibrationOptions(CLI::App& command, DeviceOptions& options);

/// The choice the options make; reads the backup of --restore-calibration.  nullopt, with a
/// message naming the file in *error, when that backup cannot be used.
std::optional<CalibrationChoice> ChooseCalibration(const DeviceOptions& options,
                                                   std::string* error);

/// Puts the choice into a session's state.
void ApplyCalibrationChoice(const CalibrationChoice& choice, AppState& state);

}  // namespace tq::cli
