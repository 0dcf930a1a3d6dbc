#pragma once
// The table of supported devices, read from a TOML data file (data/devices.toml).  Row order
// matters: the first row whose ids match a device wins.  The first row is the external
// burner, the second the boot loader, every further row an On Board product.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/mode_words.h"  // ModeWord, which the device list and its users name modes by
#include "link/link_state.h"

namespace tq {

/// Reads the device list.  Each row is a [[device]] table with the fields name, vendor_id,
/// product_id, mode ("ext", "bootloader" or "onboard"), report_id, unlock_report_id and
/// usage_page.  On any fault returns nullopt and puts a text naming the file and the row into
/// *error (when error is not null).  The file is only read.
std::optional<std::vector<DeviceEntry>> LoadDeviceTable(const std::filesystem::path& file,
                                                        std::string* error);

/// The same, from TOML text; source names the text in error messages.
std::optional<std::vector<DeviceEntry>> ParseDeviceTable(std::string_view text,
                                                         const std::string& source,
                                                         std::string* error);

/// Two rows (0-based) that share vendor and product id.
struct DuplicateIds {
    std::size_t first, second;
};

/// The first pair of rows i, j (j != i, both in row order) with equal vendor and product ids.
std::optional<DuplicateIds> FindDuplicateIds(const std::vector<DeviceEntry>& table);

/// "VID & PID are the same!!\n(VID/PID: 1209-0003)\nname of first\nname of second\n".
std::string DuplicateMessage(const std::vector<DeviceEntry>& table, const DuplicateIds& dup);

}  // namespace tq
