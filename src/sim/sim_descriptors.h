#pragma once
// The HID report descriptors of the three simulated device models.  The simulator reads the
// devices' capabilities from them with the same parser the hidapi back end uses.

#include <cstdint>
#include <vector>

#include "sim/sim_config.h"

namespace tq::sim {

/// The report descriptor of a model:
///  - Burner: report 5 as a 63-byte Input and a 63-byte Output, both on usage page 0x000C;
///  - BootLoader: feature report 5 of 134 bytes and feature report 7 of 4 bytes (the boot
///    loader limit) on usage page 0xFE08;
///  - OnBoard: as the boot loader on usage page 0xFF19, plus feature report 6 of 7 bytes (the
///    unlock report).
std::vector<std::uint8_t> ModelDescriptor(SimModel model);

/// The vendor id (pid.codes test id 0x1209), product id (1, 2, 3) and version (0x0100).
std::uint16_t ModelVendorId(SimModel model);
std::uint16_t ModelProductId(SimModel model);
std::uint16_t ModelVersion(SimModel model);

}  // namespace tq::sim
