#pragma once
// The HID back end a command-line run talks to: real devices through hidapi by default, or
// one simulated device with --simulate MODE[:FLASHFILE].

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/event_pump.h"
#include "hid/hid.h"
#include "sim/simulate_option.h"

namespace tq::cli {

struct Backend {
    std::unique_ptr<hid::Controller> controller;
    /// With --simulate: the simulator (owned by controller) and its one device.
    sim::SimController* simulator = nullptr;
    std::unique_ptr<sim::SimulatedDevice> simulated;
    /// With --count N: the other N-1 simulated devices.
    std::vector<std::unique_ptr<sim::SimulatedDevice>> moreSimulated;
    /// The unlock key made up for a simulated product when none was configured: the session
    /// must use it too.  Empty otherwise.
    std::vector<std::uint8_t> generatedKey;

    /// Saves the simulated flash to its file (nothing to do for real devices).
    bool finish(std::string* error);
};

/// What a simulated device needs from the run's settings.
struct SimulationSettings {
    std::vector<std::uint8_t> unlockKey;  ///< the configured key; empty: one is made up
    bool i2cBus = true;                   ///< the bus the tool selects ("I2C Mode")
    int count = 1;                        ///< --count: how many simulated devices
    std::string serial;                   ///< the one device's serial; empty: the simulator's
    std::vector<sim::Fault> faults;       ///< armed on every simulated device (--fault)
};

/// The hidapi back end, or with simulate the simulator with settings.count devices of that
/// option (serials SIM1, SIM2, ...; a flash file only with one device), each with
/// settings.faults armed as soon as it is plugged in.  A
/// controller of nullptr, with the reason in *error, when the option is malformed, its flash
/// file cannot be read, or the tool was built without hidapi and no simulation was asked for.
Backend MakeBackend(EventPump& pump, const std::optional<std::string>& simulate, std::string* error,
                    const SimulationSettings& settings = {});

}  // namespace tq::cli
