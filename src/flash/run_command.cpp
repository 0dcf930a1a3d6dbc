// One command at a time, and what it did.

#include "flash/commands.h"

namespace tq {

CommandResult RunAsCommand(Session& s, const CommandOptions& options,
                           const std::function<CommandOutcome(Session&)>& body) {
    CommandResult result;
    if (s.state.CommandRunning) {
        result.outcome = CommandOutcome::Busy;
        return result;
    }
    CommandScope scope(s.state, options);
    if (const auto& active = s.link.ActiveDevice) {
        const hid::DeviceInfo& info = active->info();
        result.device = {info.path, info.serial, info.attributes.vendorId,
                         info.attributes.productId, info.attributes.versionNumber};
    }
    const std::uint32_t start = s.pump.tickMs();
    result.outcome = body(s);
    result.elapsedMs = s.pump.tickMs() - start;

    const AppState& st = s.state;
    const CommandTally& tally = st.Tally;
    result.statusText = tally.statusText;
    if (result.outcome != CommandOutcome::Succeeded && st.FirstFailure) {
        result.phase = st.FirstFailure->phase;
        result.address = st.FirstFailure->address;
        result.statusCode = st.FirstFailure->status;
        result.reason = st.FirstFailure->reason;
    }
    result.regionStart = st.FlashRegion.startAddress;
    result.regionLength = st.FlashRegion.length;
    result.file = tally.file;
    result.fileProblem = tally.fileProblem;
    result.bytesWritten = tally.bytesWritten;
    if (tally.verifyComplete) result.verifiedRange = {tally.verifiedStart, tally.verifiedLength};
    result.imageChecksum = tally.imageChecksum;
    result.warnings = tally.warnings;
    result.timedMs = tally.timedMs;
    return result;
}

}  // namespace tq
