#pragma once
// What a store keeps of the run that took a number (its run id, host and process), so that a
// number whose run ended without settling it is found, and the statements that find and
// settle those: from the run's record when the store holds it, else as interrupted.  Also
// the registered counters as a list, for a new job's registration to compare with.

#include <string>
#include <vector>

#include "records/record_sql.h"
#include "records/record_store.h"

namespace tq::records::sql {

/// The migration that adds the claims (schema version 5): the run id, host, process id and
/// mark of each given number, the state "interrupted", and on each counter whether it was
/// registered on purpose and what its boards carry (firmware, serial field).
std::vector<std::string> SerialClaimsSchema(Dialect dialect);

/// Every counter, by name: RecordStore::jobs's statement and its rows.
Statement JobsStatement();
std::vector<RegisteredJob> JobsFromRows(const Rows& rows);

/// The numbers given to runs on host (or to runs of a version that kept no host), of every
/// job.
Statement GivenOnHostStatement(Dialect dialect, const std::string& host);

/// RecordStore::settleEndedRun's statement: one UPDATE that gives back the new state.
Statement SettleEndedRunStatement(Dialect dialect, const SerialEntry& entry);
/// The state that statement gave back: still given when it changed nothing.
SerialState SettledState(const Rows& rows);
/// What a store says when settling entry fails.
std::string SettleEndedRunFailure(const SerialEntry& entry);

/// RecordStore::settleFromRecord's statement; none (empty text) for a record without a job,
/// a number or a run id.
Statement SettleFromRecordStatement(Dialect dialect, const RunRecord& record);

}  // namespace tq::records::sql
