#pragma once
// The download options about the chip's calibration block (0xFFC4..0xFFCF): --force lets a
// blank block be, and --restore-calibration programs a backup's block instead of the chip's
// (what the run does with them: session/calibration_choice.h).

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "cli/device_command.h"
#include "session/calibration_choice.h"

namespace tq::cli {

/// Adds --force and --restore-calibration [BACKUP] to download.
void AddCalibrationOptions(CLI::App& command, DeviceOptions& options);

}  // namespace tq::cli
