#include "records/ended_runs.h"

#include "platform/identity.h"
#include "platform/process.h"

namespace tq::records {

namespace {

/// Whether entry's run has surely ended.  One of a version that kept no claim cannot settle
/// it any more (it refuses a store of this schema), whether it runs or not.
bool RunEnded(const SerialEntry& entry, const std::string& host) {
    if (entry.runId.empty() && entry.host.empty() && entry.pid == 0) return true;
    if (host.empty() || entry.host != host) return false;
    return StateOf({entry.pid, entry.processMark}) == ProcessState::Ended;
}

}  // namespace

std::optional<EndedRuns> SettleEndedRuns(RecordStore& store, std::string* error) {
    const std::string host = HostName();
    const auto given = store.givenSerials(host, error);
    if (!given) return std::nullopt;
    EndedRuns ended;
    for (const SerialEntry& entry : *given) {
        if (!RunEnded(entry, host)) continue;
        SerialState became = SerialState::Given;
        if (!store.settleEndedRun(entry, &became, error)) return std::nullopt;
        if (became == SerialState::Interrupted) {
            ended.interrupted.push_back(entry);
            ended.interrupted.back().state = became;
        } else if (became != SerialState::Given) {
            ++ended.settled;
        }
    }
    return ended;
}

SerialClaim ClaimOfThisProcess(const std::string& station, const std::string& runId) {
    const ProcessIdentity self = CurrentProcess();
    return {station, runId, HostName(), self.pid, self.mark};
}

std::string InterruptedLine(const SerialEntry& entry) {
    return "Interrupted board: number " + std::to_string(entry.number) + " of the job " +
           entry.job + ", given to station " + entry.station + " at " + entry.timeUtc +
           "; its run ended without a record, and the board may carry the number: it is never "
           "given again.";
}

}  // namespace tq::records
