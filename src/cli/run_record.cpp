/*
 * Writes a record notice to stderr in a fixed order: settings warning, delivery, outbox error,
 * then the outcome of the record itself. An empty text is skipped.
 */
#include "cli/run_record.h"

#include <cstdio>

#include "image/text_format.h"
#include "platform/terminal.h"

namespace tq::cli {

namespace {

void PrintLine(const std::string& line, const char* colourCode) {
    const bool colour = IsTerminal(stderr);
    // The colour codes stay outside ShownText, which would escape them like other control
    // characters; without a terminal they are left out.
    std::fprintf(stderr, "%s%s%s\n", colour ? colourCode : "", ShownText(line).c_str(),
                 colour ? "\033[0m" : "");
}

}  // namespace

void TellRecord(const DeviceOptions& options, const RecordNotice& notice) {
    if (!notice.settingsWarning.empty())
        std::fprintf(stderr, "Record settings ignored: %s\n",
                     ShownText(notice.settingsWarning).c_str());
    const RecordOutcome& outcome = notice.outcome;
    // Being quiet drops this line alone; the warnings and errors still print.
    if (!options.quiet && !DeliveredLine(outcome).empty()) PrintLine(DeliveredLine(outcome), "");
    if (!outcome.outboxError.empty()) PrintLine(outcome.outboxError, "\033[33m");
    // Spooled: kept, and delivered later; lost: the board has no record.
    if (const std::string line = RecordOutcomeLine(outcome); !line.empty())
        PrintLine(line, outcome.spooled ? "\033[33m" : "\033[31m");
}

}  // namespace tq::cli
