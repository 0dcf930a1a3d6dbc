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
    /// 0 (or less) lists none.
    int failedBoardsLimit = 500;
    /// The upper bounds of the elapsed-time classes, in milliseconds (the last class holds
    /// everything above the last bound), each larger than the one before; the first class
    /// starts at 0.  Empty: the store picks ten classes over the passed runs' range, at the
    /// smallest step of 10, 20, 50, 100, 200, 500, 1000, ... ms whose ten classes, from the
    /// shortest time rounded down to the step, reach the longest (the tenth is open above).
    std::vector<std::int64_t> elapsedBounds;
};

/// A board: as BoardRule tells boards apart (a run that nothing tells apart counts as a board
/// of its own; the burner's serial never counts).  Only the runs
/// that reached a device count (a device path or serial recorded), as in the yield; every
/// figure is over the runs that match the filter, so a board's first run is its first among
/// them.  Texts sort by their bytes (station "S10" before "S2"), in both stores alike.
struct ReportHeadline {
    std::int64_t runs = 0;    ///< runs that reached a device
    std::int64_t boards = 0;  ///< distinct boards
    /// Boards whose first run (the earliest by time; of two at the same time, the one stored
    /// first) passed: first-pass yield = firstPassBoards / boards.
    std::int64_t firstPassBoards = 0;
    std::int64_t passedBoards = 0;  ///< boards with at least one passed run (final yield)
    std::int64_t failedRuns = 0;    ///< runs that failed
    /// The median elapsed time of the passed runs; of an even count, the lower of the two
    /// middle ones (0: none passed).
    std::int64_t medianElapsedMs = 0;
    std::string firstTimeUtc;  ///< the first and last run's time ("" when none)
    std::string lastTimeUtc;
    /// The stations among the runs, sorted; "" among them when a run recorded none (as in the
    /// series).
    std::vector<std::string> stations;
    /// How the boards were told apart: the rules the runs followed (BoardRulesText says them),
    /// in the order of BoardRule::Kind, the jobs by their bytes.
    std::vector<BoardRule> boardRules;

    bool operator==(const ReportHeadline&) const = default;
};

/// One station in one hour or day.
struct ReportSeriesPoint {
    std::string bucket;             ///< "YYYY-MM-DDTHH" (Hour) or "YYYY-MM-DD" (Day), UTC
    std::string station;            ///< "" when the station was not recorded
    std::int64_t boards = 0;        ///< distinct boards with a run in the bucket
    std::int64_t passedBoards = 0;  ///< of those, the ones with a passed run in the bucket
    std::int64_t runs = 0;
    std::int64_t passedRuns = 0;

    bool operator==(const ReportSeriesPoint&) const = default;
};

/// The failed runs of one phase and reason ("Verify", "Verify Error!"), most first; of as many
/// runs, by phase, then reason.
struct ReportFailureCause {
    std::string phase;   ///< as the records name it; "" when the run recorded none
    std::string reason;  ///< "" when the run recorded none
    std::int64_t runs = 0;

    bool operator==(const ReportFailureCause&) const = default;
};

/// One class of the elapsed time of the passed runs.  The classes follow each other without
/// a gap, every one of them listed (a class without runs too); none when no run passed and
/// the store picked the classes.
struct ReportElapsedClass {
    std::int64_t fromMs = 0;  ///< inclusive
    std::int64_t toMs = 0;    ///< exclusive; the last class: INT64_MAX
    std::int64_t runs = 0;

    bool operator==(const ReportElapsedClass&) const = default;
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
    std::string mode;              ///< as the record names it ("EXT-Download", ...)
    std::string calibrationBlock;  ///< the chip's, as recorded ("" for none)

    bool operator==(const ReportFailedRun&) const = default;
};

struct ReportData {
    /// The one the series use: the query's, else Hour when the last run came at most 48 hours
    /// after the first, else Day (Day too when there is no run).
    ReportBucket bucket = ReportBucket::Day;
    ReportHeadline headline;
    std::vector<ReportSeriesPoint> series;  ///< by bucket, then station
    std::vector<ReportFailureCause> failures;
    std::vector<ReportElapsedClass> elapsed;
    std::vector<ReportFailedRun> failedRuns;  ///< newest first, at most failedBoardsLimit
    std::int64_t failedRunsTotal = 0;         ///< all the failed runs (headline.failedRuns)

    bool operator==(const ReportData&) const = default;
};

}  // namespace tq::records
