// What a scan makes of real devices: DeviceInfo built from an enumeration record and a
// descriptor, judged against the bundled device list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "hid/hidapi/enumeration.h"
#include "link/device_table.h"
#include "link/discovery.h"

namespace tq::hid {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// One application collection with one report id: an input and an output report of count
// bytes each, or a feature report of count bytes, each a single 8-bit value item.
std::vector<std::uint8_t> Descriptor(std::uint16_t page, std::uint8_t reportId, std::uint16_t count,
                                     bool feature) {
    // HID items are a prefix byte followed by little-endian data, so page and count are split low
    // byte first: a count of 134 goes out as 0x86, 0x00. Report Size and Report Count are global
    // items, so one setting serves both the Input and the Output item below.
    std::vector<std::uint8_t> d = {0x06,
                                   std::uint8_t(page),
                                   std::uint8_t(page >> 8),  // page
                                   0x09,
                                   0x01,
                                   0xA1,
                                   0x01,  // usage, application
                                   0x85,
                                   reportId,  // report id
                                   0x15,
                                   0x00,
                                   0x26,
                                   0xFF,
                                   0x00,  // 0..255
                                   0x75,
                                   0x08,  // 8 bits
                                   0x96,
                                   std::uint8_t(count),
                                   std::uint8_t(count >> 8)};
    // Usage is a local item that a main item uses up, so 0x09, 0x01 is repeated before the Output.
    // 0xB1, 0x81 and 0x91 are Feature, Input and Output; the data 0x02 makes each a variable, as a
    // value capability requires.
    const std::vector<std::uint8_t> mains =
        feature ? std::vector<std::uint8_t>{0x09, 0x01, 0xB1, 0x02}
                : std::vector<std::uint8_t>{0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02};
    d.insert(d.end(), mains.begin(), mains.end());
    // End Collection: the parser treats a collection left open as an error, which would hide the
    // reason under test.
    d.push_back(0xC0);
    return d;
}

// Loads the bundled device list afresh for each test and judges made-up devices against it. The
// tests rely on row 0 being an ExtDownload device and row 1 a BootLoader one.
class DiscoveryFilter : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test indexes a row that is
    // absent or of the wrong mode.
    void SetUp() override {
        std::string error;
        auto loaded = LoadDeviceTable(std::string(TQ_PROJECT_DATA_DIR) + "/devices.toml", &error);
        ASSERT_TRUE(loaded) << error;
        table = std::move(*loaded);
        ASSERT_GE(table.size(), 2u);
        ASSERT_EQ(table[0].mode, ExtDownload);
        ASSERT_EQ(table[1].mode, BootLoader);
    }

    // Takes just the vendor and product id from ids; page, report id and lengths reach the check
    // through the descriptor in read. An empty result means the device is accepted.
    std::string Reason(const DeviceEntry& ids, DescriptorRead read) const {
        EnumRecord record;
        record.vendorId = ids.vendorId;
        record.productId = ids.productId;
        record.path = "/dev/hidraw5";
        // The reader ignores the path and hands back the prepared result: descriptor bytes with
        // error 0, or no bytes with an errno value.
        const DeviceInfo info = BuildDeviceInfo(record, [&](const std::string&) { return read; });
        return PassOverReason(table, info);
    }

    std::vector<DeviceEntry> table;
};

TEST_F(DiscoveryFilter, AcceptsDevicesThatFitTheirRowAndSaysWhyOthersArePassedOver) {
    const DeviceEntry& burner = table[0];
    const DeviceEntry& loader = table[1];
    const DeviceEntry stranger{0x046D, 0xC52B, 0, 0, 0, ExtDownload, ""};
    struct Case {
        const char* what;
        const DeviceEntry& ids;
        DescriptorRead read;
        std::string reason;
    };
    // Expected lengths are count plus one for the report id byte. For the burner 63 gives the
    // required 64, and 64 gives the rejected 65; for the boot loader 134 gives the minimum of 135,
    // and 63 falls short with 64. The last row shows that unknown ids outrank an access error as
    // the reason.
    const Case cases[] = {
        {"burner", burner, {Descriptor(burner.usagePage, burner.reportId, 63, false), 0}, ""},
        {"burner with 65-byte reports",
         burner,
         {Descriptor(burner.usagePage, burner.reportId, 64, false), 0},
         "output report length 65, not 64"},
        {"burner whose value is on another page",
         burner,
         {Descriptor(0xFF00, burner.reportId, 63, false), 0},
         "no input value capability on usage page 0x000C, report id 5"},
        {"boot loader", loader, {Descriptor(loader.usagePage, loader.reportId, 134, true), 0}, ""},
        {"boot loader with a 64-byte feature report",
         loader,
         {Descriptor(loader.usagePage, loader.reportId, 63, true), 0},
         "feature report length 64, below 135"},
        {"boot loader with its value under another report id",
         loader,
         {Descriptor(loader.usagePage, 7, 134, true), 0},
         "no feature value capability on usage page 0xFE08, report id 5"},
        {"unknown ids", stranger, {Descriptor(0x000C, 5, 63, false), 0}, "unknown ids"},
        {"unknown ids that cannot be opened", stranger, {{}, EACCES}, "unknown ids"},
    };
    for (const Case& c : cases) EXPECT_EQ(Reason(c.ids, c.read), c.reason) << c.what;
}

// The same EACCES that is not mentioned for unknown ids becomes the reason once the ids are in the
// list.
TEST_F(DiscoveryFilter, ASupportedDeviceWithoutPermissionIsPassedOverWithTheFix) {
    EXPECT_THAT(Reason(table[0], {{}, EACCES}),
                AllOf(HasSubstr("cannot open /dev/hidraw5: Permission denied"),
                      HasSubstr("70-tq26b41-flash.rules"), HasSubstr("udevadm trigger")));
}

// The prefix 0x06 announces two data bytes but one follows, so the read succeeds with error 0 and
// it is the parsing that fails.
TEST_F(DiscoveryFilter, ASupportedDeviceWithABrokenDescriptorIsPassedOver) {
    EXPECT_THAT(Reason(table[1], {{0x06, 0x08}, 0}),
                AllOf(HasSubstr("/dev/hidraw5"), HasSubstr("report descriptor")));
}

}  // namespace
}  // namespace tq::hid
