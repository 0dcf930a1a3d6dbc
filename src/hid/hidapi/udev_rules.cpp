#include "hid/hidapi/udev_rules.h"

#include <cstdio>
#include <set>
#include <utility>

namespace tq::hid {
namespace {

// A product name goes into a comment line; keep it on that line.
std::string CommentText(const std::string& name) {
    std::string out;
    for (const char c : name) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    return out;
}

}  // namespace

std::string MakeUdevRules(std::span<const UdevDevice> devices) {
    const std::string name(kUdevRulesFileName);
    std::string out =
        "# Lets the user at the seat open the USB HID devices that tq26b41-flash supports.\n"
        "# Generated from the device list by `tq26b41-flash-cli udev-rules`; do not edit.\n"
        "# Install, for the devices present now and those plugged in later:\n"
        "#   sudo install -m 644 " +
        name +
        " /etc/udev/rules.d/\n"
        "#   sudo udevadm control --reload\n"
        "#   sudo udevadm trigger\n";
    // Sysfs spells the ids in lower-case hexadecimal.  A pair listed twice (the tool refuses
    // such a table at start-up anyway) gets one rule.
    std::set<std::pair<std::uint16_t, std::uint16_t>> seen;
    for (const UdevDevice& row : devices) {
        if (!seen.insert({row.vendorId, row.productId}).second) continue;
        char rule[160];
        std::snprintf(
            rule, sizeof rule,
            "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", "
            "TAG+=\"uaccess\", MODE=\"0660\"\n",
            row.vendorId, row.productId);
        out += "\n# " + CommentText(row.name) + "\n" + rule;
    }
    return out;
}

std::string UdevRulesInstallHint() {
    return "sudo install -m 644 packaging/" + std::string(kUdevRulesFileName) +
           " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger";
}

}  // namespace tq::hid
