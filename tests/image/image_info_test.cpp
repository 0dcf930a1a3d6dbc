/*
 * Checks what is read out of a firmware image: the text entries of its info block, its byte sum,
 * and the sum expected when a device is read back. Block builds info blocks by hand for the parser
 * tests, while InfoBlockOf is tested on its own against a filled image. The checksum tests work on
 * whole 64 KiB images, with the expected sums computed from the few bytes that differ from the
 * filling.
 */
#include "image/image_info.h"

#include <gtest/gtest.h>

#include "image/image.h"

namespace tq {
namespace {

// Lays the given bytes over a block filled with one value; the default 0xFF stands for erased
// flash. The byte after the 70 block bytes is set to zero last, so text that is never closed
// inside the block ends there. The bytes are copied without a length check and must fit in the
// block.
InfoBlock Block(std::initializer_list<std::uint8_t> bytes, std::uint8_t fill = 0xFF) {
    InfoBlock block;
    block.fill(fill);
    std::copy(bytes.begin(), bytes.end(), block.begin());
    block[kInfoBlockSize] = 0;
    return block;
}

TEST(ReadImageInfo, Entries) {
    struct Case {
        const char* name;
        InfoBlock block;
        std::vector<std::string> lines;
    };
    // An entry is a type byte, 1 or 2, followed by text up to a zero, and the first one starts
    // after the four signature bytes. In "any order", 2 'v' 0 gives the version v, 1 0 an empty
    // descriptor, 2 'w' 0 a second version, and the final 0 ends the list. Another type ends it
    // too, so type 3 in front hides the valid entry behind it.
    const Case cases[] = {
        {"erased", Block({}), {}},
        {"no signature", Block({0x80, 0x08, 0x08, 0x81, 1, 'A', 0}), {}},
        {"descriptor and version",
         Block({0x80, 0x08, 0x08, 0x80, 1, 'A', 'B', 'C', 0, 2, '1', '.', '0', '0', 0}),
         {"1. Descriptor: ABC", "2. F/W Ver: 1.00"}},
        {"any order, repeats, empty text",
         Block({0x80, 0x08, 0x08, 0x80, 2, 'v', 0, 1, 0, 2, 'w', 0, 0}),
         {"2. F/W Ver: v", "1. Descriptor: ", "2. F/W Ver: w"}},
        {"first type 3", Block({0x80, 0x08, 0x08, 0x80, 3, 'A', 0, 1, 'B', 0}), {}},
        {"ends at type 0",
         Block({0x80, 0x08, 0x08, 0x80, 1, 'A', 0, 0, 1, 'B', 0}),
         {"1. Descriptor: A"}},
        {"ends at type 0xFF", Block({0x80, 0x08, 0x08, 0x80, 1, 'A', 0}), {"1. Descriptor: A"}},
        {"escape sequences shown",
         Block({0x80, 0x08, 0x08, 0x80, 1, 0x1B, ']', '0', ';', 'x', 0x07, 0, 2, 0x1B, '[', '2',
                'J', 0x9B, 0}),
         {"1. Descriptor: \\x1B]0;x\\x07", "2. F/W Ver: \\x1B[2J\\x9B"}},
        {"8-bit text kept",
         Block({0x80, 0x08, 0x08, 0x80, 1, 0xB5, 0xE9, 0}),
         {"1. Descriptor: \xB5\xE9"}},
    };
    for (const auto& c : cases) {
        // Starts with an old line to show that ReadImageInfo replaces the list and does not
        // append, even when it finds no entry.
        std::vector<std::string> lines{"left over"};
        ReadImageInfo(lines, c.block);
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(ReadImageInfo, TextRunningPastTheBlockEndsAtOffset70) {
    // With 'x' as the filling the text has no zero of its own: it starts at offset 5 and runs to
    // the closing zero at offset 70, which makes 65 characters.
    InfoBlock block = Block({0x80, 0x08, 0x08, 0x80, 1}, 'x');
    std::vector<std::string> lines;
    ReadImageInfo(lines, block);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "1. Descriptor: " + std::string(65, 'x'));  // offsets 5..69

    // Without the closing zero the text still stops at the buffer's end.
    block[kInfoBlockSize] = 'y';
    ReadImageInfo(lines, block);
    EXPECT_EQ(lines[0], "1. Descriptor: " + std::string(65, 'x') + "y");

    // An entry whose type byte sits at offset 69 still counts; none begins at 70.
    block = Block({0x80, 0x08, 0x08, 0x80, 1}, 0);
    block[5] = 'a';
    // The loop writes offsets 6 to 68, then 68 becomes the closing zero, which leaves 62 times
    // 'b'. The type 2 at offset 69 finds the zero at offset 70 and so has empty text.
    for (std::size_t i = 6; i < 69; ++i) block[i] = 'b';
    block[68] = 0;
    block[69] = 2;
    ReadImageInfo(lines, block);
    EXPECT_EQ(lines, (std::vector<std::string>{"1. Descriptor: a" + std::string(62, 'b'),
                                               "2. F/W Ver: "}));
}

TEST(InfoBlockOf, CopiesTheSeventyBytesAt0x8026) {
    Image image;
    image.fill(0xEE);
    for (std::size_t i = 0; i < kInfoBlockSize; ++i)
        image[0x8026 + i] = static_cast<std::uint8_t>(i);
    const InfoBlock block = InfoBlockOf(image);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[69], 69);
    // The image holds 0xEE at 0x8026 + 70 = 0x806C, so this zero is the terminator added by
    // InfoBlockOf and not a copied byte.
    EXPECT_EQ(block[70], 0);
}

TEST(ImageChecksum, SumsAndFormatsUpperHalfFirst) {
    Image image;
    image.fill(0xFF);
    // 0x10000 bytes of 0xFF add up to 0xFF0000, shown as two 16-bit halves, 00FF and 0000.
    EXPECT_EQ(FormatChecksum(ImageChecksum(image)), "00FF-0000");
    image.fill(0);
    EXPECT_EQ(FormatChecksum(ImageChecksum(image)), "0000-0000");
    image[0] = 0xAB;
    image[0xFFFF] = 0x01;
    EXPECT_EQ(FormatChecksum(ImageChecksum(image)), "0000-00AC");
}

TEST(ReadBackChecksum, CountsAboveImageEndAsErasedInTheFeatureModes) {
    Image image;
    image.fill(0x00);
    // ImageEnd is stored low byte first at 0x8004 and 0x8005. Every case overwrites both bytes, so
    // one image serves for the whole table.
    auto setEnd = [&](std::uint16_t end) {
        image[0x8004] = end & 0xFF;
        image[0x8005] = end >> 8;
    };
    struct Case {
        std::uint16_t imageEnd;
        int mode;
        std::uint32_t checksum;
    };
    // The image is zero except ImageEnd's two bytes; n bytes are summed as read and the
    // 0x10000 - n above count 0xFF each (ImageEnd 0x8000 itself lies above n = 0x8001).
    const auto sum = [](std::uint16_t end, std::uint32_t n) {
        // The two ImageEnd bytes count as read only when n reaches past 0x8005. For end 0xF3FF and
        // n = 0xF400 that is 0xFF + 0xF3 = 0x1F2, plus 0xC00 * 0xFF = 0xBF400 for the part above,
        // together 0xBF5F2.
        const std::uint32_t read = n > 0x8005 ? (end & 0xFF) + (end >> 8) : 0;
        return static_cast<std::uint32_t>(read + (0x10000 - n) * 0xFF);
    };
    // In the BootLoader and OnBoard modes n is ImageEnd + 1, as long as ImageEnd lies in
    // 0x8000..0xF3FF. The cases just outside, 0x7FFF and 0xF400, and the other two modes sum the
    // whole image.
    const Case cases[] = {
        {0x8000, BootLoader, sum(0x8000, 0x8001)}, {0x8000, OnBoard, sum(0x8000, 0x8001)},
        {0xF3FF, BootLoader, sum(0xF3FF, 0xF400)}, {0xF400, BootLoader, sum(0xF400, 0x10000)},
        {0x7FFF, OnBoard, sum(0x7FFF, 0x10000)},   {0x8000, ExtDownload, sum(0x8000, 0x10000)},
        {0x8000, NoMode, sum(0x8000, 0x10000)},
    };
    for (const auto& c : cases) {
        setEnd(c.imageEnd);
        EXPECT_EQ(ImageEnd(image), c.imageEnd);
        EXPECT_EQ(ReadBackChecksum(image, c.mode), c.checksum)
            << std::hex << c.imageEnd << " " << c.mode;
    }
    image.fill(0xFF);  // a blank device: ImageEnd 0xFFFF, all summed
    for (int mode : {ExtDownload, BootLoader, OnBoard})
        EXPECT_EQ(FormatChecksum(ReadBackChecksum(image, mode)), "00FF-0000");
}

}  // namespace
}  // namespace tq
