#pragma once
// The sysfs records the kernel makes for a USB HID device, as plain data: the USB device
// with its ids, release and serial number, its interface, the HID device (HID_ID, HID_NAME,
// HID_UNIQ and its report descriptor) and the hidraw node.  This is what hidapi and libudev
// read when they enumerate.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hid/hid.h"

namespace tq::simhidraw {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct SysfsDevice {
    std::string subsystem;
    std::string path;  ///< under /sys/devices
    Pairs attributes;  ///< text attributes
    Pairs properties;  ///< the uevent file's NAME=value lines
};

/// The four records of a device, parent first: the USB device on port 1-<port>, its
/// interface, the HID device number hidInstance and /dev/hidraw<minor>.  The report
/// descriptor (a binary attribute of the HID device) is set apart.
std::vector<SysfsDevice> UsbHidRecords(const hid::DeviceInfo& info, int port, int hidInstance,
                                       int minor);

}  // namespace tq::simhidraw
