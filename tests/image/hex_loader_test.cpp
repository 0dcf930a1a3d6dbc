#include "image/hex_loader.h"

#include <gtest/gtest.h>

#include "image/image.h"
#include "image/text_format.h"

namespace tq {
namespace {

TEST(ReadHexField, FollowsStrtolBase16Rules) {
    struct Case {
        const char* line;
        int position, width, value;
    };
    const Case cases[] = {
        {":10800000", 1, 2, 0x10},
        {":1a", 1, 2, 0x1A},
        {":1A", 1, 2, 0x1A},
        {":1G", 1, 2, 1},
        {":G1", 1, 2, 0},
        {":", 1, 2, 0},
        {"", 0, 4, 0},
        {": 7", 1, 2, 7},
        {":\t\t", 1, 2, 0},
        {":-1", 1, 2, -1},
        {":+F", 1, 2, 15},
        {":-F", 1, 2, -15},
        {":--1", 1, 2, 0},
        {":0x1F", 1, 4, 0x1F},
        {":0X1F", 1, 4, 0x1F},
        {":0x", 1, 2, 0},
        {":0xG", 1, 4, 0},
        {":0x1", 1, 3, 1},
        {":FFFF", 1, 4, 0xFFFF},
        {":12345", 1, 5, 0},
        {":12", 1, 0, 0},
        {":12", -1, 2, 0},
        {":12", 2, 4, 2},
        {":12", 3, 2, 0},
        {":1 2", 1, 4, 1},
        {":-0x10", 1, 4, -1},
        {" -0x1", 0, 4, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadHexField(c.line, c.position, c.width), c.value)
            << '"' << c.line << "\" at " << c.position << " width " << c.width;
}

struct LoadCase {
    const char* name;
    const char* text;
    std::uint32_t checksum;
    std::uint16_t highest;
    int firstBad, bad, firstChecksumError, checksumErrors;
};

// Checksums follow from the bytes stored: all 0xFF is 0xFF0000; each stored byte b replaces a
// 0xFF, adding b - 0xFF.
const LoadCase kLoadCases[] = {
    {"only the end record", ":00000001FF\n", 0xFF0000, 0, 0, 0, 0, 0},
    {"empty file", "", 0xFF0000, 0, 0, 0, 0, 0},
    {"one byte", ":01800000126D\n:00000001FF\n", 0xFEFF13, 0x8000, 0, 0, 0, 0},
    {"one byte, CRLF, lower case", ":01800000126d\r\n:00000001ff\r\n", 0xFEFF13, 0x8000, 0, 0, 0,
     0},
    {"one byte, no final line end", ":01800000126D", 0xFEFF13, 0x8000, 0, 0, 0, 0},
    {"wrong checksum stores the same", ":018000001200\n:00000001FF\n", 0xFEFF13, 0x8000, 0, 0, 1,
     1},
    {"type 04 with zero value", ":020000040000FA\n:00000001FF\n", 0xFEFE02, 0, 0, 0, 0, 0},
    {"record at 0xFFF0 counts its start", ":02FFF0001234C9\n:00000001FF\n",
     0xFF0000 - 2 * 0xFF + 0x12 + 0x34, 0xFFF0, 0, 0, 0, 0},
    // Blank lines are skipped; the records after them are stored.
    {"blank lines skipped", ":01800000126D\n\n \t\r\n:01800100344A\n:00000001FF\n",
     0xFF0000 - 2 * 0xFF + 0x12 + 0x34, 0x8001, 0, 0, 0, 0},
    // The end record's address counts; its data is not stored; nothing after it is read.
    {"end record address counts", ":01800000126D\n:01900001006E\n:01800100344A\n", 0xFEFF13, 0x9000,
     0, 0, 0, 0},
    // Line numbers count every line, blank ones included.
    {"bad and checksum lines counted",
     "\n:0180000012\n:018001001200\n:0180020012XX\n:01800300126A\n", 0xFF0000 - 4 * 0xFF + 4 * 0x12,
     0x8003, 2, 2, 3, 1},
    // Bytes past 0xFFFF are dropped; the record is bad.
    {"data past 0xFFFF", ":02FFFF00ABCD87\n", 0xFF0000 - 0xFF + 0xAB, 0xFFFF, 1, 1, 0, 0},
    // An extended address other than 0 puts data above 64 KiB: stored at its address field as
    // before, but reported.
    {"type 02 non-zero", ":020000021000EC\n", 0xFF0000 - 2 * 0xFF + 0x10, 0, 1, 1, 0, 0},
    {"type 04 non-zero", ":020000040001F9\n", 0xFF0000 - 2 * 0xFF + 0x01, 0, 1, 1, 0, 0},
    // Start address records are stored like data and are not reported.
    {"type 03 and 05", ":0400000300001234B3\n:040000050000800077\n",
     0xFF0000 - 4 * 0xFF + 0x00 + 0x00 + 0x80 + 0x00, 0, 0, 0, 0, 0},
    // A short line stores 0 for each data field past its end.
    {"short line", ":04800000AB\n", 0xFF0000 - 4 * 0xFF + 0xAB, 0x8000, 1, 1, 0, 0},
    // A negative count asks for 0xFFFF bytes: those inside the image read 0.
    {"negative count", ":-1FFFE00\n", 0xFF0000 - 2 * 0xFF, 0xFFFE, 1, 1, 0, 0},
    // Trailing white space is not part of the record.
    {"trailing white space", ":01800000126D  \t\n", 0xFEFF13, 0x8000, 0, 0, 0, 0},
    {"missing colon", "01800000126D\n", 0xFF0000, 0x0000, 1, 1, 0, 0},
    // A line that is no record ends the load, as before, but is reported so the records
    // after it are not lost unseen.
    {"stray text ends the load", ":01800000126D\njunk\n:01800100344A\n", 0xFEFF13, 0x8000, 2, 1, 0,
     0},
    {"byte-order mark is skipped", "\xEF\xBB\xBF:01800000126D\n", 0xFEFF13, 0x8000, 0, 0, 0, 0},
    {"zero-count data record ends quietly", ":0000000000\n:01800000126D\n", 0xFF0000, 0, 0, 0, 0,
     0},
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadHexDataCase : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadHexDataCase, StoresAndCounts) {
    const LoadCase& c = GetParam();
    Image image;
    image.fill(0x00);  // the load must start from 0xFF
    const HexLoadResult r = LoadHexData(c.text, image);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.checksum, ImageChecksum(image));
    EXPECT_EQ(FormatChecksum(r.checksum), FormatChecksum(c.checksum));
    EXPECT_EQ(r.highestAddress, c.highest);
    EXPECT_EQ(r.firstBadLine, c.firstBad);
    EXPECT_EQ(r.badLines, c.bad);
    EXPECT_EQ(r.firstChecksumErrorLine, c.firstChecksumError);
    EXPECT_EQ(r.checksumErrorLines, c.checksumErrors);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadHexDataCase, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) {
                             std::string name;
                             for (char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(LoadHexData, StoresEveryTypeButOneAtItsAddressAndLaterRecordsWin) {
    Image image;
    LoadHexData(":0480000011223344EE\n:02800100AABBCE\n:020000040000FA\n:00000001FF\n", image);
    EXPECT_EQ(image[0x8000], 0x11);
    EXPECT_EQ(image[0x8001], 0xAA);
    EXPECT_EQ(image[0x8002], 0xBB);
    EXPECT_EQ(image[0x8003], 0x44);
    EXPECT_EQ(image[0x0000], 0x00);
    EXPECT_EQ(image[0x0001], 0x00);
    EXPECT_EQ(image[0x8004], 0xFF);
}

TEST(LoadHexData, LongLinesAreOneRecord) {
    // 255 data bytes: a 521-character line, longer than any fixed line buffer would hold.
    std::string line = ":FF800000";
    unsigned sum = 0xFF + 0x80;
    for (int i = 0; i < 255; ++i) {
        line += "01";
        sum += 1;
    }
    line += Format("%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    Image image;
    const auto r = LoadHexData(line + "\n:00000001FF\n", image);
    EXPECT_EQ(r.badLines + r.checksumErrorLines, 0);
    EXPECT_EQ(image[0x8000], 0x01);
    EXPECT_EQ(image[0x80FE], 0x01);
    EXPECT_EQ(image[0x80FF], 0xFF);
    EXPECT_EQ(r.highestAddress, 0x8000);  // no second record was made of the tail
}

TEST(LoadHexData, ALineLongerThanAnyRecordIsBadAndCutShort) {
    // Its fields still store what they read; the lines after it are read as usual.
    const std::string overlong = ":01800000" + std::string(2000, 'A');
    Image image;
    const auto r = LoadHexData(overlong + "\n:01800100344A\n:00000001FF\n", image);
    EXPECT_EQ(r.firstBadLine, 1);
    EXPECT_EQ(r.badLines, 1);
    EXPECT_EQ(image[0x8000], 0xAA);
    EXPECT_EQ(image[0x8001], 0x34);
    EXPECT_TRUE(r.endRecord);
    EXPECT_EQ(r.dataRecords, 2);
    EXPECT_EQ(r.dataRecordLines, 2);
}

TEST(LoadHexData, LinesThatAreNoRecordsStoreButAreNoDataRecordLines) {
    // The fields of a text's lines read as numbers: "am" a count of 10, "e " an address.
    Image image;
    const auto text = LoadHexData("name = \"" + std::string(300, 'x') + "\"\nmode = 1\n", image);
    EXPECT_GT(text.dataRecords, 0);
    EXPECT_EQ(text.dataRecordLines, 0);
    // A damaged record and one of another type than data: only the first is a data record.
    const auto records = LoadHexData(":0180000012\n:020000040000FA\n", image);
    EXPECT_EQ(records.dataRecordLines, 1);
}

}  // namespace
}  // namespace tq
