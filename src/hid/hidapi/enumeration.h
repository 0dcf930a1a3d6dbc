#pragma once
// Turning what the system lists about its HID devices into DeviceInfo records.  Kept apart
// from the hidapi and hidraw calls so that filtering and the error texts can be tested
// without hardware: the descriptor is read through a function the caller provides.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hid/hid.h"

namespace tq::hid {

/// One entry of the system's HID device list, as the enumeration gives it.
struct EnumRecord {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t releaseNumber = 0;  ///< BCD
    std::string path;                 ///< the device node, e.g. a hidraw node on Linux
    std::string serial;
    std::string product;
    int interfaceNumber = -1;
};

/// The outcome of reading a device's report descriptor.
struct DescriptorRead {
    std::vector<std::uint8_t> bytes;  ///< the descriptor when errorNumber is 0
    int errorNumber = 0;              ///< errno of the failed open or read, 0 on success
};

/// Reads the report descriptor of the device at path.
using DescriptorReader = std::function<DescriptorRead(const std::string& path)>;

/// One record per device node, in list order: the enumeration lists a node once per
/// top-level collection, and the tool deals with whole devices.
std::vector<EnumRecord> DedupeByPath(std::vector<EnumRecord> records);

/// Builds what the tool knows about one device: its attributes and, from the report
/// descriptor, its capabilities.  When the descriptor cannot be read or parsed,
/// capabilitiesKnown is false and accessError says why and what to do.
DeviceInfo BuildDeviceInfo(const EnumRecord& record, const DescriptorReader& readDescriptor);

/// The text for a device node that could not be opened: the node, the system's reason and,
/// for a permission problem, how to install the udev rules.
std::string AccessErrorText(const std::string& path, int errorNumber);

/// The text for a device node that another program holds.
std::string InUseText(const std::string& path);

}  // namespace tq::hid
