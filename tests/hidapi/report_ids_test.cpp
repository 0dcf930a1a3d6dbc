/*
 * Tests the two helpers that give input reports one layout, with the report id in the first byte.
 * DescriptorUsesReportIds walks the descriptor's items to tell whether the device sends ids. That
 * answer is the flag given to ReadInputReport, which puts a zero byte in front when there are
 * none. The reads are lambdas, so no device is needed.
 */
#include "hid/hidapi/report_ids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tq::hid {
namespace {

std::vector<std::uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(TQ_FIXTURES_DIR) + "/hid-descriptors/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DescriptorUsesReportIds, FindsReportIdItemsAndNothingElse) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool expected;
    };
    // The byte 0x85 counts only where an item starts. In the fourth case 0x26 takes two data
    // bytes, 0x85 and 0x00; in the fifth, the long item 0xFE has length 2 and tag 0x10, so 0x85,
    // 0x01 is its data. In the sixth the length is 1, so the item ends after 0x00 and 0x85 starts
    // a new one.
    const std::vector<Case> cases = {
        {"keyboard without ids", Fixture("01-keyboard-cherry-046a-0011.bin"), false},
        {"headset with ids", Fixture("08-vendor-plantronics-bw3220-047f-c056-ffa0.bin"), true},
        {"ids after 2-byte Report Count items", Fixture("06-joystick-raptor-mach2-11c0-5606.bin"),
         true},
        {"0x85 as the data of another item", {0x26, 0x85, 0x00, 0x75, 0x08}, false},
        {"0x85 inside a long item", {0xFE, 0x02, 0x10, 0x85, 0x01, 0x75, 0x08}, false},
        {"report id after a long item", {0xFE, 0x01, 0x10, 0x00, 0x85, 0x05}, true},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescriptorUsesReportIds(c.bytes), c.expected) << c.what;
    }
}

TEST(ReadInputReport, PutsAZeroIdInFrontOfTheReportOfADeviceWithoutIds) {
    // Filled with 0xEE so that the leading zero must have been written by the call, not left over
    // from the buffer.
    std::vector<std::uint8_t> buf(9, 0xEE);
    std::size_t askedSize = 0;
    const int n = ReadInputReport(buf, false, [&](std::uint8_t* data, std::size_t size) {
        askedSize = size;
        std::memcpy(data, "\x01\x02\x03", 3);
        return 3;
    });
    // Three bytes read plus the added id byte.
    EXPECT_EQ(n, 4);
    EXPECT_EQ(askedSize, 8u);  // the report itself may still fill the rest of the buffer
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 4),
              (std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0x03}));
}

TEST(ReadInputReport, PassesReportsWithIdsTimeOutsAndErrorsThrough) {
    std::vector<std::uint8_t> buf(64);
    // Makes a read that stores 5 in its first byte and returns the given result, whatever size it
    // is offered.
    const auto returning = [](int result) {
        return [result](std::uint8_t* data, std::size_t) {
            data[0] = 5;
            return result;
        };
    };
    EXPECT_EQ(ReadInputReport(buf, true, returning(64)), 64);
    EXPECT_EQ(buf[0], 5);
    EXPECT_EQ(ReadInputReport(buf, true, returning(0)), 0);
    // Adding one for the id byte here would turn a time-out into a 1-byte report, and an error
    // into a time-out.
    EXPECT_EQ(ReadInputReport(buf, false, returning(0)), 0);    // a time-out stays 0
    EXPECT_EQ(ReadInputReport(buf, false, returning(-1)), -1);  // so does an error
}

}  // namespace
}  // namespace tq::hid
