#include "hid/hidapi/udev_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "link/device_table.h"

namespace tq::hid {
namespace {

TEST(MakeUdevRules, OneRuleForEachPairOfIdsInTableOrder) {
    const std::vector<UdevDevice> table = {{0x04D8, 0x003F, "External burner"},
                                           {0xABCD, 0x00E1, "Two\nlines"},
                                           {0x04D8, 0x003F, "Same ids again"}};
    const std::string expected =
        "# Lets the user at the seat open the USB HID devices that tq26b41-flash supports.\n"
        "# Generated from the device list by `tq26b41-flash-cli udev-rules`; do not edit.\n"
        "# Install, for the devices present now and those plugged in later:\n"
        "#   sudo install -m 644 70-tq26b41-flash.rules /etc/udev/rules.d/\n"
        "#   sudo udevadm control --reload\n"
        "#   sudo udevadm trigger\n"
        "\n"
        "# External burner\n"
        "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"04d8\", ATTRS{idProduct}==\"003f\", "
        "TAG+=\"uaccess\", MODE=\"0660\"\n"
        "\n"
        "# Two lines\n"
        "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"abcd\", ATTRS{idProduct}==\"00e1\", "
        "TAG+=\"uaccess\", MODE=\"0660\"\n";
    EXPECT_EQ(MakeUdevRules(table), expected);
}

TEST(MakeUdevRules, TheFileNumberComesBeforeTheRuleThatAppliesUaccess) {
    // 73-seat-late.rules turns the uaccess tag into access for the seat's user.
    EXPECT_LT(std::string(kUdevRulesFileName), std::string("73-seat-late.rules"));
    EXPECT_TRUE(kUdevRulesFileName.ends_with(".rules"));
}

TEST(MakeUdevRules, TheCommittedRulesFileIsWhatTheDeviceListGives) {
    std::string error;
    const auto table = LoadDeviceTable(std::string(TQ_PROJECT_DATA_DIR) + "/devices.toml", &error);
    ASSERT_TRUE(table) << error;
    std::ifstream in(std::string(TQ_PACKAGING_DIR) + "/" + std::string(kUdevRulesFileName),
                     std::ios::binary);
    ASSERT_TRUE(in) << "packaging/" << kUdevRulesFileName << " is missing";
    const std::string committed{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
    std::vector<UdevDevice> devices;
    for (const DeviceEntry& row : *table)
        devices.push_back({row.vendorId, row.productId, row.name});
    EXPECT_EQ(committed, MakeUdevRules(devices))
        << "regenerate it: tq26b41-flash-cli udev-rules > packaging/" << kUdevRulesFileName;
}

}  // namespace
}  // namespace tq::hid
