/*
 * Turns a finished run's summary and log into a production record, hands it to the store and
 * copies the outcome back into the summary. RecordsRefusal puts the same options through
 * ChooseRecordTarget as KeepRunRecord does later, so the check made before a run and the storing
 * after it follow one choice. Messages go to stderr.
 */
#include "cli/run_record.h"

#include <unistd.h>

#include <cstdio>

#include "image/text_format.h"
#include "session/production_record.h"

namespace tq::cli {

namespace {

// The escape codes are left out when stderr is redirected, so a captured file holds plain text.
// ShownText is applied to the line alone; the colour codes around it must reach the terminal
// unescaped.
void PrintLine(const std::string& line, const char* colourCode) {
    const bool colour = isatty(STDERR_FILENO) != 0;
    std::fprintf(stderr, "%s%s%s\n", colour ? colourCode : "", ShownText(line).c_str(),
                 colour ? "\033[0m" : "");
}

}  // namespace

std::string RecordsRefusal(const DeviceOptions& options) {
    // The null warning pointer asks for the refusal alone; KeepRunRecord is where the settings
    // warning gets printed.
    return ChooseRecordTarget(options.records, options.noRecords, options.station, nullptr).refusal;
}

void KeepRunRecord(const DeviceOptions& options, RunSummary& summary, const std::string& log) {
    std::string warning;
    const RecordTarget target =
        ChooseRecordTarget(options.records, options.noRecords, options.station, &warning);
    if (!warning.empty())
        std::fprintf(stderr, "Record settings ignored: %s\n", ShownText(warning).c_str());

    records::RunRecord record;
    record.command = options.command;
    record.mode = ModeText(summary.modeIndex);
    // Without a device the device fields keep the values a new RunRecord starts with.
    if (summary.device) {
        record.devicePath = summary.device->path;
        record.deviceSerial = summary.device->serial;
        record.vendorId = summary.device->vendorId;
        record.productId = summary.device->productId;
        record.deviceVersion = summary.device->version;
    }
    record.filePath = summary.file;
    record.imageChecksum = summary.checksum;
    record.region = summary.region;
    record.resultText = summary.result;
    record.exitStatus = summary.exitCode;
    record.failurePhase = summary.failurePhase;
    record.failureAddress = summary.failureAddress;
    record.failureReason = summary.failureReason;
    record.bytesWritten = summary.bytesWritten;
    record.verified = summary.verified;
    record.elapsedMs = summary.elapsedMs;
    record.log = log;

    const RecordOutcome outcome = StoreRecord(target, std::move(record));
    summary.recordAttempted = outcome.attempted;
    summary.recordId = outcome.id;
    summary.recordStore = outcome.store;
    summary.recordError = outcome.error;
    summary.recordSpooled = outcome.spooled;
    summary.recordLost = outcome.lost();
    // Only the delivered line obeys quiet; the outbox error and the outcome line below are printed
    // in quiet runs too.
    if (!options.quiet && !DeliveredLine(outcome).empty()) PrintLine(DeliveredLine(outcome), "");
    if (!outcome.outboxError.empty()) PrintLine(outcome.outboxError, "\033[33m");
    // Spooled: kept, and delivered later; lost: the board has no record.
    if (const std::string line = RecordOutcomeLine(outcome); !line.empty())
        PrintLine(line, outcome.spooled ? "\033[33m" : "\033[31m");
}

}  // namespace tq::cli
