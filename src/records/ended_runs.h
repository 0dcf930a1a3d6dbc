#pragma once
// The numbers whose runs ended without settling them: a run killed, crashed or cut off after
// taking its number leaves it given.  A later run on the same host (or history --sync) tells
// which of this host's given numbers belong to processes that are gone, and settles each from
// its run's record, or, with none, marks it interrupted: the board may carry it.  A number of
// another host, or of a process that still runs, is left alone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_store.h"

namespace tq::records {

/// What a look for ended runs did.
struct EndedRuns {
    std::vector<SerialEntry> interrupted;  ///< numbers marked interrupted now, with their job
    std::int64_t settled = 0;              ///< numbers settled from their runs' records
};

/// Settles the given numbers of this host's ended runs in store (and of runs of a version
/// that kept no claim, which no run can settle any more).  nullopt with *error when the store
/// fails.
std::optional<EndedRuns> SettleEndedRuns(RecordStore& store, std::string* error);

/// The claim of a number taken now by this process for a run with runId at station.
SerialClaim ClaimOfThisProcess(const std::string& station, const std::string& runId);

/// "Interrupted board: number N of the job NAME, given to station S at TIME; its run ended
/// without a record, and the board may carry the number: it is never given again."
std::string InterruptedLine(const SerialEntry& entry);

}  // namespace tq::records
