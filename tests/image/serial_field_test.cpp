/*
 * Checks the conversion of a serial number to a fixed-size byte field and back, in little-endian,
 * big-endian, BCD and ASCII decimal form. A table pins exact bytes and exact error texts, and a
 * sweep over all sizes and formats then tests the limits that LargestSerial reports against what
 * EncodeSerial accepts. Encoding yields nothing when the number or the size is out of range, and
 * decoding yields nothing when the bytes are not digits of the format. The last test ties the
 * format names to their parser.
 */
#include "image/serial_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tq::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the encoding table. An empty byte list marks a row that must fail, which is
// unambiguous because a valid field has at least one byte.
struct EncodeCase {
    std::uint64_t number;
    int size;
    SerialFormat format;
    Bytes bytes;        // empty: does not fit
    const char* error;  // when it does not fit
};

// Rows next to each other often sit on both sides of a limit, such as 255 and 256 in one byte or
// 9999 and 10000 in two BCD bytes. The failing rows also fix the singular and plural of "byte" and
// "digit".
const EncodeCase kEncodeCases[] = {
    {0x1234, 2, SerialFormat::Le, {0x34, 0x12}, ""},
    {0x1234, 4, SerialFormat::Le, {0x34, 0x12, 0x00, 0x00}, ""},
    {0x1234, 4, SerialFormat::Be, {0x00, 0x00, 0x12, 0x34}, ""},
    {255, 1, SerialFormat::Le, {0xFF}, ""},
    {256, 1, SerialFormat::Le, {}, "serial number 256 does not fit 1 little-endian byte"},
    {65536, 2, SerialFormat::Be, {}, "serial number 65536 does not fit 2 big-endian bytes"},
    {0xFFFFFFFFFFFFFFFFull,
     8,
     SerialFormat::Be,
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     ""},
    {0x0102030405060708ull,
     8,
     SerialFormat::Le,
     {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
     ""},
    // Two digits a byte, the most significant first.
    {1234, 2, SerialFormat::Bcd, {0x12, 0x34}, ""},
    {42, 3, SerialFormat::Bcd, {0x00, 0x00, 0x42}, ""},
    {9999, 2, SerialFormat::Bcd, {0x99, 0x99}, ""},
    {10000, 2, SerialFormat::Bcd, {}, "serial number 10000 does not fit 4 BCD digits (2 bytes)"},
    {9999999999999999ull,
     8,
     SerialFormat::Bcd,
     {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99},
     ""},
    // Decimal digits, zero-padded.
    {42, 4, SerialFormat::Ascii, {'0', '0', '4', '2'}, ""},
    {0, 1, SerialFormat::Ascii, {'0'}, ""},
    {999, 3, SerialFormat::Ascii, {'9', '9', '9'}, ""},
    {1000, 3, SerialFormat::Ascii, {}, "serial number 1000 does not fit 3 ASCII digits"},
    {10, 1, SerialFormat::Ascii, {}, "serial number 10 does not fit 1 ASCII digit"},
    // Sizes outside 1..8.
    {1, 0, SerialFormat::Le, {}, "a serial field holds 1 to 8 bytes, not 0"},
    {1, 9, SerialFormat::Bcd, {}, "a serial field holds 1 to 8 bytes, not 9"},
};

TEST(SerialField, EncodesEachFormatOrSaysWhyItDoesNotFit) {
    for (const EncodeCase& c : kEncodeCases) {
        const std::string what = std::to_string(c.number) + " in " + std::to_string(c.size) + " " +
                                 SerialFormatName(c.format);
        std::string error;
        const auto bytes = EncodeSerial(c.number, c.size, c.format, &error);
        if (c.bytes.empty()) {
            EXPECT_FALSE(bytes) << what;
            EXPECT_EQ(error, c.error) << what;
            // A refused number leaves no bytes to decode.
            continue;
        }
        ASSERT_TRUE(bytes) << what << ": " << error;
        EXPECT_EQ(*bytes, c.bytes) << what;
        // Decoding gives an optional, so a refused decode also counts as unequal here.
        EXPECT_EQ(DecodeSerial(bytes->data(), c.size, c.format), c.number) << what;
    }
}

TEST(SerialField, TheLargestNumberOfEveryFieldRoundTripsAndOneMoreDoesNot) {
    for (const SerialFormat format :
         {SerialFormat::Le, SerialFormat::Be, SerialFormat::Bcd, SerialFormat::Ascii}) {
        for (int size = kMinSerialSize; size <= kMaxSerialSize; ++size) {
            const std::string what = std::to_string(size) + " " + SerialFormatName(format);
            const std::uint64_t largest = LargestSerial(size, format);
            // A third of the largest value fills the field with one repeated digit or byte: 33 for
            // two digits, 0x5555 for two binary bytes. All three samples read the same in either
            // byte order, so that order is pinned by the table above.
            for (const std::uint64_t n : {std::uint64_t{0}, largest / 3, largest}) {
                const auto bytes = EncodeSerial(n, size, format, nullptr);
                ASSERT_TRUE(bytes) << what << " " << n;
                // DecodeSerial gets a bare pointer and the size, so a shorter vector would be read
                // past its end. The test stops here in that case.
                ASSERT_EQ(bytes->size(), static_cast<std::size_t>(size));
                EXPECT_EQ(DecodeSerial(bytes->data(), size, format), n) << what;
            }
            // Eight binary bytes hold every 64-bit value. Adding one there would wrap to 0, which
            // does fit.
            if (largest != UINT64_MAX) {
                EXPECT_FALSE(EncodeSerial(largest + 1, size, format, nullptr)) << what;
            }
        }
    }
    // Three bytes hold 3 ASCII digits, 6 BCD digits or 24 bits. A size outside 1 to 8 gives 0.
    EXPECT_EQ(LargestSerial(3, SerialFormat::Ascii), 999u);
    EXPECT_EQ(LargestSerial(3, SerialFormat::Bcd), 999999u);
    EXPECT_EQ(LargestSerial(3, SerialFormat::Le), 0xFFFFFFu);
    EXPECT_EQ(LargestSerial(9, SerialFormat::Le), 0u);
}

TEST(SerialField, DecodingRefusesBytesThatAreNoFieldOfTheFormat) {
    // The low half of 0x3A is no decimal digit. In the ASCII case the space is refused too, so
    // padding has to be zeros.
    const Bytes badBcd = {0x12, 0x3A};
    const Bytes badAscii = {'1', ' '};
    EXPECT_FALSE(DecodeSerial(badBcd.data(), 2, SerialFormat::Bcd));
    EXPECT_FALSE(DecodeSerial(badAscii.data(), 2, SerialFormat::Ascii));
    // The same bytes are a valid binary field, since binary formats have no forbidden byte values.
    EXPECT_EQ(DecodeSerial(badBcd.data(), 2, SerialFormat::Be), 0x123Au);
}

TEST(SerialField, FormatNamesParseBack) {
    for (const SerialFormat format :
         {SerialFormat::Le, SerialFormat::Be, SerialFormat::Bcd, SerialFormat::Ascii})
        EXPECT_EQ(ParseSerialFormat(SerialFormatName(format)), format);
    // Names must match exactly: "BCD" is refused although error texts spell the format that way.
    EXPECT_FALSE(ParseSerialFormat("BCD"));
    EXPECT_FALSE(ParseSerialFormat(""));
    EXPECT_FALSE(ParseSerialFormat("little"));
}

}  // namespace
}  // namespace tq::image
