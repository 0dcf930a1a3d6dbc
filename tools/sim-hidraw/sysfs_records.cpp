/*
 * Turns a simulated device's ids and strings into four linked sysfs records, purely by formatting
 * text. Each path extends the one before it, from USB device through interface and HID device to
 * hidraw node, so a change to an upper path moves the records below it. Nothing is created on disk
 * and no state is kept between calls.
 */
#include "sysfs_records.h"

#include <cctype>
#include <cstdio>

namespace tq::simhidraw {
namespace {

// The major number the kernel gave hidraw on the machines we looked at; any will do.
constexpr int kHidrawMajor = 241;

// The mask keeps the value to four digits, so that it fits text with its NUL: 0x5AC gives "05ac",
// or "05AC" with upper.
std::string Hex4(unsigned value, bool upper = false) {
    char text[8];
    std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value & 0xFFFF);
    return text;
}

}  // namespace

std::vector<SysfsDevice> UsbHidRecords(const hid::DeviceInfo& info, int port, int hidInstance,
                                       int minor) {
    const hid::Attributes& ids = info.attributes;
    const std::string vid = Hex4(ids.vendorId), pid = Hex4(ids.productId);
    // With port 2, bus is "1-2", usb is "usb1/1-2" and interface is "usb1/1-2/1-2:1.0".
    const std::string bus = "1-" + std::to_string(port);
    const std::string usb = "usb1/" + bus;
    const std::string interface = usb + "/" + bus + ":1.0";
    // The instance number keeps the paths of devices with equal ids apart; 10 ends the path in
    // ".000A".
    const std::string hid = interface + "/0003:" + Hex4(ids.vendorId, true) + ":" +
                            Hex4(ids.productId, true) + "." +
                            Hex4(static_cast<unsigned>(hidInstance), true);
    // HID_ID pads each id to eight digits, unlike the four in the path; the text takes 22
    // characters and a NUL.
    char hidId[32];
    std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", unsigned{ids.vendorId},
                  unsigned{ids.productId});
    const std::string node = std::to_string(minor);
    return {
        {"usb",
         usb,
         {{"idVendor", vid},
          {"idProduct", pid},
          {"bcdDevice", Hex4(ids.versionNumber)},
          {"serial", info.serial},
          {"product", info.product},
          {"manufacturer", "TQ26B41 simulator"},
          {"busnum", "1"},
          {"devnum", std::to_string(port + 1)},
          {"speed", "12"}},
         {{"DEVTYPE", "usb_device"},
          {"BUSNUM", "001"},
          {"PRODUCT", vid + "/" + pid + "/" + Hex4(ids.versionNumber)}}},
        {"usb",
         interface,
         {{"bInterfaceNumber", "00"}, {"bInterfaceClass", "03"}},
         {{"DEVTYPE", "usb_interface"}, {"INTERFACE", "3/0/0"}}},
        {"hid",
         hid,
         {},
         {{"HID_ID", hidId},
          {"HID_NAME", info.product},
          {"HID_PHYS", "usb-sim-" + bus + "/input0"},
          {"HID_UNIQ", info.serial}}},
        {"hidraw",
         hid + "/hidraw/hidraw" + node,
         {{"dev", std::to_string(kHidrawMajor) + ":" + node}},
         {{"DEVNAME", "/dev/hidraw" + node},
          {"MAJOR", std::to_string(kHidrawMajor)},
          {"MINOR", node}}},
    };
}

}  // namespace tq::simhidraw
