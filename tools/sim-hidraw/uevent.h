#pragma once
// Announcing a device's arrival or removal to the programs on the test bed, as the device
// manager would: one message in the device manager's own format (the one its monitors read
// after the rules have run) to every monitor socket those programs opened.  Done here rather
// than through umockdev's own sender, which looks the device up in a sysfs that only a
// process under the preload library sees.

#include <string>
#include <utility>
#include <vector>

namespace tq::simhidraw {

struct UeventRecord {
    std::string action;     ///< "add" or "remove"
    std::string devpath;    ///< the device's path under /sys ("/devices/...")
    std::string subsystem;  ///< "usb", "hid", "hidraw"
    std::string devtype;    ///< may be empty
    std::string devname;    ///< "/dev/hidraw0", or empty
    /// Further properties of the device, NAME and value.
    std::vector<std::pair<std::string, std::string>> properties;
};

/// The message a monitor receives: the header (with the hashes its socket filter checks)
/// followed by the properties, each NAME=value and a NUL.
std::vector<char> UeventMessage(const UeventRecord& record, unsigned long long seqnum);

/// Sends the message to every monitor of the test bed at rootDir (its event* sockets).
void SendUevent(const std::string& rootDir, const std::vector<char>& message);

}  // namespace tq::simhidraw
