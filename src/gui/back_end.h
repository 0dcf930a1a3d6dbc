#pragma once
// The HID back end the window talks through: real devices through hidapi when it is built
// in, or one simulated device chosen on the command line.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/event_pump.h"
#include "gui/gui_options.h"
#include "hid/hid.h"

namespace tq::gui {

struct BackEnd {
    std::unique_ptr<hid::Controller> controller;
    /// The key the window unlocks On Board products with (a simulated product's own key).
    std::vector<std::uint8_t> unlockKey;
    /// Keeps a simulated device's flash in its file at the end; empty when there is none.
    std::function<bool(std::string* error)> save;
};

/// The back end for these options: the simulator with one device for --simulate, else real
/// devices when the program was built with hidapi, else the simulator without devices.
/// nullopt, with error set, when the simulated device cannot be made.
std::optional<BackEnd> MakeBackEnd(const GuiOptions& options, EventPump& pump, std::string& error);

}  // namespace tq::gui
