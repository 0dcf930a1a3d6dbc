#include "session/run_outcome.h"

#include <utility>

#include "app/reporting.h"
#include "image/calibration_backup.h"
#include "image/image.h"
#include "session/production_record.h"

namespace tq {

void TakeCommandResult(RunOutcome& run, const CommandResult& result, const CommandOptions& options,
                       DownloadMode mode, const Image& readBack) {
    const CommandOutcome outcome = result.outcome;
    run.modeIndex = mode;
    run.region = RegionText(result.regionStart, result.regionLength);
    run.result = result.statusText;
    // These end without a status-line text of their own.
    if (outcome == CommandOutcome::Cancelled) run.result = "Cancelled: not confirmed.";
    if (outcome == CommandOutcome::Refused) run.result = "Find multiple devices!";
    if (outcome == CommandOutcome::Busy) run.result = "Busy.";
    if (outcome == CommandOutcome::BadFile) run.result = result.fileProblem;
    // An abort during the verify (or a read) leaves the status line as the passes left it:
    // what the run came to says that the flash was not compared (or read) to the end.
    if (outcome == CommandOutcome::Aborted && !result.verifiedRange) {
        if (run.result == "Download Success." || run.result == "Flash Test Success.")
            run.result = "Aborted during the verify: the flash was not compared to the end.";
        if (run.result == "Read Success.")
            run.result = "Aborted during the read: the flash was not read to the end.";
    }
    const bool download = result.kind == CommandKind::Download;
    const bool flashTest = result.kind == CommandKind::FlashTest;
    const bool writes = (download || flashTest) && !options.verifyOnly;
    if (writes) run.bytesWritten = static_cast<int>(result.bytesWritten);
    // Verified only when a verify pass compared the whole region, and the run went well: a
    // download asked to verify, and every flash test, whose read-back compares the whole
    // pattern.
    const bool verifies = download ? options.verify || options.verifyOnly : flashTest;
    run.verified = verifies && result.succeeded() && result.verifiedRange.has_value();
    run.warnings = result.warnings;
    run.elapsedMs = result.elapsedMs;
    run.failurePhase = result.phaseName();
    run.failureAddress = result.failureAddress();
    run.failureStatus = result.failureStatus();
    run.failureReason = result.failureReason();
    if (download && result.imageChecksum) {
        // The checksum the confirmation showed, of the image as it was loaded.
        run.checksum = FormatChecksum(*result.imageChecksum);
    } else if (result.kind == CommandKind::Read && result.succeeded()) {
        run.checksum = FormatChecksum(ReadBackChecksum(readBack, mode));
    }
    if (download) {
        run.job = options.jobName;
        if (options.serial) {
            run.serialNumber = options.serial->number;
            run.runId = options.serial->runId;
        }
        if (result.serialImageChecksum)
            run.serialChecksum = FormatChecksum(*result.serialImageChecksum);
    }
    if (!result.file.empty()) run.file = result.file;
    run.fileSha256 = result.fileSha256;
    // A blank block tells no chip from another.  The bytes as the log shows them, without the
    // space HexBytes ends them with.
    run.calibrationBlock.clear();
    if (result.calibrationBlock && !IsBlankCalibration(*result.calibrationBlock)) {
        run.calibrationBlock = HexBytes(*result.calibrationBlock);
        while (!run.calibrationBlock.empty() && run.calibrationBlock.back() == ' ')
            run.calibrationBlock.pop_back();
    }
    if (!run.board && !result.device.path.empty()) run.board = result.device;
}

records::RunRecord RecordOf(const RunOutcome& run, std::string log) {
    records::RunRecord record;
    record.command = run.command;
    record.mode = ModeText(run.modeIndex);
    if (run.board) {
        record.devicePath = run.board->path;
        record.deviceSerial = run.board->serial;
        record.vendorId = run.board->vendorId;
        record.productId = run.board->productId;
        record.deviceVersion = run.board->version;
    }
    record.filePath = run.file;
    record.imageChecksum = run.checksum;
    record.region = run.region;
    record.resultText = run.result;
    record.exitStatus = run.exitCode;
    record.failurePhase = run.failurePhase;
    record.failureAddress = run.failureAddress;
    record.failureReason = run.failureReason;
    record.bytesWritten = run.bytesWritten;
    record.verified = run.verified;
    record.elapsedMs = run.elapsedMs;
    record.job = run.job;
    record.serialNumber = run.serialNumber;
    record.serialImageChecksum = run.serialChecksum;
    record.runId = run.runId;
    record.fileSha256 = run.fileSha256;
    record.calibrationBlock = run.calibrationBlock;
    record.attempt = run.attempt;
    record.log = std::move(log);
    return record;
}

}  // namespace tq
