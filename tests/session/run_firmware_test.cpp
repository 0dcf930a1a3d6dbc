// The run's HEX file, read and hashed once before any device work: every board's command is
// given those bytes and their SHA-256, whatever the file holds by the time the board runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/sha256_hex.h"
#include "session/exit_status.h"
#include "session/run_checks.h"

namespace tq {
namespace {

std::filesystem::path Folder() {
    const auto dir = std::filesystem::temp_directory_path() / "tq_session_run_firmware_test" /
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(RunFirmware, TheFileIsReadOnceAndEveryBoardGetsThoseBytes) {
    const auto dir = Folder();
    const std::string first = ":0180000001FE\n:00000001FF\n";
    const auto file = dir / "fw.hex";
    std::ofstream(file, std::ios::binary) << first;
    RunOptions options;
    options.command = "download";
    options.hexFile = file.string();
    options.noRecords = true;
    RunFirmware firmware;
    ASSERT_FALSE(CheckRun(options, &firmware));
    ASSERT_TRUE(firmware.text);
    EXPECT_EQ(*firmware.text, first);
    EXPECT_EQ(firmware.sha256, app::Sha256Hex(first));
    // Replaced once the run has read it: the boards still get what was read and checked.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << ":0180000002FD\n:00000001FF\n";
    for (int board = 0; board < 2; ++board) {
        const CommandOptions command = CommandOptionsFor(options, firmware);
        ASSERT_EQ(command.fileText, firmware.text);
        EXPECT_EQ(command.fileSha256, app::Sha256Hex(first));
        EXPECT_EQ(command.file, file.string());
    }
}

TEST(RunFirmware, AFileThatCannotBeReadRefusesTheRunWithNothingRead) {
    const auto dir = Folder();
    RunOptions options;
    options.command = "download";
    options.hexFile = dir.string();  // a folder
    options.noRecords = true;
    RunFirmware firmware;
    const auto refusal = CheckRun(options, &firmware);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->check, RunRefusal::Check::HexFile);
    EXPECT_EQ(refusal->exitCode, kExitFile);
    EXPECT_EQ(refusal->message,
              "Cannot read the HEX file " + dir.string() + ": it is a directory.");
    EXPECT_FALSE(firmware.text);
}

}  // namespace
}  // namespace tq
