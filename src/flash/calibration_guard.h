#pragma once
// The calibration block (0xFFC4..0xFFCF) in EXT-Download mode.  It lies in the last erase
// block, so every erase of the region takes it with it, and only the copy read at init can
// put it back.  The guard: a copy on the host before the first erase, the block exposed from
// the moment its erase is sent until the requests that carry it are confirmed, and a restore
// after any failure in between.

#include <cstdint>
#include <optional>

#include "link/session.h"

namespace tq {

/// Before anything is erased: the calibration block read at init must be known and not blank
/// (unless the operator goes on, or a backup is programmed instead), and a copy of it must be
/// on disk.  Then the block to program (with trimCode as its LDO-1.8 byte 7, when given) goes
/// into CpInfo and into FileImage at 0xFFC4.  False, with red lines, when nothing may be erased.
bool PrepareCalibrationBlock(Session& s, std::optional<std::uint8_t> trimCode = std::nullopt);

/// After the erase and write passes: while the block is still exposed (its erase was sent and
/// its write-back not confirmed), writes it again, reads it back and compares, and says so in
/// the log.  Ends the exposure either way.  True when nothing had to be done or the block was
/// restored and confirmed.
bool RestoreCalibrationIfExposed(Session& s, const Region& region);

/// Whether an EXT-Download erase request at address (one erase block) takes the calibration
/// block with it.
bool EraseHoldsCalibration(const Region& region, std::uint16_t address);

}  // namespace tq
