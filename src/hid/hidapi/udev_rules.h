#pragma once
// The udev rules that let the logged-in user open the supported devices without root.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tq::hid {

/// Name of the rules file.  Numbered below 73 so that the uaccess tag is set before the
/// rule that turns it into an access list for the seat's user runs.
inline constexpr std::string_view kUdevRulesFileName = "70-tq26b41-flash.rules";

/// A device the rules let the user open: its ids and the product name the rule's comment
/// shows (a row of the device table).
struct UdevDevice {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string name;
};

/// The rules file for the devices: one rule per row that gives the hidraw node of a device
/// with the row's vendor and product id to the logged-in user.
std::string MakeUdevRules(std::span<const UdevDevice> devices);

/// How to install the rules, as shell commands, one step a line (no trailing line break).
std::string UdevRulesInstallHint();

}  // namespace tq::hid
