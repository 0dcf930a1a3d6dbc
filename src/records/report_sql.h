#pragma once
// The statements of a line's report, shared by both stores: every figure is an aggregate the
// database computes over the runs that match the filter (counts, distinct boards, a window
// for each board's first run and for the median, GROUP BY for the series, the causes and
// the classes of elapsed time); only the figures and the listed failed runs travel.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_sql.h"
#include "records/report_data.h"

namespace tq::records::sql {

/// RecordStore::report's work: its statements run one after another through run, inside the
/// read transaction the store opened, so that all of them see the same records.  The filter
/// must have been validated.  nullopt with *error when a statement failed (run has set it) or
/// when the query's elapsed bounds do not rise.
std::optional<ReportData> Report(Dialect dialect, const ReportQuery& query, const RunStatement& run,
                                 std::string* error);

/// The upper bounds of the ten classes a report picks for elapsed times from minMs to maxMs:
/// nine bounds at a step of 10, 20, 50, 100, 200, 500, 1000, ... ms, the smallest whose ten
/// classes from minMs rounded down to the step reach maxMs (the tenth class is open above).
/// *firstFromMs: where the first class starts (minMs rounded down).  Empty when minMs > maxMs
/// (no time at all).
std::vector<std::int64_t> ElapsedClassBounds(std::int64_t minMs, std::int64_t maxMs,
                                             std::int64_t* firstFromMs);

/// Hour when the last time is at most 48 hours after the first, else Day (and Day when one
/// of them is no time "YYYY-MM-DDTHH:MM:SS[.mmm]Z").
ReportBucket BucketFor(const std::string& firstTimeUtc, const std::string& lastTimeUtc);

}  // namespace tq::records::sql
