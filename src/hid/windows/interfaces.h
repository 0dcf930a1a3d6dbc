#pragma once
// The system side of the enumeration: the HID interfaces present (SetupAPI) and what each
// tells when opened for queries only (hid.dll).

#include <cstdint>
#include <string>
#include <vector>

#include "hid/windows/interface_info.h"

namespace tq::hid::windows {

struct ListedInterface {
    std::wstring path;  ///< the device path, as CreateFileW takes it
    InterfaceRecord record;
};

/// The paths of the HID interfaces present, in the system's order (none is opened).
std::vector<std::wstring> HidInterfacePaths();

/// Every HID interface present, in the system's order.  An interface that cannot be opened or
/// queried is listed too, its record saying why.
std::vector<ListedInterface> ListHidInterfaces();

/// The system's message for an error code (GetLastError()), without its final full stop.
std::string SystemReason(std::uint32_t systemError);

}  // namespace tq::hid::windows
