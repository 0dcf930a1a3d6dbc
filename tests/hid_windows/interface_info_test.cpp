// What the Windows back end makes of what the system reports about a HID interface: its
// capabilities, the reasons an interface cannot be used, and the system's strings.

#include "hid/windows/interface_info.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tq::hid::windows {
namespace {

using ::testing::HasSubstr;

TEST(InterfaceInfo, AnInterfaceIsOneCollectionWithTheCapabilitiesTheSystemGives) {
    struct Case {
        const char* what;
        InterfaceCaps caps;
    };
    const Case cases[] = {
        {"burner: reports of 63 bytes after id 5, lengths as HIDP_CAPS counts them",
         {0x000C, 0x0001, 64, 64, 0, {{0x000C, 5}}, {{0x000C, 5}}, {}}},
        {"boot loader: feature reports 5 and 7, the longest 134 bytes",
         {0xFE08, 0x0001, 0, 0, 135, {}, {}, {{0xFE08, 5}, {0xFE08, 7}}}},
        {"keyboard without report ids: buttons only, so no value capability",
         {0x0001, 0x0006, 9, 2, 0, {}, {}, {}}},
        {"joystick: X and Y as one range capability, the hat as a single usage",
         {0x0001, 0x0004, 6, 0, 0, {{0x0001, 0}, {0x0001, 0}}, {}, {}}},
    };
    for (const Case& c : cases) {
        InterfaceRecord record;
        record.path =
            R"(\\?\hid#vid_1209&pid_0001#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
        record.attributesKnown = true;
        record.attributes = {0x1209, 0x0001, 0x0100};
        record.caps = c.caps;
        const DeviceInfo info = BuildInterfaceInfo(record);
        EXPECT_TRUE(info.capabilitiesKnown) << c.what;
        EXPECT_TRUE(info.accessError.empty()) << c.what;
        for (const Capabilities* caps :
             {&info.capabilities, &info.collections.at(0).capabilities}) {
            EXPECT_EQ(caps->inputReportByteLength, c.caps.inputReportByteLength) << c.what;
            EXPECT_EQ(caps->outputReportByteLength, c.caps.outputReportByteLength) << c.what;
            EXPECT_EQ(caps->featureReportByteLength, c.caps.featureReportByteLength) << c.what;
            EXPECT_EQ(caps->inputValueCaps, c.caps.inputValueCaps) << c.what;
            EXPECT_EQ(caps->outputValueCaps, c.caps.outputValueCaps) << c.what;
            EXPECT_EQ(caps->featureValueCaps, c.caps.featureValueCaps) << c.what;
        }
        ASSERT_EQ(info.collections.size(), 1u) << c.what;
        EXPECT_EQ(info.collections[0].usagePage, c.caps.usagePage) << c.what;
        EXPECT_EQ(info.collections[0].usage, c.caps.usage) << c.what;
        EXPECT_EQ(info.attributes.versionNumber, 0x0100) << c.what;
    }
}

TEST(InterfaceInfo, AnInterfaceThatCannotBeUsedIsListedWithItsIdsAndWhy) {
    const std::string path =
        R"(\\?\HID#VID_1209&PID_0002&MI_01#8&2f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    InterfaceRecord notOpened;
    notOpened.path = path;
    notOpened.openError = ERROR_GEN_FAILURE;
    notOpened.openReason = "A device attached to the system is not functioning";
    InterfaceRecord noCaps;
    noCaps.path = path;
    noCaps.capsError = "HidD_GetPreparsedData failed: Incorrect function";

    const DeviceInfo a = BuildInterfaceInfo(notOpened);
    EXPECT_FALSE(a.capabilitiesKnown);
    EXPECT_FALSE(a.accessDenied);
    EXPECT_EQ(a.accessError, "cannot open " + path +
                                 ": A device attached to the system is not functioning (error 31)");
    EXPECT_EQ(a.attributes.vendorId, 0x1209);
    EXPECT_EQ(a.attributes.productId, 0x0002);

    const DeviceInfo b = BuildInterfaceInfo(noCaps);
    EXPECT_FALSE(b.capabilitiesKnown);
    EXPECT_TRUE(b.collections.empty());
    EXPECT_EQ(b.accessError, "cannot read the HID capabilities of " + path +
                                 ": HidD_GetPreparsedData failed: Incorrect function");
    EXPECT_EQ(b.attributes.productId, 0x0002);
}

TEST(InterfaceInfo, TheIdsOfAnInterfacePath) {
    struct Case {
        const char* path;
        std::uint16_t vendorId, productId;
    };
    const Case cases[] = {
        {R"(\\?\hid#vid_1209&pid_0003#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})", 0x1209,
         0x0003},
        {R"(\\?\HID#VID_046D&PID_C52B&MI_02&Col01#8&3a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})",
         0x046D, 0xC52B},
        {R"(\\?\hid#{00001812-0000-1000-8000-00805f9b34fb}#9&1&0&0000#{4d1e55b2})", 0, 0},
        {R"(\\?\hid#vid_12g9&pid_0003#7)", 0, 0},
        {R"(\\?\hid#vid_1209&pid_00)", 0, 0},
    };
    for (const Case& c : cases) {
        const Attributes ids = IdsFromInterfacePath(c.path);
        EXPECT_EQ(ids.vendorId, c.vendorId) << c.path;
        EXPECT_EQ(ids.productId, c.productId) << c.path;
    }
}

TEST(InterfaceInfo, OpenErrorsAsTheToolTellsThem) {
    const std::string path = R"(\\?\hid#vid_1209&pid_0001#7&1&0&0000#{4d1e55b2})";
    struct Case {
        DWORD error;
        CheckOutFailure kind;
        std::string text;
    };
    const Case cases[] = {
        {ERROR_SHARING_VIOLATION, CheckOutFailure::InUse,
         path + " is in use by another program: close it, or wait until its command ends"},
        {ERROR_ACCESS_DENIED, CheckOutFailure::CannotOpen,
         "cannot open " + path +
             ": access denied (Windows keeps this device for itself, or a security policy "
             "blocks it)"},
        {ERROR_FILE_NOT_FOUND, CheckOutFailure::CannotOpen,
         "cannot open " + path + ": the device is no longer attached"},
        {ERROR_DEVICE_NOT_CONNECTED, CheckOutFailure::CannotOpen,
         "cannot open " + path + ": the device is no longer attached"},
        {ERROR_GEN_FAILURE, CheckOutFailure::CannotOpen,
         "cannot open " + path + ": the system's reason (error 31)"},
    };
    for (const Case& c : cases) {
        const CheckOutError why = OpenFailure(path, c.error, "the system's reason");
        EXPECT_EQ(why.kind, c.kind) << c.error;
        EXPECT_EQ(why.text, c.text) << c.error;
        EXPECT_EQ(why.path, path) << c.error;
    }
}

}  // namespace
}  // namespace tq::hid::windows
