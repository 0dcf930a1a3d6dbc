#pragma once
// Reading a device's report descriptor from the system.

#include <string>

#include "hid/hidapi/enumeration.h"

namespace tq::hid {

/// Reads the report descriptor of the device node at path.  The node is opened for reading
/// and writing, as a check-out would open it, so a failure here is the failure the check-out
/// would meet.
DescriptorRead ReadReportDescriptor(const std::string& path);

}  // namespace tq::hid
