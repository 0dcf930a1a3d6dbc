// The record of a run says what went onto the chip: the digest of the bytes the command
// loaded and programmed, and the chip's calibration block as this run's init read it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/sha256_hex.h"
#include "flash/commands.h"
#include "flash/flash_rig.h"
#include "image/image.h"
#include "records/record_store.h"
#include "session/production_record.h"
#include "session/run_outcome.h"

namespace tq::test {
namespace {

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

records::RunRecord RecordOfResult(FlashRig& rig, const char* command, const CommandResult& result) {
    RunOutcome run;
    run.command = command;
    TakeCommandResult(run, result, rig.options, rig.s->state.Mode, rig.s->state.ReadBackImage);
    return RecordOf(run, "log");
}

TEST(RunRecord, AFileReplacedDuringTheRunIsRecordedAsWhatWasProgrammed) {
    FlashRig rig(ExtDownload);
    const Image programmed = Firmware(0xFFFF);
    const std::string file = FirmwareFile(programmed, 0xFFFF, TestName());
    const std::string loaded = Bytes(file);
    // Another firmware under the same name, written once the file has been loaded (the init
    // comes after the question), long before the record is kept.
    Image other = programmed;
    other[0x8100] ^= 0xFF;
    const std::string replacement = FirmwareFile(other, 0xFFFF, TestName() + "-other");
    rig.panel.onLog = [&](const std::string& line) {
        if (line == "Read CP Information")
            std::filesystem::copy_file(replacement, file,
                                       std::filesystem::copy_options::overwrite_existing);
    };
    rig.options.file = file;
    rig.panel.answers = {true};
    const CommandResult result = RunDownload(*rig.s, rig.options);
    ASSERT_EQ(result.outcome, CommandOutcome::Succeeded);
    ASSERT_EQ(Bytes(file), Bytes(replacement));
    EXPECT_EQ(rig.Flash(0x8100, 1).front(), programmed[0x8100]);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "tq_run_record_test" / TestName();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    RecordTarget target;
    target.location = (dir / "records.sqlite3").string();
    const RecordOutcome kept = StoreRecord(target, RecordOfResult(rig, "download", result));
    ASSERT_GT(kept.id, 0) << kept.error;
    std::string error;
    const auto store = records::OpenRecordStore(target.location, &error);
    ASSERT_NE(store, nullptr) << error;
    const auto record = store->find(kept.id, &error);
    ASSERT_TRUE(record.has_value()) << error;
    EXPECT_EQ(record->fileSha256, app::Sha256Hex(loaded));
    EXPECT_NE(record->fileSha256, app::Sha256Hex(Bytes(replacement)));
    EXPECT_EQ(record->imageChecksum, FormatChecksum(ImageChecksum(programmed)));
    // The chip, told apart from others on the burner by its calibration block.
    EXPECT_EQ(record->calibrationBlock, "11 22 33 44 55 66 77 80 99 AA BB CC");
}

TEST(RunRecord, ARunKeepsOnlyTheCalibrationBlockItsOwnInitRead) {
    FlashRig rig(ExtDownload);
    const CommandResult connect = RunConnect(*rig.s, rig.options);
    ASSERT_EQ(connect.outcome, CommandOutcome::Succeeded);
    EXPECT_EQ(RecordOfResult(rig, "connect", connect).calibrationBlock,
              "11 22 33 44 55 66 77 80 99 AA BB CC");
    // A restart reads no block: the chip on the burner may be another one by now.
    const CommandResult restart = RunRestart(*rig.s, rig.options);
    EXPECT_EQ(RecordOfResult(rig, "restart", restart).calibrationBlock, "");
    // A file that cannot be read has no digest.
    rig.options.file = "/nonexistent/firmware.hex";
    const CommandResult refused = RunDownload(*rig.s, rig.options);
    EXPECT_EQ(refused.outcome, CommandOutcome::BadFile);
    EXPECT_EQ(RecordOfResult(rig, "download", refused).fileSha256, "");
}

TEST(RunRecord, AnAbortDuringTheVerifyOrTheReadIsNoSuccessInTheRunsResult) {
    // The status line keeps what the passes showed; the run, its record, table and events
    // say that it was aborted.
    struct Case {
        int mode;
        CommandResult (*command)(Session&, const CommandOptions&);
        const char* result;
    };
    const char* const notCompared =
        "Aborted during the verify: the flash was not compared to the end.";
    for (const Case& c :
         {Case{BootLoader, RunDownload, notCompared}, Case{ExtDownload, RunFlashTest, notCompared},
          Case{OnBoard, RunRead, "Aborted during the read: the flash was not read to the end."}}) {
        FlashRig rig(c.mode);
        const std::uint16_t end = c.mode == ExtDownload ? 0xFFFF : 0x8FFF;
        rig.options.file = FirmwareFile(Firmware(end), end, TestName() + std::to_string(c.mode));
        rig.options.verify = true;
        rig.panel.answers = {true};
        int reads = 0;
        rig.panel.onLog = [&](const std::string& line) {
            if (line.rfind("Read ", 0) == 0 && ++reads == 5) Abort(*rig.s);
        };
        const CommandResult result = c.command(*rig.s, rig.options);
        ASSERT_EQ(result.outcome, CommandOutcome::Aborted) << c.result;
        RunOutcome run;
        TakeCommandResult(run, result, rig.options, rig.s->state.Mode, rig.s->state.ReadBackImage);
        EXPECT_EQ(run.result, c.result);
        EXPECT_FALSE(run.verified);
    }
}

}  // namespace
}  // namespace tq::test
