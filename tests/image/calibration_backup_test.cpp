// Calibration backups: named safely, never replaced, and read back strictly.

#include "image/calibration_backup.h"

#include <gtest/gtest.h>

#include "support/temp_file.h"

namespace tq::test {
namespace {

// Runs the naming, writing, reading and comparing of 12-byte calibration backups on fixed input.
// kBlock is both what gets written and what every accepted text must read back as. Its bytes all
// differ and none is FF, so a shifted, swapped or blank byte shows up in a comparison.
const CpBlock kBlock = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x80, 0x99, 0xAA, 0xBB, 0xCC};

// The serial is cleaned byte by byte: each slash, the space and both bytes of the UTF-8 letter
// become one underscore, so "b/" and that letter end as "b___". Dots stay.
TEST(CalibrationBackupTest, NamesCarryTheUtcTimeAndACleanSerial) {
    const std::time_t when = 1797402312;  // 2026-12-16 06:25:12 UTC
    EXPECT_EQ(CalibrationBackupName(when, "SIM1"), "20261216-062512-SIM1.hex");
    EXPECT_EQ(CalibrationBackupName(when, "../a b/\xC3\xA9"), "20261216-062512-.._a_b___.hex");
    EXPECT_EQ(CalibrationBackupName(when, ""), "20261216-062512-noserial.hex");
}

TEST(CalibrationBackupTest, WritesNewFilesThatReadBack) {
    TempFolder dir;
    std::string error;
    const auto first = WriteCalibrationBackup(dir.path() / "cal", "SIM1", kBlock, &error);
    ASSERT_TRUE(first) << error;
    // Same folder, same serial and normally the same second, so the time in the name can't keep
    // the two files apart.
    const auto second = WriteCalibrationBackup(dir.path() / "cal", "SIM1", kBlock, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_NE(*first, *second) << "a backup is never replaced";
    EXPECT_EQ(ReadCalibrationBackup(*first, &error), kBlock) << error;

    EXPECT_FALSE(WriteCalibrationBackup({}, "SIM1", kBlock, &error));
    // *first is a regular file, so no folder can be made below it.
    EXPECT_FALSE(WriteCalibrationBackup(*first / "x", "SIM1", kBlock, &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(CalibrationBackupTest, ReadsOnlyWholeUndamagedBlocks) {
    TempFolder dir;
    // The block lies at FFC4 to FFCF, so in the record that starts at FFC0 it begins at data byte
    // 4. The 0B record is well formed but stops at FFCE, and the blank one has a correct checksum:
    // both are refused for what they hold, not for their form.
    struct Case {
        const char* text;
        const char* error;  // nullptr: reads kBlock
    } cases[] = {
        {":0CFFC400112233445566778099AABBCC0B\n:00000001FF\n", nullptr},
        // Spread over two records, CRLF, within a larger record.
        {":04FFC400112233448F\r\n:08FFC8005566778099AABBCCB5\r\n", nullptr},
        {":10FFC000FFFFFFFF112233445566778099AABBCC0F\n", nullptr},
        {":0CFFC400112233445566778099AABBCC0C\n", "line 1 is not a valid data record"},
        {":0CFFC400112233445566778099AABB\n", "line 1 is not a valid data record"},
        {":0BFFC400112233445566778099AABBD8\n", "does not hold all 12 bytes"},
        {":0CFFC400FFFFFFFFFFFFFFFFFFFFFFFF3D\n", "blank"},
        {"", "does not hold all 12 bytes"},
    };
    for (const auto& c : cases) {
        const auto path = dir.write("b.hex", c.text);
        std::string error;
        const auto block = ReadCalibrationBackup(path, &error);
        if (c.error == nullptr) {
            EXPECT_EQ(block, kBlock) << c.text << error;
        } else {
            EXPECT_FALSE(block) << c.text;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
        }
    }
    std::string error;
    EXPECT_FALSE(ReadCalibrationBackup(dir.path(), &error)) << "a folder is no backup";
    EXPECT_FALSE(ReadCalibrationBackup(dir.path() / "missing.hex", &error));
}

TEST(CalibrationBackupTest, TellsAnInterruptedWriteBackFromACalibration) {
    CpBlock half = kBlock;
    // Offsets 10 and 11 are FFCE and FFCF. Left at FF while the other ten bytes agree, they mark a
    // write that stopped early; a differing byte that is not FF, such as 10 for 11, does not.
    half[10] = half[11] = 0xFF;
    EXPECT_TRUE(IsPartOfCalibration(half, kBlock));
    EXPECT_FALSE(IsPartOfCalibration(kBlock, kBlock)) << "whole";
    CpBlock other = kBlock;
    other[0] = 0x10;
    EXPECT_FALSE(IsPartOfCalibration(other, kBlock)) << "another chip's";
}

}  // namespace
}  // namespace tq::test
