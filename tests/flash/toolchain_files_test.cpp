// HEX files as other toolchains write them (GNU objcopy for AVR, MSP430 and 32-bit targets,
// 8051 and PIC compilers' own writers), and the bundled example firmware.

#include <gtest/gtest.h>

#include "app/queue_pump.h"
#include "flash/confirm.h"
#include "flash/hex_file.h"
#include "image/image.h"
#include "support/recording_panel.h"

namespace tq {
namespace {

std::string HexFile(const std::string& name) {
    return std::string(TQ_TEST_DATA_DIR) + "/hex/" + name;
}

TEST(ToolchainFiles, LoadAsTheirRecordsSay) {
    struct Case {
        const char* file;
        const char* checksum;
        std::uint16_t highest;
        int firstBad, bad;
    };
    const Case cases[] = {
        // 16-byte records from 0, LF, no extended records.
        {"avr-objcopy-lf.hex", "00FE-D755", 0x0050, 0, 0},
        // Data across 64 KiB: the type 02 segment records 1000 and 2000 are reported; their
        // records are still stored at their 16-bit addresses.
        {"avr-large-objcopy-lf.hex", "00FE-E5BD", 0xFFF0, 1, 2},
        // CRLF, records of 3, 8, 16 and 5 bytes.
        {"keil-8051-crlf.hex", "00FE-F0D7", 0x8020, 0, 0},
        // Code at 0x8000, vectors at 0xFFE0, a type 03 start address (stored at 0..3).
        {"msp430-objcopy-lf.hex", "00FE-BE5E", 0xFFF0, 0, 0},
        // Type 04 upper address 0010 (reported) and a type 05 start address.
        {"objcopy-linear-crlf.hex", "00FE-E834", 0x8020, 1, 1},
        // CRLF, type 04 records 0000 (fine) and 0030 for the configuration words (reported).
        {"pic-xc8-crlf.hex", "00FE-E96A", 0x0010, 5, 1},
    };
    for (const auto& c : cases) {
        test::RecordingPanel panel;
        QueuePump pump;
        Session s(panel, pump);
        const HexLoadResult r = LoadHexFile(s, HexFile(c.file));
        ASSERT_TRUE(r.opened) << c.file;
        EXPECT_EQ(FormatChecksum(r.checksum), c.checksum) << c.file;
        EXPECT_EQ(r.highestAddress, c.highest) << c.file;
        EXPECT_EQ(r.firstBadLine, c.firstBad) << c.file;
        EXPECT_EQ(r.badLines, c.bad) << c.file;
        EXPECT_EQ(r.checksumErrorLines, 0) << c.file;
    }
}

TEST(ToolchainFiles, Msp430VectorsAndStartRecord) {
    test::RecordingPanel panel;
    QueuePump pump;
    Session s(panel, pump);
    LoadHexFile(s, HexFile("msp430-objcopy-lf.hex"));
    const Image& image = s.state.FileImage;
    EXPECT_EQ(image[0xFFFE], 0x00);  // reset vector 0x8000
    EXPECT_EQ(image[0xFFFF], 0x80);
    EXPECT_EQ(image[0x8045], 0x2B);  // last byte of the 6-byte record at 0x8040
    EXPECT_EQ(image[0x8046], 0xFF);
    // The start address record ":0400000300008000" lands at 0..3 like data.
    EXPECT_EQ(image[0x0002], 0x80);
}

TEST(ExampleFirmware, CleanSummaryWhereItBelongs) {
    struct Case {
        const char* file;
        DownloadMode mode;
        bool bootLoaderCheck;
        const char* warning;
    };
    const Case cases[] = {
        {"example-firmware.hex", NoMode, false, ""},
        {"example-firmware.hex", ExtDownload, true, ""},
        // Its vectors lie in the boot loader's area.
        {"example-firmware.hex", BootLoader, true, "\n\nAddress Overwrite BootLoader!!"},
        {"example-firmware-bootloader.hex", BootLoader, true, ""},
        {"example-firmware-bootloader.hex", OnBoard, true, ""},
        {"example-firmware-bootloader.hex", ExtDownload, true, "\n\nInterrupt Vector no value!!"},
    };
    for (const auto& c : cases) {
        test::RecordingPanel panel;
        QueuePump pump;
        Session s(panel, pump);
        s.state.Mode = c.mode;
        const std::string file = std::string(TQ_PROJECT_DATA_DIR) + "/" + c.file;
        const auto summary = BuildDownloadSummary(s, file, c.bootLoaderCheck);
        ASSERT_TRUE(summary) << c.file;
        EXPECT_EQ(summary->text, "File: " + file +
                                     "\n\n1. Descriptor: TQ26B41 Example Firmware\n2. F/W Ver: "
                                     "1.00\n\nChecksum: " +
                                     FormatChecksum(summary->checksum) + c.warning)
            << c.file << " mode " << c.mode;
        EXPECT_EQ(ImageEnd(s.state.FileImage), 0x8FFF);
        for (std::uint32_t a = kCpInfoAddress; a < kCpInfoAddress + 12U; ++a)
            EXPECT_EQ(s.state.FileImage[a], 0xFF) << c.file;
    }
}

}  // namespace
}  // namespace tq
