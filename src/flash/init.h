#pragma once
// Bringing the selected device into a state in which it takes flash commands, and the
// LDO-1.8 trim entry of the "CP Information" group.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "flash/outcome.h"
#include "link/session.h"

namespace tq {

/// Initialises the device: the On Board unlock (withUnlock, On Board mode, a device whose
/// entry has an unlock report id), the init request, and in EXT-Download the filler
/// calibration and the read of the calibration block into CpInfo.  Returns 0 when the device
/// is ready, the init answer's status when it is not 0, 2 when the device refused an unlock
/// row ("H/W not support!"), or -1 without a usable answer or when the unlock key is not
/// configured (then nothing is sent).  The step goes well with status 0; it also carries a
/// failed read of the calibration block, which does not fail the init (CpInfoValid tells).
/// i2cMode selects the bus of the init request.
struct InitResult {
    int status = -1;
    Step step;
};
InitResult InitDevice(Session& s, bool i2cMode, bool withUnlock);

/// One read of the 12 calibration bytes at 0xFFC4 into block (the transport stores them in
/// ReadBackImage on the way); false when it got no good answer.
bool ReadCpBlock(Session& s, CpBlock& block);

/// The init request alone, in the transport of the current mode (status byte 0xC0, bit 0 set
/// for the I2C bus).  The answer's status, or -1.
int SendInitRequest(Session& s, bool i2cMode);

/// The Connect action: InitDevice without the unlock, its outcome on the status line
/// ("Init Device...Success!" only for status 0, kept in statusText), then a rule.
Step ConnectDevice(Session& s, bool i2cMode, std::string& statusText);

/// The trim code of an LDO-1.8 voltage text: the text read as a number (0 when it is not
/// one), held in single precision; within 1.5 to below 2.5 V the code is x * 500 / 7 in
/// extended precision, truncated.  nullopt outside that range.
std::optional<std::uint8_t> LdoTrimCode(std::string_view text);

}  // namespace tq
