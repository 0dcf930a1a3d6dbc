/*
 * Checks the text form of a memory image as HEX records and the way that text reaches the disk.
 * The expected text is compared literally for small ranges, while larger ranges are written, read
 * back as raw bytes and passed through the loader, so writer and loader have to agree. The
 * remaining tests look at the folder afterwards: they count its entries, follow its links and read
 * file types, because a write goes through a temporary file that is renamed onto the target. Each
 * test works in a temporary folder of its own.
 */
#include "image/hex_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "image/hex_loader.h"
#include "image/image.h"
#include "support/system_env.h"
#include "support/temp_file.h"

namespace tq {
namespace {

// Binary mode keeps line ends as they are on disk, so "\n" can be compared exactly. A file that
// cannot be opened gives an empty string, not a failure.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(HexText, SixteenByteRecordsAndAnEndRecord) {
    Image image;
    image.fill(0xFF);
    image[0x8000] = 0x12;
    // The last byte makes the record sum to zero modulo 256: 01 + 80 + 00 + 00 + 12 is 93 in hex,
    // and 100 - 93 gives 6D. Length 0 still yields the end record.
    EXPECT_EQ(HexText(image, 0x8000, 1), ":01800000126D\n:00000001FF\n");
    EXPECT_EQ(HexText(image, 0, 0), ":00000001FF\n");
    EXPECT_EQ(HexText(image, 0xFFF0, 16),
              ":10FFF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF11\n:00000001FF\n");
}

TEST(WriteHexFile, RoundTripsThroughTheLoader) {
    Image image;
    // i * 7 alone repeats every 256 bytes; adding i >> 8 makes neighbouring pages differ, so data
    // placed a whole page off is noticed. For example, offset 0 holds 0 and offset 0x100 holds 1.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    test::TempFolder folder;
    struct Range {
        std::uint32_t start, length;
    };
    // The ranges cover the whole image, its upper half, an unaligned start with a length that is
    // no multiple of 16 (0x25 is two full records and 5 bytes), and the very last byte.
    for (const Range r :
         {Range{0, 0x10000}, Range{0x8000, 0x8000}, Range{0x8001, 0x25}, Range{0xFFFF, 1}}) {
        // The same name serves all ranges, so from the second pass on the write replaces an
        // existing file.
        const auto path = (folder.path() / "out.hex").string();
        std::string error;
        ASSERT_TRUE(WriteHexFile(path, image, r.start, r.length, &error)) << error;
        Image loaded;
        const auto result = LoadHexData(ReadAll(path), loaded);
        EXPECT_EQ(result.badLines + result.checksumErrorLines, 0);
        Image expected;
        // Bytes outside the written range must come back from the loader as 0xFF.
        expected.fill(0xFF);
        std::copy_n(image.begin() + r.start, r.length, expected.begin() + r.start);
        EXPECT_EQ(loaded, expected) << r.start << "+" << r.length;
    }
    // Only the file itself is left in the folder: no temporary files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(WriteHexFile, FailureLeavesNoFileAndKeepsTheOldOne) {
    Image image;
    image.fill(0);
    test::TempFolder folder;
    std::string error;
    // The parent folder "none" does not exist, and the write must fail rather than create it.
    EXPECT_FALSE(WriteHexFile((folder.path() / "none" / "x.hex").string(), image, 0, 16, &error));
    EXPECT_NE(error.find("x.hex"), std::string::npos) << error;

    const auto old = folder.write("keep.hex", "old");
    // 0xFFF0 + 0x20 is 0x10010, which is 0x10 bytes past the end.
    EXPECT_FALSE(WriteHexFile(old, image, 0xFFF0, 0x20, &error));  // outside the image
    EXPECT_EQ(ReadAll(old), "old");

    // The target is a folder: the rename fails and the temporary file is removed.
    const auto sub = folder.path() / "sub";
    std::filesystem::create_directories(sub / "inner");
    EXPECT_FALSE(WriteHexFile(sub.string(), image, 0, 16, &error));
    // The two entries are keep.hex and sub.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(WriteHexFile, ReplacesAnExistingFileWithUsualPermissions) {
    Image image;
    image.fill(0x5A);
    test::TempFolder folder;
    const auto path = folder.write("r.hex", "previous content");
    // A null error pointer is accepted. The image is filled with 0x5A, so the sum is 02 + 80 + 5A
    // + 5A = 136 in hex, and its low byte 36 gives the checksum CA.
    ASSERT_TRUE(WriteHexFile(path, image, 0x8000, 2, nullptr));
    EXPECT_EQ(ReadAll(path), ":028000005A5ACA\n:00000001FF\n");
    TQ_SKIP_UNLESS_POSIX("file modes");
    // A rename keeps the mode of the temporary file, so the mode has to be compared after the
    // replacement. The mask leaves the nine permission bits.
    EXPECT_EQ(test::FileMode(path) & 0777, test::NewFileMode());
}

TEST(WriteFileAtomically, WritesThroughSymlinksIntoTheTargetsFolder) {
    TQ_SKIP_UNLESS_POSIX("symbolic links made by std::filesystem");
    test::TempFolder folder;
    namespace fs = std::filesystem;
    fs::create_directories(folder.path() / "real");
    const auto target = folder.write("real/t.hex", "old");
    // A relative link to a relative link: each is resolved from its own folder.
    fs::create_symlink("real/t.hex", folder.path() / "a.hex");
    fs::create_symlink("a.hex", folder.path() / "b.hex");
    // A dangling link makes its target.
    fs::create_symlink("real/new.hex", folder.path() / "c.hex");
    for (const char* name : {"b.hex", "c.hex"}) {
        std::string error;
        ASSERT_TRUE(WriteFileAtomically((folder.path() / name).string(), "new", &error)) << error;
        // A rename onto the link's own path would turn the link into a regular file.
        EXPECT_TRUE(fs::is_symlink(folder.path() / name)) << name;
    }
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(ReadAll(folder.path() / "real/new.hex"), "new");
    EXPECT_TRUE(fs::is_symlink(folder.path() / "a.hex"));
    // Nothing but the two targets in their folder: the temporary files were renamed there.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "real"), {}), 2);
}

TEST(WriteFileAtomically, NeverReplacesWhatIsNotARegularFile) {
    test::TempFolder folder;
    const auto fifo = folder.path() / "fifo";
    TQ_SKIP_UNLESS_POSIX("FIFOs and /dev/null");
    ASSERT_TRUE(test::MakeFifo(fifo));
    std::filesystem::create_symlink("fifo", folder.path() / "to-fifo");
    // The FIFO is tried directly and through a link. Opening a FIFO for writing normally blocks
    // until a reader appears, so the type has to be found out before any such open.
    for (const std::string& path :
         {fifo.string(), (folder.path() / "to-fifo").string(), std::string("/dev/null")}) {
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(path, "x", &error)) << path;
        // The message names the path as the caller gave it, even where that is a link to the FIFO.
        EXPECT_EQ(error, "Cannot write " + path + ": not a regular file");
    }
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(std::filesystem::status("/dev/null").type(), std::filesystem::file_type::character);
    // Just the FIFO and the link to it remain, so a refusal leaves no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

}  // namespace
}  // namespace tq
