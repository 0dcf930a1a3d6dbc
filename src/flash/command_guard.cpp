/*
 * One function vetoes a command by device count, the other refreshes a session limit from the
 * device.
 */
#include "flash/command_guard.h"

#include <array>

#include "app/reporting.h"

namespace tq {

bool OnBoardGuardRefuses(Session& s) {
    // A count of zero is refused too.
    if (s.state.Mode != OnBoard || s.link.OnBoardCount == 1) return false;
    Alarm(s.panel);
    s.panel.showMessage("Find multiple devices!", "Warning!", MessageIcon::Warning);
    return true;
}

void QueryBootLoaderLimit(Session& s) {
    hid::OpenDevice* device = s.link.ActiveDevice.get();
    if (device == nullptr) return;
    std::array<std::uint8_t, 5> report{};
    report[0] = 7;
    if (device->getFeature(report)) {
        // Low byte first, plus one: FF EF gives 0xF000, while FF FF wraps to 0.
        s.state.BootLoaderLimit = static_cast<std::uint16_t>(report[2] * 256 + report[1] + 1);
    }
}

}  // namespace tq
