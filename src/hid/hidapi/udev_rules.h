#pragma once
// The udev rules that let the logged-in user open the supported devices without root.

#include <span>
#include <string>
#include <string_view>

#include "app/state.h"

namespace tq::hid {

/// Name of the rules file.  Numbered below 73 so that the uaccess tag is set before the
/// rule that turns it into an access list for the seat's user runs.
inline constexpr std::string_view kUdevRulesFileName = "70-tq26b41-flash.rules";

/// The rules file for the device table: one rule per row that gives the hidraw node of a
/// device with the row's vendor and product id to the logged-in user.
std::string MakeUdevRules(std::span<const DeviceEntry> table);

/// How to install the rules, as shell commands, one step a line (no trailing line break).
std::string UdevRulesInstallHint();

}  // namespace tq::hid
