// The device list judges the interfaces that the Windows back end lists as it judges the
// devices of the Linux one: the same devices are taken, the others passed over for the same
// reasons.

#include <gtest/gtest.h>

#include "hid/descriptor_parser.h"
#include "hid/windows/interface_info.h"
#include "link/device_table.h"
#include "link/discovery.h"

namespace tq::hid::windows {
namespace {

// One application collection with one report id: an input and an output report of count
// bytes each, or a feature report of count bytes, each a single 8-bit value item (as the
// Linux back end's tests describe devices).
std::vector<std::uint8_t> Descriptor(std::uint16_t page, std::uint8_t reportId, std::uint16_t count,
                                     bool feature) {
    std::vector<std::uint8_t> d = {0x06,
                                   std::uint8_t(page),
                                   std::uint8_t(page >> 8),
                                   0x09,
                                   0x01,
                                   0xA1,
                                   0x01,
                                   0x85,
                                   reportId,
                                   0x15,
                                   0x00,
                                   0x26,
                                   0xFF,
                                   0x00,
                                   0x75,
                                   0x08,
                                   0x96,
                                   std::uint8_t(count),
                                   std::uint8_t(count >> 8)};
    const std::vector<std::uint8_t> mains =
        feature ? std::vector<std::uint8_t>{0x09, 0x01, 0xB1, 0x02}
                : std::vector<std::uint8_t>{0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02};
    d.insert(d.end(), mains.begin(), mains.end());
    d.push_back(0xC0);
    return d;
}

// What HidP_GetCaps and HidP_GetValueCaps report for the interface of that descriptor.
InterfaceCaps SystemCaps(std::uint16_t page, std::uint8_t reportId, std::uint16_t count,
                         bool feature) {
    const auto length = static_cast<std::uint16_t>(count + 1);
    if (feature) return {page, 0x0001, 0, 0, length, {}, {}, {{page, reportId}}};
    return {page, 0x0001, length, length, 0, {{page, reportId}}, {{page, reportId}}, {}};
}

class WindowsDeviceTable : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        auto loaded = LoadDeviceTable(std::string(TQ_PROJECT_DATA_DIR) + "/devices.toml", &error);
        ASSERT_TRUE(loaded) << error;
        table = std::move(*loaded);
        ASSERT_GE(table.size(), 3u);
        ASSERT_EQ(table[0].mode, ExtDownload);
        ASSERT_EQ(table[1].mode, BootLoader);
        ASSERT_EQ(table[2].mode, OnBoard);
    }

    // The interface as the Windows back end lists it.
    static DeviceInfo Interface(const DeviceEntry& ids, const InterfaceCaps& caps) {
        InterfaceRecord record;
        record.path =
            R"(\\?\hid#vid_1209&pid_0001#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
        record.attributesKnown = true;
        record.attributes = {ids.vendorId, ids.productId, 0x0100};
        record.caps = caps;
        return BuildInterfaceInfo(record);
    }

    // The device as the Linux back end lists it: its descriptor through the tool's parser.
    static DeviceInfo FromDescriptor(const DeviceEntry& ids, std::span<const std::uint8_t> d) {
        ParseResult parsed = ParseReportDescriptor(d);
        EXPECT_EQ(parsed.error, "");
        DeviceInfo info;
        info.attributes = {ids.vendorId, ids.productId, 0x0100};
        info.path = "/dev/hidraw5";
        info.capabilities = std::move(parsed.caps);
        info.collections = std::move(parsed.collections);
        info.capabilitiesKnown = true;
        return info;
    }

    std::vector<DeviceEntry> table;
};

TEST_F(WindowsDeviceTable, TheDevicesOfTheSimulatorAreTaken) {
    // As the system reports the simulator's descriptors (src/sim/sim_descriptors.cpp): the
    // burner's report 5 of 63 bytes each way, the boot loader's feature reports 5 (134 bytes)
    // and 7, the product's also 6 (the unlock report).
    struct Case {
        const char* what;
        const DeviceEntry& ids;
        InterfaceCaps caps;
    };
    const Case cases[] = {
        {"burner", table[0], {0x000C, 0x0001, 64, 64, 0, {{0x000C, 5}}, {{0x000C, 5}}, {}}},
        {"boot loader", table[1], {0xFE08, 0x0001, 0, 0, 135, {}, {}, {{0xFE08, 5}, {0xFE08, 7}}}},
        {"product",
         table[2],
         {0xFF19, 0x0001, 0, 0, 135, {}, {}, {{0xFF19, 5}, {0xFF19, 7}, {0xFF19, 6}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassOverReason(table, Interface(c.ids, c.caps)), "") << c.what;
}

TEST_F(WindowsDeviceTable, PassesOverWhatTheLinuxBackEndPassesOverForTheSameReason) {
    const DeviceEntry& burner = table[0];
    const DeviceEntry& loader = table[1];
    const DeviceEntry stranger{0x046D, 0xC52B, 0, 0, 0, ExtDownload, ""};
    struct Case {
        const char* what;
        const DeviceEntry& ids;
        std::uint16_t page;
        std::uint8_t reportId;
        std::uint16_t count;
        bool feature;
        std::string reason;
    };
    const Case cases[] = {
        {"burner", burner, burner.usagePage, burner.reportId, 63, false, ""},
        {"burner with 65-byte reports", burner, burner.usagePage, burner.reportId, 64, false,
         "output report length 65, not 64"},
        {"burner whose value is on another page", burner, 0xFF00, burner.reportId, 63, false,
         "no input value capability on usage page 0x000C, report id 5"},
        {"boot loader", loader, loader.usagePage, loader.reportId, 134, true, ""},
        {"boot loader with a 64-byte feature report", loader, loader.usagePage, loader.reportId, 63,
         true, "feature report length 64, below 135"},
        {"boot loader with its value under another report id", loader, loader.usagePage, 7, 134,
         true, "no feature value capability on usage page 0xFE08, report id 5"},
        {"unknown ids", stranger, 0x000C, 5, 63, false, "unknown ids"},
    };
    for (const Case& c : cases) {
        const DeviceInfo windows =
            Interface(c.ids, SystemCaps(c.page, c.reportId, c.count, c.feature));
        const DeviceInfo linux =
            FromDescriptor(c.ids, Descriptor(c.page, c.reportId, c.count, c.feature));
        EXPECT_EQ(PassOverReason(table, windows), c.reason) << c.what;
        EXPECT_EQ(PassOverReason(table, linux), c.reason) << c.what;
        // The one collection of each is the same, too.
        ASSERT_EQ(linux.collections.size(), 1u) << c.what;
        const Collection& a = windows.collections.at(0);
        const Collection& b = linux.collections[0];
        EXPECT_EQ(a.usagePage, b.usagePage) << c.what;
        EXPECT_EQ(a.usage, b.usage) << c.what;
        for (const ReportType type : {ReportType::Input, ReportType::Output, ReportType::Feature})
            EXPECT_EQ(a.capabilities.valueCaps(type), b.capabilities.valueCaps(type)) << c.what;
        EXPECT_EQ(a.capabilities.inputReportByteLength, b.capabilities.inputReportByteLength);
        EXPECT_EQ(a.capabilities.outputReportByteLength, b.capabilities.outputReportByteLength);
        EXPECT_EQ(a.capabilities.featureReportByteLength, b.capabilities.featureReportByteLength);
    }
}

TEST_F(WindowsDeviceTable, ADeviceWithAKeyboardBesideItsBurnerCollectionIsTakenByThatCollection) {
    // Linux lists one device with both collections; Windows an interface per collection, of
    // which the burner's is taken and the keyboard's passed over.
    std::vector<std::uint8_t> both = Descriptor(0x000C, 5, 63, false);
    const std::vector<std::uint8_t> keyboard = {
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,                    // Generic Desktop, Keyboard
        0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,  // report 1, modifier keys
        0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  //   8 bits in
        0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x95, 0x05, 0x91,  // LEDs
        0x02, 0x95, 0x03, 0x91, 0x01,                          //   5 bits out, 3 padding
        0xC0};
    both.insert(both.end(), keyboard.begin(), keyboard.end());
    EXPECT_EQ(PassOverReason(table, FromDescriptor(table[0], both)), "");

    // The keyboard's report 1: 8 modifier bits in, 5 LED bits and padding out; buttons all.
    const InterfaceCaps keyboardCaps{0x0001, 0x0006, 2, 2, 0, {}, {}, {}};
    EXPECT_EQ(PassOverReason(table, Interface(table[0], SystemCaps(0x000C, 5, 63, false))), "");
    EXPECT_EQ(PassOverReason(table, Interface(table[0], keyboardCaps)),
              "output report length 2, not 64");
}

TEST_F(WindowsDeviceTable, ASupportedInterfaceThatCannotBeOpenedIsPassedOverWithItsReason) {
    InterfaceRecord record;
    record.path = R"(\\?\hid#vid_1209&pid_0002#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    record.openError = 31;  // ERROR_GEN_FAILURE
    record.openReason = "A device attached to the system is not functioning";
    EXPECT_EQ(PassOverReason(table, BuildInterfaceInfo(record)),
              "cannot open " + record.path +
                  ": A device attached to the system is not functioning (error 31)");
}

}  // namespace
}  // namespace tq::hid::windows
