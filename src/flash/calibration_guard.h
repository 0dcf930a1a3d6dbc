#pragma once
// The calibration block (0xFFC4..0xFFCF) in EXT-Download mode.  It lies in the last erase
// block, so every erase of the region takes it with it, and only the copy read at init can
// put it back.  The guard: a copy on the host before the first erase, the block exposed from
// the moment its erase is sent until the requests that carry it are confirmed, and a restore
// after any failure in between.

#include <cstdint>
#include <optional>

#include "app/command_options.h"
#include "flash/outcome.h"
#include "link/session.h"

namespace tq {

/// Before anything is erased: the calibration block read at init must be known and not blank
/// (unless the operator goes on, or a backup is programmed instead), and a copy of it must be
/// on disk.  Then the block to program (with trimCode as its LDO-1.8 byte 7, when given) goes
/// into CpInfo and into FileImage at 0xFFC4.  Failed, with red lines, when nothing may be
/// erased.
Step PrepareCalibrationBlock(Session& s, std::optional<std::uint8_t> trimCode = std::nullopt);

/// After the erase and write passes: while the block is still exposed (its erase was sent and
/// its write-back not confirmed), writes it again, reads it back and compares, and says so in
/// the log.  Ends the exposure either way.  Goes well when nothing had to be done or the block
/// was restored and confirmed.  A device that left the bus is initialised again with the
/// command's bus choice (i2cMode).
Step RestoreCalibrationIfExposed(Session& s, const Region& region, bool i2cMode);

/// At every EXT-Download init, once the block is read: the journal entries of this burner are
/// compared with it.  An entry whose block the chip holds is cleared; a blank block or one that
/// is part of an entry's makes MissingCalibration that entry (a red line names its backup); an
/// entry of another whole block is kept (a blue line says another chip is on the burner).
void CheckCalibrationJournal(Session& s);

/// For the commands that erase nothing (Connect, Read, Verify Only): fails when they must stop
/// because the journal knows this chip's block to be missing.  The window asks to restore the
/// block from the entry's backup (then it is written alone and confirmed, and the command goes
/// on); the command line says how to restore it.
Step CheckMissingCalibration(Session& s);

/// Every request that carries the block was answered and echoed: the journal entry goes and
/// the exposure ends.
void CalibrationBlockConfirmed(Session& s);

/// Whether an EXT-Download erase request at address (one erase block) takes the calibration
/// block with it.
bool EraseHoldsCalibration(const Region& region, std::uint16_t address);

}  // namespace tq
