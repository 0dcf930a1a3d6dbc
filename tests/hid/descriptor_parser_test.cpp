#include "hid/descriptor_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tq::hid {
namespace {

const std::filesystem::path kDescriptorDir =
    std::filesystem::path(TQ_FIXTURES_DIR) / "hid-descriptors";

std::vector<std::uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(kDescriptorDir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ParseResult Parse(const std::vector<std::uint8_t>& bytes) {
    return ParseReportDescriptor(bytes);
}

TEST(DescriptorParser, EveryRecordedDescriptorParses) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kDescriptorDir)) {
        if (entry.path().extension() != ".bin") continue;
        ++count;
        const auto bytes = ReadFixture(entry.path().filename().string());
        ASSERT_FALSE(bytes.empty()) << entry.path().filename();
        const ParseResult r = Parse(bytes);
        EXPECT_EQ(r.error, "") << entry.path().filename();
        EXPECT_GT(r.caps.inputReportByteLength + r.caps.outputReportByteLength +
                      r.caps.featureReportByteLength,
                  0)
            << entry.path().filename();
    }
    EXPECT_GE(count, 14);
}

TEST(DescriptorParser, KeyboardWithoutReportIds) {
    const ParseResult r = Parse(ReadFixture("01-keyboard-cherry-046a-0011.bin"));
    ASSERT_EQ(r.error, "");
    // Input: modifiers 1x8 + reserved 8x1 + key array 8x6 = 64 bits = 8 bytes, +1 id byte.
    EXPECT_EQ(r.caps.inputReportByteLength, 9);
    // Output: LEDs 1x3 + padding 5x1 = 8 bits = 1 byte, +1 (counted though no ids are used).
    EXPECT_EQ(r.caps.outputReportByteLength, 2);
    EXPECT_EQ(r.caps.featureReportByteLength, 0);
    // The 1-bit variables are buttons, the key array is an array, the rest constant.
    EXPECT_TRUE(r.caps.inputValueCaps.empty());
    EXPECT_TRUE(r.caps.outputValueCaps.empty());
}

TEST(DescriptorParser, ConsumerHeadsetWithSeveralReportIds) {
    const ParseResult r = Parse(ReadFixture("07-consumer-logitech-h540-046d-0a37.bin"));
    ASSERT_EQ(r.error, "");
    // Input reports: id 1 = 2+1+2+2+1 bits = 1 byte; id 2 = 16x1 bits = 2 bytes;
    // ids 5 and 7 = 8x32 bits = 32 bytes.  Largest 32, +1.
    EXPECT_EQ(r.caps.inputReportByteLength, 33);
    // Output reports: id 3 = 16x1 bits (size and count carried over); ids 4 and 6 = 8x36 bits
    // = 36 bytes.  Largest 36, +1.
    EXPECT_EQ(r.caps.outputReportByteLength, 37);
    EXPECT_EQ(r.caps.featureReportByteLength, 0);
    // Value caps: only the 8-bit variables (ids 5, 7 in, 4, 6 out) on the Consumer page; the
    // 2-bit item in the logical collection is an array, the 1-bit ones are buttons.
    EXPECT_EQ(r.caps.inputValueCaps, (std::vector<ValueCap>{{0x000C, 5}, {0x000C, 7}}));
    EXPECT_EQ(r.caps.outputValueCaps, (std::vector<ValueCap>{{0x000C, 4}, {0x000C, 6}}));
    EXPECT_TRUE(r.caps.featureValueCaps.empty());
}

TEST(DescriptorParser, PenWithPushPop) {
    const ParseResult r = Parse(ReadFixture("13-tablet-xppen-artist24-28bd-093a.bin"));
    ASSERT_EQ(r.error, "");
    // Report 7: 3+2+1+2 one-bit fields = 8 bits, X and Y 16 bits each (inside Push/Pop),
    // pressure 16 bits (size survives the Pop, it was set before the Push), tilts 8+8.
    // 8 + 16*3 + 16 = 72 bits = 9 bytes, +1.
    EXPECT_EQ(r.caps.inputReportByteLength, 10);
    EXPECT_EQ(r.caps.outputReportByteLength, 0);
    EXPECT_EQ(r.caps.featureReportByteLength, 0);
    // X and Y on Generic Desktop (pushed page), then the Pop restores Digitizers (0x0D).
    EXPECT_EQ(r.caps.inputValueCaps,
              (std::vector<ValueCap>{{0x01, 7}, {0x01, 7}, {0x0D, 7}, {0x0D, 7}, {0x0D, 7}}));
}

TEST(DescriptorParser, PowerDeviceVendorFeatureCap) {
    const ParseResult r = Parse(ReadFixture("11-ups-power-device-hidtools-issue25.bin"));
    ASSERT_EQ(r.error, "");
    // The first variable, non-constant feature item: report id 0x22, 8 bits, after
    // Usage Page 0xFFFF.  Most other items are Constant and give no capability.
    ASSERT_FALSE(r.caps.featureValueCaps.empty());
    EXPECT_EQ(r.caps.featureValueCaps.front(), (ValueCap{0xFFFF, 0x22}));
}

// Synthetic descriptors for rules the recordings do not isolate.
TEST(DescriptorParser, ExtendedUsageCarriesItsOwnPage) {
    const std::vector<std::uint8_t> d = {
        0x06, 0x00, 0xFF,                    // Usage Page 0xFF00
        0x0B, 0x01, 0x00, 0x08, 0xFE,        // Usage 0xFE08:0001 (extended)
        0xA1, 0x01,                          // Collection (Application)
        0x85, 0x05,                          // Report ID 5
        0x0B, 0x02, 0x00, 0x08, 0xFE,        // Usage 0xFE08:0002
        0x09, 0x03,                          // Usage 0x03 (a second usage: ignored)
        0x75, 0x08, 0x96, 0x86, 0x00,        // Report Size 8, Report Count 134
        0xB1, 0x02,                          // Feature (Data, Var)
        0x09, 0x04,                          // Usage 0x04 on the current page
        0x75, 0x10, 0x95, 0x01, 0x91, 0x02,  // Report Size 16, Count 1, Output (Data, Var)
        0xFE, 0x02, 0x10, 0xAA, 0xBB,        // long item: skipped
        0xC0,                                // End Collection
    };
    const ParseResult r = Parse(d);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.caps.featureReportByteLength, 135);  // 134 bytes + id
    EXPECT_EQ(r.caps.outputReportByteLength, 3);     // 2 bytes + id
    EXPECT_EQ(r.caps.inputReportByteLength, 0);
    EXPECT_EQ(r.caps.featureValueCaps, (std::vector<ValueCap>{{0xFE08, 5}}));
    EXPECT_EQ(r.caps.outputValueCaps, (std::vector<ValueCap>{{0xFF00, 5}}));
}

TEST(DescriptorParser, EachTopLevelCollectionHasItsOwnCapabilities) {
    const std::vector<std::uint8_t> d = {
        0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,  // Usage Page 0x000C, Usage 1, Collection
        0x85, 0x05, 0x75, 0x08, 0x95, 0x3F,  //   Report ID 5, Size 8, Count 63
        0x09, 0x01, 0x81, 0x02,              //   Input (Data, Var)
        0xA1, 0x02,                          //   Collection (Logical): still the first
        0x09, 0x01, 0x91, 0x02,              //     Output (Data, Var)
        0xC0, 0xC0,                          //   End Collection, End Collection
        0x06, 0x00, 0xFF, 0x09, 0x02,        // Usage Page 0xFF00, Usage 2
        0xA1, 0x01,                          // Collection
        0x85, 0x05, 0x95, 0x7F,              //   Report ID 5 again, Count 127
        0x09, 0x01, 0x91, 0x02,              //   Output (Data, Var)
        0xC0,                                // End Collection
        0x85, 0x09, 0x95, 0x01, 0xB1, 0x02,  // a feature item outside every collection
    };
    const ParseResult r = Parse(d);
    ASSERT_EQ(r.error, "");
    // The whole descriptor: report 5's output items of both collections together.
    EXPECT_EQ(r.caps.outputReportByteLength, 63 + 127 + 1);
    ASSERT_EQ(r.collections.size(), 3u);
    const Collection& first = r.collections[0];
    EXPECT_EQ(first.usagePage, 0x000C);
    EXPECT_EQ(first.usage, 0x0001);
    EXPECT_EQ(first.capabilities.inputReportByteLength, 64);
    EXPECT_EQ(first.capabilities.outputReportByteLength, 64);
    EXPECT_EQ(first.capabilities.inputValueCaps, (std::vector<ValueCap>{{0x000C, 5}}));
    const Collection& second = r.collections[1];
    EXPECT_EQ(second.usagePage, 0xFF00);
    EXPECT_EQ(second.usage, 0x0002);
    EXPECT_EQ(second.capabilities.inputReportByteLength, 0);
    EXPECT_EQ(second.capabilities.outputReportByteLength, 128);
    EXPECT_EQ(second.capabilities.outputValueCaps, (std::vector<ValueCap>{{0xFF00, 5}}));
    const Collection& loose = r.collections[2];
    EXPECT_EQ(loose.usagePage, 0);
    EXPECT_EQ(loose.capabilities.featureReportByteLength, 2);
}

TEST(DescriptorParser, MalformedInputGivesAnError) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"truncated 2-byte item", {0x05, 0x01, 0x26, 0xFF}},
        {"truncated 4-byte item", {0x0B, 0x01, 0x00}},
        {"truncated long item", {0xFE, 0x05, 0x10, 0x00}},
        {"pop without push", {0x05, 0x01, 0xB4}},
        {"report id 0", {0x85, 0x00}},
        {"report id above 255", {0x86, 0x00, 0x01}},
        {"absurd report size",
         {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}},
        {"report over 64 KiB", {0x75, 0x08, 0x96, 0x00, 0x80, 0x81, 0x02, 0x81, 0x02}},
        {"end collection without collection", {0xC0}},
        {"unclosed collection", {0xA1, 0x01}},
        {"push too deep", std::vector<std::uint8_t>(100, 0xA4)},
        {"too many top-level collections",
         [] {
             std::vector<std::uint8_t> many;
             for (int i = 0; i < 33; ++i) many.insert(many.end(), {0xA1, 0x01, 0xC0});
             return many;
         }()},
    };
    for (const Case& c : cases) {
        const ParseResult r = Parse(c.bytes);
        EXPECT_NE(r.error, "") << c.name;
        EXPECT_EQ(r.caps.inputReportByteLength, 0) << c.name;
    }
    EXPECT_EQ(Parse({}).error, "");  // empty: no reports, no error
}

}  // namespace
}  // namespace tq::hid
