/*
 * Checks how enumeration records become DeviceInfo values, with made-up records and a reader
 * callback in place of real device nodes. Records are first reduced to one per path; each is then
 * combined with the descriptor that the callback returns for its path. The outcome is either known
 * capabilities with an empty accessError, or unknown capabilities with a text that says why. The
 * failing cases differ in where they fail: opening the node, with or without a permission problem,
 * or parsing its bytes.
 */
#include "hid/hidapi/enumeration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace tq::hid {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened is recorded as a failure but does not stop the test, as the fatal
// ASSERT macros need a function returning void; the result is then an empty vector.
std::vector<std::uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(TQ_FIXTURES_DIR) + "/hid-descriptors/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only path and ids vary between tests; the fixed release number, serial and product are what the
// attribute checks below compare against.
EnumRecord Record(std::string path, std::uint16_t vid = 0x1234, std::uint16_t pid = 0x5678) {
    EnumRecord r;
    r.vendorId = vid;
    r.productId = pid;
    r.releaseNumber = 0x0100;
    r.path = std::move(path);
    r.serial = "SN1";
    r.product = "Widget";
    return r;
}

// The vendor ids 1 to 5 mark the list positions, so they show which duplicate survived: hidraw2
// comes from position 1, not 3, and hidraw0 from 2, not 5. The result order 2, 0, 1 is that of
// first appearance, not sorted by path.
TEST(DedupeByPath, KeepsTheFirstRecordOfEachNodeInListOrder) {
    std::vector<EnumRecord> records = {Record("/dev/hidraw2", 1), Record("/dev/hidraw0", 2),
                                       Record("/dev/hidraw2", 3), Record("/dev/hidraw1", 4),
                                       Record("/dev/hidraw0", 5)};
    const std::vector<EnumRecord> out = DedupeByPath(records);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].path, "/dev/hidraw2");
    EXPECT_EQ(out[0].vendorId, 1);
    EXPECT_EQ(out[1].path, "/dev/hidraw0");
    EXPECT_EQ(out[1].vendorId, 2);
    EXPECT_EQ(out[2].path, "/dev/hidraw1");
}

TEST(BuildDeviceInfo, TakesAttributesFromTheListAndCapabilitiesFromTheDescriptor) {
    const auto descriptor = Fixture("08-vendor-plantronics-bw3220-047f-c056-ffa0.bin");
    std::string askedFor;
    // The callback notes the path it was given, which proves that the descriptor is requested for
    // the record's own node.
    const DeviceInfo info =
        BuildDeviceInfo(Record("/dev/hidraw3", 0x047F, 0xC056), [&](const std::string& path) {
            askedFor = path;
            return DescriptorRead{descriptor, 0};
        });
    EXPECT_EQ(askedFor, "/dev/hidraw3");
    EXPECT_EQ(info.attributes.vendorId, 0x047F);
    EXPECT_EQ(info.attributes.productId, 0xC056);
    EXPECT_EQ(info.attributes.versionNumber, 0x0100);
    EXPECT_EQ(info.path, "/dev/hidraw3");
    EXPECT_EQ(info.serial, "SN1");
    EXPECT_EQ(info.product, "Widget");
    EXPECT_TRUE(info.capabilitiesKnown);
    EXPECT_EQ(info.accessError, "");
    // Each length includes the id byte: 32 data bytes give 33, and 16 one-bit feature fields make
    // 2 bytes, so 3.
    EXPECT_EQ(info.capabilities.inputReportByteLength, 33);
    EXPECT_EQ(info.capabilities.outputReportByteLength, 33);
    EXPECT_EQ(info.capabilities.featureReportByteLength, 3);
    EXPECT_EQ(info.capabilities.inputValueCaps,
              (std::vector<ValueCap>{{0xFFA0, 3}, {0xFFA0, 0x15}}));
}

// The texts are matched in pieces, so the wording around them may change, but the rules file name
// and the commands must stay as users would type them.
TEST(BuildDeviceInfo, ANodeWithoutPermissionNamesTheNodeTheReasonAndTheRulesToInstall) {
    const DeviceInfo info = BuildDeviceInfo(Record("/dev/hidraw7"), [](const std::string&) {
        return DescriptorRead{{}, EACCES};
    });
    EXPECT_FALSE(info.capabilitiesKnown);
    EXPECT_EQ(info.attributes.vendorId, 0x1234);  // the ids are known all the same
    EXPECT_THAT(
        info.accessError,
        AllOf(HasSubstr("/dev/hidraw7"), HasSubstr("Permission denied"),
              HasSubstr("70-tq26b41-flash.rules"), HasSubstr("tq26b41-flash-cli udev-rules"),
              HasSubstr("sudo install -m 644 packaging/70-tq26b41-flash.rules "
                        "/etc/udev/rules.d/"),
              HasSubstr("sudo udevadm control --reload"), HasSubstr("sudo udevadm trigger")));
}

// ENOENT stands for failures that installing udev rules cannot cure, so the message must not
// mention udev at all.
TEST(BuildDeviceInfo, OtherOpenFailuresGiveTheSystemsReasonWithoutTheRulesAdvice) {
    const DeviceInfo info = BuildDeviceInfo(Record("/dev/hidraw7"), [](const std::string&) {
        return DescriptorRead{{}, ENOENT};
    });
    EXPECT_FALSE(info.capabilitiesKnown);
    EXPECT_THAT(info.accessError, AllOf(HasSubstr("cannot open /dev/hidraw7"),
                                        HasSubstr("No such file"), Not(HasSubstr("udev"))));
}

// Here the error code is 0, so the reason has to come from the parser's failure rather than from
// errno.
TEST(BuildDeviceInfo, ABrokenDescriptorLeavesTheCapabilitiesUnknownAndSaysWhy) {
    const DeviceInfo info = BuildDeviceInfo(Record("/dev/hidraw1"), [](const std::string&) {
        return DescriptorRead{{0x05, 0x01, 0x26, 0xFF}, 0};  // the last item is cut short
    });
    EXPECT_FALSE(info.capabilitiesKnown);
    EXPECT_THAT(info.accessError, AllOf(HasSubstr("/dev/hidraw1"), HasSubstr("report descriptor")));
}

}  // namespace
}  // namespace tq::hid
