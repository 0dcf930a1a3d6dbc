#include "flash/hex_file.h"

#include <gtest/gtest.h>

#include "app/queue_pump.h"
#include "app/reporting.h"
#include "app/sha256_hex.h"
#include "image/image.h"
#include "support/recording_panel.h"
#include "support/temp_file.h"

namespace tq {
namespace {

TEST(LoadHexFile, MissingFileLeavesAllFFAndSaysSo) {
    test::RecordingPanel panel;
    QueuePump pump;
    Session s(panel, pump);
    test::TempFolder folder;
    const auto file = folder.write("one.hex", ":01800000126D\r\n:00000001FF\r\n");
    const auto loaded = LoadHexFile(s, file);
    EXPECT_TRUE(loaded.opened);
    EXPECT_EQ(s.state.FileImage[0x8000], 0x12);
    EXPECT_TRUE(panel.results.empty());

    const std::pair<std::string, std::string> cases[] = {
        {(folder.path() / "absent.hex").string(), "No such file or directory"},
        {std::string(), "no file name was given"},
        {folder.path().string(), "it is a directory"},
        {"/dev/null", "it is a device, not a regular file"},
    };
    for (const auto& [name, why] : cases) {
        // Planted again for each path, so that every failing load has to clear the image itself
        // and can't pass on the previous one's work.
        s.state.FileImage[0x8000] = 0x12;
        const auto r = LoadHexFile(s, name);
        EXPECT_FALSE(r.opened) << name;
        EXPECT_EQ(r.error, why);
        // The checksum of a blank image: 0x10000 bytes of 0xFF add up to 0xFF0000.
        EXPECT_EQ(ImageChecksum(s.state.FileImage), 0xFF0000U) << name;
        ASSERT_FALSE(panel.results.empty());
        EXPECT_EQ(panel.results.back(),
                  std::make_pair(std::string("File not found!"), Colour::Red));
        // The log says why, in the system's words.
        EXPECT_EQ(panel.logTexts().back(), "Cannot read the HEX file " + name + ": " + why + ".");
    }
}

TEST(LoadHexFile, ReadsLineByLineLikeTheDataLoader) {
    // The file reader and the in-memory loader agree, CR, blank lines and a missing final
    // line end included.
    const std::string text = "\r\n:01800000126D\r\n\r\n:02FFFF00ABCD87\r\n:0180010012";
    test::RecordingPanel panel;
    QueuePump pump;
    Session s(panel, pump);
    test::TempFolder folder;
    const auto fromFile = LoadHexFile(s, folder.write("crlf.hex", text));
    Image image;
    const auto fromText = LoadHexData(text, image);
    EXPECT_EQ(s.state.FileImage, image);
    EXPECT_EQ(fromFile.checksum, fromText.checksum);
    EXPECT_EQ(fromFile.firstBadLine, 4);
    EXPECT_EQ(fromFile.badLines, 2);
    EXPECT_EQ(fromFile.highestAddress, 0xFFFF);

    // Many pieces: records that straddle the reader's pieces load as in one text.
    std::string big;
    // Each line has 14 characters, 84000 in all, at addresses 0x8000..0x976F. The fixed checksum
    // 00 is wrong for most records, yet all 6000 count as data records.
    for (int i = 0; i < 6000; ++i) big += Format(":01%04X00%02X00\n", 0x8000 + i, i & 0xFF);
    big += ":00000001FF\n";
    const auto piecewise = LoadHexFile(s, folder.write("big.hex", big));
    const auto whole = LoadHexData(big, image);
    EXPECT_EQ(s.state.FileImage, image);
    EXPECT_EQ(piecewise.checksumErrorLines, whole.checksumErrorLines);
    EXPECT_EQ(piecewise.dataRecords, 6000);
}

TEST(LoadHexFile, GivesTheDigestOfTheWholeFileAsRead) {
    // The load ends at the end record, 64 KiB and more into the file; the digest is still that
    // of every byte of it, as sha256sum gives it, and none for a file that cannot be read.
    std::string text;
    for (int i = 0; i < 6000; ++i) text += Format(":01%04X00%02X00\n", 0x8000 + i, i & 0xFF);
    text += ":00000001FF\n" + std::string(70000, ';') + "\n";
    test::RecordingPanel panel;
    QueuePump pump;
    Session s(panel, pump);
    test::TempFolder folder;
    std::string digest = "stale";
    EXPECT_TRUE(LoadHexFile(s, folder.write("tail.hex", text), &digest).endRecord);
    EXPECT_EQ(digest, app::Sha256Hex(text));
    EXPECT_FALSE(LoadHexFile(s, (folder.path() / "absent.hex").string(), &digest).opened);
    EXPECT_EQ(digest, "");
}

}  // namespace
}  // namespace tq
