#pragma once
// The one place that makes the HID back end a program talks through: real devices through
// hidapi, or simulated devices (--simulate MODE[:FLASHFILE]) with their faults.  The command
// line, each member of a gang and the window all get theirs here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/event_pump.h"
#include "hid/hid.h"
#include "sim/simulate_option.h"

namespace tq {

/// What simulated devices need from the run's settings.
struct SimulationSettings {
    std::vector<std::uint8_t> unlockKey;  ///< the configured key; empty: one is made up
    bool i2cBus = true;                   ///< the bus the tool selects ("I2C Mode")
    int count = 1;                        ///< how many simulated devices
    std::string serial;                   ///< the one device's serial; empty: the simulator's
    int firstNumber = 1;                  ///< the first device's number (its node sim:N:0)
    std::vector<sim::Fault> faults;       ///< armed on every simulated device
};

struct BackEnd {
    std::unique_ptr<hid::Controller> controller;
    /// With a simulation: the simulator (owned by controller) and its first device.
    sim::SimController* simulator = nullptr;
    std::unique_ptr<sim::SimulatedDevice> simulated;
    /// The other count-1 simulated devices.
    std::vector<std::unique_ptr<sim::SimulatedDevice>> moreSimulated;
    /// The unlock key made up for a simulated product when none was configured: the session
    /// must use it too.  Empty otherwise.
    std::vector<std::uint8_t> generatedKey;

    /// The key the session unlocks On Board products with: the made-up one, else configured.
    [[nodiscard]] std::vector<std::uint8_t> sessionKey(
        const std::vector<std::uint8_t>& configured) const {
        return generatedKey.empty() ? configured : generatedKey;
    }
    /// Saves the simulated flash to its file (nothing to do for real devices).
    bool finish(std::string* error);
};

/// What to do when the program was built without hidapi and no simulation was asked for.
enum class WithoutHidapi {
    Refuse,          ///< no back end, with the reason (the command line)
    EmptySimulator,  ///< a simulator with no device, so the program still starts (the window)
};

/// The hidapi back end, or with simulate the simulator with settings.count devices of that
/// kind (serials SIM1, SIM2, ... unless settings.serial names the one; a flash file only with
/// one device), each with settings.faults armed as soon as it is plugged in.  A controller of
/// nullptr, with the reason in *error, when a simulated device cannot be made (its flash file
/// cannot be read, a flash file with several devices) or hidapi is missing and refused.
BackEnd MakeBackEnd(EventPump& pump, const std::optional<sim::SimulateOption>& simulate,
                    const SimulationSettings& settings, std::string* error,
                    WithoutHidapi withoutHidapi = WithoutHidapi::Refuse);

}  // namespace tq
