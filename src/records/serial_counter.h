#pragma once
// The serial numbers of production jobs, as both stores keep them: one counter row per job
// (serial_jobs) and one row per number given (serial_numbers).  The steps of registering a
// job, taking a number and settling it are written once here; each store runs their
// statements through its own connection, inside the transaction it opens and commits.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_sql.h"
#include "records/record_store.h"

namespace tq::records::sql {

/// The statements that create the two tables of the counters (part of schema version 4).
std::vector<std::string> CounterSchema(Dialect dialect);

/// RecordStore::registerJob's work in statements that need no transaction around them: the
/// counter is inserted unless its name is there, then compared with the one stored, which is
/// marked registered on purpose when it was made on first use.
bool RegisterJob(Dialect dialect, const JobCounter& counter, const std::string& storeName,
                 const RunStatement& run, std::string* error, bool* otherContents,
                 Registration* how);

/// RecordStore::allocateSerial's work in SQLite, inside the BEGIN IMMEDIATE transaction the
/// store opened and commits only when a number comes back: the counter read, a released
/// number given again (when the job reuses them) or else the counter moved on and the number
/// recorded as given.  An exhausted counter changes nothing.
std::optional<std::uint64_t> AllocateSerial(const std::string& job, const SerialClaim& claim,
                                            const std::string& storeName, const RunStatement& run,
                                            std::string* error, bool* exhausted);

/// The same work for PostgreSQL as statements to send at once, in one pipeline: BEGIN, the
/// job's advisory lock, the counter's row read FOR UPDATE, one statement that gives the
/// number, COMMIT.
std::vector<Statement> AllocationPipeline(const std::string& job, const SerialClaim& claim);

/// The number from the rows of each statement of AllocationPipeline; none with *error when
/// the job has no counter (or a damaged one), or when it is exhausted (*exhausted true).
std::optional<std::uint64_t> PipelineOutcome(const std::string& job, const std::string& storeName,
                                             const std::vector<Rows>& results, std::string* error,
                                             bool* exhausted);

/// RecordStore::settleSerial's work: one UPDATE, then (when it changed nothing) a look at why.
bool SettleSerial(Dialect dialect, const std::string& job, std::uint64_t number, bool passed,
                  const std::string& storeName, const RunStatement& run, std::string* error);

/// RecordStore::releaseSerial's work: the given number back to the counter (released).
bool ReleaseSerial(Dialect dialect, const std::string& job, std::uint64_t number,
                   const std::string& storeName, const RunStatement& run, std::string* error);

/// The columns of serial_numbers that SerialsFromRows reads, in its order.
inline constexpr const char* kSerialEntryColumns =
    "number, state, station, time_utc, job, run_uuid, host, pid, process_mark";

/// RecordStore::serials's statement and its rows.
Statement SerialsStatement(Dialect dialect, const std::string& job);
std::vector<SerialEntry> SerialsFromRows(const Rows& rows);

/// The counter of a row of digest, first_number, step, last_number, reuse_failed and
/// next_number; nullopt when a value is no number a counter can hold.
std::optional<RegisteredJob> CounterFromRow(const std::string& job,
                                            const std::vector<std::string>& row);

/// "given", "used", "retired", "released" or "interrupted".
const char* SerialStateName(SerialState state);
std::optional<SerialState> SerialStateOfName(const std::string& name);

}  // namespace tq::records::sql
