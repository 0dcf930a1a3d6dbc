#pragma once
// How a simulated device is set up, and the faults a test can switch on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/flash_model.h"

namespace tq::sim {

/// The three device models.
enum class SimModel : std::uint8_t {
    Burner,      ///< external burner: 64-byte output/input reports, id 5, usage page 0x000C
    BootLoader,  ///< resident boot loader: 135-byte feature reports, id 5, usage page 0xFE08
    OnBoard,     ///< finished product: like the boot loader, usage page 0xFF19, unlock report 6
};

struct SimDeviceConfig {
    SimModel model = SimModel::Burner;
    /// Factory calibration block at 0xFFC4..0xFFCF of a fresh chip.
    CalibrationBlock cpBlock = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                0x77, 0x80, 0x99, 0xAA, 0xBB, 0xCC};
    /// The bus the chip answers the init request on: true I2C (parameter bit 0 set), false the
    /// other one.  An init for the other bus is answered with status 2.
    bool i2cBus = false;
    /// Feature models: the last address below the boot loader, answered in feature report 7.
    /// Writes and erases at or above this address + 1 are answered with status 4.
    std::uint16_t bootLoaderFree = 0xF3FF;
    /// OnBoard: the 56 bytes (8 rows of 7) the unlock sequence must carry.  Required for that
    /// model (add() refuses an OnBoard device without exactly 56 bytes); there is no default.
    std::vector<std::uint8_t> unlockKey;
    /// OnBoard: after a restart the product leaves the bus, and comes back this much later.
    std::uint32_t reenumerateMs = 100;
    /// Seeds the random choice of faults armed with a chance (Fault::chancePercent).
    std::uint32_t seed = 1;

    // Identity, by default the model's own; tests of discovery change them.
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::optional<std::uint16_t> versionNumber;
    /// The serial number string; by default "SIM" and the device's id.  Several simulators of
    /// one program (one per gang member) give their devices distinct serials this way.
    std::optional<std::string> serial;
    /// A report descriptor to use instead of the model's own (for tests of discovery).
    std::vector<std::uint8_t> descriptor;
};

/// What goes wrong.
enum class FaultKind : std::uint8_t {
    AnswerLost,      ///< the request is carried out, but no answer comes
    BadChecksum,     ///< the answer's checksum byte is off by one
    WrongAddress,    ///< the answer carries address + 1 (checksum consistent)
    WrongLength,     ///< the answer carries length + 1 (checksum consistent)
    WrongCommand,    ///< the answer carries another command: value, or the command ^ 1 if 0
    WrongStatus,     ///< the answer carries status value (for instance 3, "Verify Error!")
    WrongDataByte,   ///< data byte number value (mod the length) of the answer is flipped (^1)
    FeatureRefused,  ///< the next value SetFeature calls of the request are refused
    StaleAnswer,     ///< the polled feature report keeps the old answer for value more polls
                     ///< after the new one is ready (-1: forever)
    Unplug,          ///< the device leaves the bus on receiving the request (no answer);
                     ///< with value above 0 it is plugged in again value ms later
    Slow,            ///< the answer comes value ms later than usual
    UnplugAfter,     ///< like Unplug, but the request is carried out before the device leaves
    Crash,           ///< the request is carried out (and written through to the flash file),
                     ///< then the whole program ends at once with kCrashExitStatus, as kill -9
                     ///< would end it: no handler, no restore, no atexit
};

/// The exit status of a program that a Crash fault ended: that of a process killed by SIGKILL
/// as a shell reports it (128 + 9).
inline constexpr int kCrashExitStatus = 137;

/// One armed fault.  It hits the atRequest-th request (counted from arming, 1 = the next)
/// that matches command (0 = any), and the times-1 matching requests after it (times 0:
/// every one from then on).  With chancePercent above 0 it instead hits each matching request
/// from the atRequest-th on with that chance, drawn from the device's seeded generator.
/// Fillers, unlock reports and report 7 are not requests.
struct Fault {
    FaultKind kind = FaultKind::AnswerLost;
    std::uint8_t command = 0;
    std::uint32_t atRequest = 1;
    std::uint32_t times = 1;
    std::int32_t value = 0;
    std::uint8_t chancePercent = 0;
};

}  // namespace tq::sim
