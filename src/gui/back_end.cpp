#include "gui/back_end.h"

namespace tq::gui {

// STUB until the simulator and the hidapi back end land: no devices at all.
std::unique_ptr<hid::Controller> MakeBackEnd(const GuiOptions&, EventPump&, std::string&) {
    return nullptr;
}

}  // namespace tq::gui
