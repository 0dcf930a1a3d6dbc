#pragma once
// The HID back end the window talks through: real devices through hidapi when it is built
// in, or one simulated device chosen on the command line.

#include <memory>
#include <string>

#include "app/event_pump.h"
#include "gui/gui_options.h"
#include "hid/hid.h"

namespace tq::gui {

/// The controller for these options; null with error set when it cannot be made (a flash
/// file that cannot be read), null without error when there is no back end at all.
std::unique_ptr<hid::Controller> MakeBackEnd(const GuiOptions& options, EventPump& pump,
                                             std::string& error);

}  // namespace tq::gui
