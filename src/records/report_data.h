#pragma once
// What a line's report shows, as the store computes it from the records that match a filter:
// the headline figures, yield and throughput over time per station, the failures by phase and
// reason, the distribution of the time per board, and the failed boards themselves.  Every
// figure comes from the database's own aggregates; no record's log is read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/run_record.h"

namespace tq::records {

/// Whether the time series count per hour or per day (UTC).
enum class ReportBucket { Hour, Day };

/// What the report is asked for: the records (as history filters them) and how to cut time.
struct ReportQuery {
    RecordFilter filter;
    /// None: the store picks Hour when the records span at most two days, else Day.
    std::optional<ReportBucket> bucket;
    /// The failed boards listed at most (the newest first); their total is counted anyway.
    int failedBoardsLimit = 500;
    /// The upper bounds of the elapsed-time classes, in milliseconds (the last class holds
    /// everything above the last bound).  Empty: the store picks ten classes over the range.
    std::vector<std::int64_t> elapsedBounds;
};

/// A board: a device serial (a run without one counts as a board of its own).  Only the runs
/// that reached a device count (a device path or serial recorded).
struct ReportHeadline {
    std::int64_t runs = 0;             ///< runs that reached a device
    std::int64_t boards = 0;           ///< distinct boards
    std::int64_t firstPassBoards = 0;  ///< boards whose first run passed
    std::int64_t passedBoards = 0;     ///< boards with at least one passed run (final yield)
    std::int64_t failedRuns = 0;       ///< runs that failed
    std::int64_t medianElapsedMs = 0;  ///< median elapsed time of the passed runs (0: none)
    std::string firstTimeUtc;          ///< the first and last run's time ("" when none)
    std::string lastTimeUtc;
    std::vector<std::string> stations;  ///< the stations among the runs, sorted
};

/// One station in one hour or day.
struct ReportSeriesPoint {
    std::string bucket;             ///< "YYYY-MM-DDTHH" (Hour) or "YYYY-MM-DD" (Day), UTC
    std::string station;            ///< "" when the station was not recorded
    std::int64_t boards = 0;        ///< distinct boards with a run in the bucket
    std::int64_t passedBoards = 0;  ///< of those, the ones with a passed run in the bucket
    std::int64_t runs = 0;
    std::int64_t passedRuns = 0;
};

/// The failed runs of one phase and reason ("Verify", "Verify Error!"), most first.
struct ReportFailureCause {
    std::string phase;   ///< as the records name it; "" when the run recorded none
    std::string reason;  ///< "" when the run recorded none
    std::int64_t runs = 0;
};

/// One class of the elapsed time of the passed runs.
struct ReportElapsedClass {
    std::int64_t fromMs = 0;  ///< inclusive
    std::int64_t toMs = 0;    ///< exclusive; the last class: INT64_MAX
    std::int64_t runs = 0;
};

/// One failed run, for the table of failed boards.
struct ReportFailedRun {
    std::int64_t id = 0;
    std::string timeUtc;
    std::string station;
    std::string deviceSerial;
    std::string job;
    std::optional<std::uint64_t> serialNumber;
    std::string failurePhase;
    std::int64_t failureAddress = -1;
    std::string failureReason;
    std::string resultText;
};

struct ReportData {
    ReportBucket bucket = ReportBucket::Day;  ///< the one the series use
    ReportHeadline headline;
    std::vector<ReportSeriesPoint> series;  ///< by bucket, then station
    std::vector<ReportFailureCause> failures;
    std::vector<ReportElapsedClass> elapsed;
    std::vector<ReportFailedRun> failedRuns;  ///< newest first, at most failedBoardsLimit
    std::int64_t failedRunsTotal = 0;
};

}  // namespace tq::records
