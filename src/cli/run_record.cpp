#include "cli/run_record.h"

#include <cstdio>

#include "image/text_format.h"
#include "platform/terminal.h"
#include "session/production_record.h"

namespace tq::cli {

namespace {

void PrintLine(const std::string& line, const char* colourCode) {
    const bool colour = IsTerminal(stderr);
    std::fprintf(stderr, "%s%s%s\n", colour ? colourCode : "", ShownText(line).c_str(),
                 colour ? "\033[0m" : "");
}

}  // namespace

std::string RecordsRefusal(const DeviceOptions& options) {
    return ChooseRecordTarget(options.records, options.noRecords, options.station, nullptr).refusal;
}

void KeepRunRecord(const DeviceOptions& options, RunSummary& summary, const std::string& log,
                   RecordWriter* writer) {
    // A board that got no number was not touched: there is no run of it to keep.
    if (summary.noNumber) return;
    std::string warning;
    const RecordTarget target =
        ChooseRecordTarget(options.records, options.noRecords, options.station, &warning);
    if (!warning.empty() && target.refusal.empty())
        std::fprintf(stderr, "Record settings ignored: %s\n", ShownText(warning).c_str());

    RecordOutcome outcome;
    if (target.refusal.empty()) {
        outcome = writer != nullptr ? writer->keep(target, RecordOf(summary, log))
                                    : StoreRecord(target, RecordOf(summary, log));
    } else {
        // The settings were refused before the run; changed during it, they keep the record
        // nowhere, and the run says so.
        outcome.attempted = true;
        outcome.error = target.refusal;
    }
    summary.recordAttempted = outcome.attempted;
    summary.recordId = outcome.id;
    summary.recordStore = outcome.store;
    summary.recordError = outcome.error;
    summary.recordSpooled = outcome.spooled;
    summary.recordLost = outcome.lost();
    if (!options.quiet && !DeliveredLine(outcome).empty()) PrintLine(DeliveredLine(outcome), "");
    if (!outcome.outboxError.empty()) PrintLine(outcome.outboxError, "\033[33m");
    // Spooled: kept, and delivered later; lost: the board has no record.
    if (const std::string line = RecordOutcomeLine(outcome); !line.empty())
        PrintLine(line, outcome.spooled ? "\033[33m" : "\033[31m");
}

}  // namespace tq::cli
