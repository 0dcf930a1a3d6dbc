#pragma once
// Host-side copies of a chip's calibration block (0xFFC4..0xFFCF), the one thing on the chip
// that no firmware file can give back.  Each copy is a small Intel HEX file holding one data
// record of the 12 bytes at 0xFFC4, written and synced to disk before anything is erased.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "image/image_types.h"

namespace tq {

/// The folder the backups go to: $XDG_STATE_HOME/tq26b41-flash/calibration, or
/// ~/.local/state/tq26b41-flash/calibration.  Empty when neither variable is set.
std::filesystem::path DefaultCalibrationBackupDir();

/// The file name of a backup: date and time (UTC) and the device's serial, for instance
/// "20261216-064512-SIM1.hex".  Characters of the serial other than letters, digits, '.',
/// '-' and '_' become '_'; an empty serial reads "noserial".
std::string CalibrationBackupName(std::time_t when, std::string_view serial);

/// The folder of dir that a backup made at when is filed in: its month (UTC), for instance
/// dir/2026-12 for "20261216-064512-SIM1.hex".
std::filesystem::path CalibrationBackupFolder(const std::filesystem::path& dir, std::time_t when);

/// A serial as it appears in file names: letters, digits, '.', '-' and '_' kept, anything else
/// '_', at most 64 characters, "noserial" when empty.
std::string SafeSerial(std::string_view serial);

/// Writes block into a new file (mode 0600) in the folder of its month in dir (each created
/// when missing, mode 0700; refused when another user owns it or may write it) and syncs the
/// file and the folder.  An existing file is never replaced: a name in use gets "-2", "-3"...
/// before
/// ".hex".  Returns the path written, or nullopt with the reason in *error.
std::optional<std::filesystem::path> WriteCalibrationBackup(const std::filesystem::path& dir,
                                                            std::string_view serial,
                                                            const CpBlock& block,
                                                            std::string* error);

/// Reads the 12 bytes at 0xFFC4..0xFFCF from a backup (any Intel HEX file that holds them).
/// nullopt with the reason in *error when the file cannot be read, a byte of the block is
/// missing, or the block is blank (FF x 12: no calibration in it).
std::optional<CpBlock> ReadCalibrationBackup(const std::filesystem::path& path, std::string* error);

/// True when every byte of the block is 0xFF: a chip whose calibration is missing.
bool IsBlankCalibration(const CpBlock& block);

/// True when block is whole partly erased: each byte equals whole's or reads 0xFF, and at
/// least one does not equal whole's (what an erase followed by an interrupted write leaves).
bool IsPartOfCalibration(const CpBlock& block, const CpBlock& whole);

}  // namespace tq
