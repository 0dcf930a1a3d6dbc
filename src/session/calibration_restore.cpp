#include "session/calibration_restore.h"

#include "records/redaction.h"

namespace tq {

std::vector<std::string> RestoreCommandWords(const RunOptions& options,
                                             const AcceptedDevice& device,
                                             const std::string& backup) {
    std::vector<std::string> words = {"tq26b41-flash-cli", "download"};
    auto add = [&words](std::string_view option, std::string_view value) {
        words.push_back(std::string(option) + " " + ShellWord(value));
    };
    // A job names its firmware and fixes the download options.
    const bool job = !options.jobFile.empty();
    if (job) {
        add("--job", options.jobFile);
    } else {
        words.push_back(options.hexFile ? ShellWord(*options.hexFile) : "FILE");
    }
    if (options.simulate) {
        add("--simulate", *options.simulate);
        if (options.count > 1) add("--count", std::to_string(options.count));
    }
    if (!device.serial.empty()) {
        add("--serial", device.serial);
    } else {
        add("--device", device.path);
    }
    if (!job) {
        if (options.verify) words.emplace_back("--verify");
        if (options.noI2c) words.emplace_back("--no-i2c");
        if (options.setLdo) add("--set-ldo", *options.setLdo);
    }
    // The board's record goes where the run's went (a password is never shown: it is to be
    // typed in again).
    if (options.records) add("--records", records::MaskPasswords(*options.records));
    if (options.noRecords) words.emplace_back("--no-records");
    if (!options.station.empty()) add("--station", options.station);
    add("--restore-calibration", backup);
    return words;
}

void NoteCalibrationRestore(const RunOptions& options, const AppState& state, RunSummary& summary) {
    summary.calibrationRestore.reset();
    if (!summary.device) return;
    RunSummary::CalibrationRestore restore;
    // The journal named a backup for a chip found without its block, and the run stopped for
    // it (a run that programmed another block over it, or went on with --force, did not).
    constexpr std::string_view kMissing = "the calibration block is missing";
    if (state.MissingCalibration && summary.failureReason == kMissing) {
        restore.reason = kMissing;
        restore.backup = state.MissingCalibration->backup.string();
    } else if (!state.CalibrationJournalFile.empty()) {
        // The entry stays only when the block this run erased was not confirmed back; it names
        // the backup the log names.
        restore.reason = "the calibration block was not restored";
        restore.backup = !state.CalibrationBackupFile.empty() ? state.CalibrationBackupFile
                                                              : state.RestoredCalibrationFile;
    }
    if (restore.backup.empty()) return;
    restore.command = RestoreCommandWords(options, *summary.device, restore.backup);
    summary.calibrationRestore = std::move(restore);
}

}  // namespace tq
