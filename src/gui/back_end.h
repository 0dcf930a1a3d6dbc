#pragma once
// The HID back end the window talks through: real devices through hidapi when it is built
// in, or one simulated device chosen on the command line.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/event_pump.h"
#include "gui/gui_options.h"
#include "hid/hid.h"
#include "sim/simulate_option.h"

namespace tq::gui {

struct BackEnd {
    std::unique_ptr<hid::Controller> controller;
    /// With --simulate: the one simulated device, whose flash goes back to its file at the end.
    std::unique_ptr<sim::SimulatedDevice> simulated;
    /// The key the window unlocks On Board products with: the configured one, or the one
    /// made up for a simulated product when none is configured.
    std::vector<std::uint8_t> unlockKey;

    /// Keeps the simulated flash in its file (nothing to do for real devices).
    bool finish(std::string* error) const;
};

/// The back end for these options: the simulator with one device for --simulate, else real
/// devices when the program was built with hidapi, else the simulator without devices.
/// configuredKey is the operator's On Board unlock key (may be empty).  nullopt, with error
/// set, when the simulated device cannot be made (its flash file cannot be read).
std::optional<BackEnd> MakeBackEnd(const GuiOptions& options, EventPump& pump,
                                   std::vector<std::uint8_t> configuredKey, std::string& error);

}  // namespace tq::gui
