// One command at a time, and what it did.

#include "app/reporting.h"
#include "flash/commands.h"

namespace tq {

CommandResult RunAsCommand(Session& s, CommandKind kind, const CommandOptions& options,
                           const CommandBody& body) {
    CommandResult result;
    result.kind = kind;
    if (s.state.CommandRunning) {
        result.outcome = CommandOutcome::Busy;
        return result;
    }
    CommandScope scope(s.state);
    if (const auto& active = s.link.ActiveDevice) {
        const hid::DeviceInfo& info = active->info();
        result.device = {info.path, info.serial, info.attributes.vendorId,
                         info.attributes.productId, info.attributes.versionNumber};
    }
    const std::uint32_t start = s.pump.tickMs();
    // What this command's init reads, not an earlier command's block: a chip may have been
    // changed on the burner in between.
    s.state.CpInfoValid = false;
    result.outcome = body(s, options, result);
    if (s.state.Mode == ExtDownload && s.state.CpInfoValid)
        result.calibrationBlock = s.state.CpInfo;
    result.elapsedMs = s.pump.tickMs() - start;
    // A failure met on the way of a command that went well in the end is no failure of it.
    if (result.succeeded()) result.failure.reset();
    result.regionStart = s.state.FlashRegion.startAddress;
    result.regionLength = s.state.FlashRegion.length;
    return result;
}

const char* OutcomeName(CommandOutcome outcome) {
    switch (outcome) {
        case CommandOutcome::Succeeded:
            return "Succeeded";
        case CommandOutcome::Failed:
            return "Failed";
        case CommandOutcome::Aborted:
            return "Aborted";
        case CommandOutcome::Cancelled:
            return "Cancelled";
        case CommandOutcome::Refused:
            return "Refused";
        case CommandOutcome::Busy:
            return "Busy";
        case CommandOutcome::BadFile:
            return "BadFile";
    }
    return "?";
}

CommandOutcome EndLongCommand(Session& s, CommandKind kind, std::uint32_t start, const Step& run,
                              CommandOutcome outcome, CommandResult& result) {
    result.failure = run.failure;
    if (outcome != CommandOutcome::Succeeded) LogFailure(s, run.failure);
    result.timedMs = s.pump.tickMs() - start;
    s.panel.showElapsed(result.timedMs);
    s.panel.commandEnded(kind, s.state.Mode);
    return outcome;
}

void LogFailure(Session& s, const std::optional<Failure>& failure) {
    if (failure) LogLine(s.panel, DescribeFailure(*failure), Colour::Red);
}

}  // namespace tq
