#include "records/report_sql.h"

#include <charconv>
#include <chrono>
#include <limits>

namespace tq::records::sql {

namespace {

constexpr const char* kPassedRuns = "SUM(CASE WHEN passed = 1 THEN 1 ELSE 0 END)";

/// Texts sort by their bytes in both stores: PostgreSQL's default collation follows the
/// server's locale (which may put "s2" before "S10" or ignore punctuation), SQLite's is binary.
std::string ByBytes(Dialect dialect, const std::string& expression) {
    return dialect == Dialect::Postgres ? expression + " COLLATE \"C\"" : expression;
}

std::int64_t ToInt(const std::string& text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

/// The headline's counts and times, and the passed runs' shortest and longest time (for the
/// classes), one row per way of telling boards apart (rule, job; the boards of two never
/// meet, so the headline is the sum of its rows): one pass over the runs, numbering each
/// board's runs by time to find its first.
Statement HeadlineStatement(Dialect dialect, const RecordFilter& filter) {
    Statement s;
    const std::string where = DeviceRunsWhereClause(dialect, filter, s);
    s.text = "SELECT rule, rule_job, COUNT(*), " + BoardCount() +
             ", SUM(CASE WHEN passed = 1 AND (board_run = 1 OR (rule = 3 AND attempt = 1)) THEN 1 "
             "ELSE 0 END), " +
             PassedBoardCount() +
             ", SUM(CASE WHEN passed = 1 THEN 0 ELSE 1 END), MIN(time_utc), MAX(time_utc), "
             "MIN(CASE WHEN passed = 1 THEN elapsed_ms END), "
             "MAX(CASE WHEN passed = 1 THEN elapsed_ms END) "
             "FROM (SELECT board, rule, rule_job, attempt, passed, time_utc, elapsed_ms, "
             "ROW_NUMBER() "
             "OVER (PARTITION BY rule, rule_job, board ORDER BY time_utc, id) AS board_run "
             "FROM (SELECT " +
             BoardColumns() + ", passed, time_utc, elapsed_ms, id FROM runs" + where +
             ") AS keyed) AS counted GROUP BY rule, rule_job";
    return s;
}

/// The lower median of the passed runs' elapsed times (no row when none passed).
Statement MedianStatement(Dialect dialect, const RecordFilter& filter) {
    Statement s;
    const std::string where = DeviceRunsWhereClause(dialect, filter, s);
    s.text =
        "SELECT elapsed_ms FROM (SELECT elapsed_ms, ROW_NUMBER() OVER (ORDER BY elapsed_ms) AS "
        "place, COUNT(*) OVER () AS passed_runs FROM runs" +
        where + " AND passed = 1) AS passed_times WHERE place = (passed_runs + 1) / 2";
    return s;
}

Statement StationsStatement(Dialect dialect, const RecordFilter& filter) {
    Statement s;
    const std::string where = DeviceRunsWhereClause(dialect, filter, s);
    // GROUP BY rather than DISTINCT: PostgreSQL orders a DISTINCT only by what it selects.
    s.text = "SELECT station FROM runs" + where + " GROUP BY station ORDER BY " +
             ByBytes(dialect, "station");
    return s;
}

Statement SeriesStatement(Dialect dialect, const RecordFilter& filter, ReportBucket bucket) {
    Statement s;
    const std::string where = DeviceRunsWhereClause(dialect, filter, s);
    // time_utc is "YYYY-MM-DDTHH:MM:SS.mmmZ" text in both stores: its first 13 characters
    // name the hour, its first 10 the day.
    const std::string cut =
        bucket == ReportBucket::Hour ? "substr(time_utc, 1, 13)" : "substr(time_utc, 1, 10)";
    // Per rule and job first (the boards of two never meet), then added up.
    s.text =
        "SELECT bucket, station, SUM(boards), SUM(passed_boards), SUM(runs), "
        "SUM(passed_runs) FROM (SELECT bucket, station, " +
        BoardCount() + " AS boards, " + PassedBoardCount() + " AS passed_boards, " +
        "COUNT(*) AS runs, " + kPassedRuns + " AS passed_runs FROM (SELECT " + cut +
        " AS bucket, station, passed, " + BoardColumns() + " FROM runs" + where +
        ") AS keyed GROUP BY bucket, station, rule, rule_job) AS counted "
        "GROUP BY bucket, station ORDER BY bucket, " +
        ByBytes(dialect, "station");
    return s;
}

Statement FailuresStatement(Dialect dialect, const RecordFilter& filter) {
    Statement s;
    const std::string where = DeviceRunsWhereClause(dialect, filter, s);
    s.text = "SELECT failure_phase, failure_reason, COUNT(*) FROM runs" + where +
             " AND passed = 0 GROUP BY failure_phase, failure_reason ORDER BY COUNT(*) DESC, " +
             ByBytes(dialect, "failure_phase") + ", " + ByBytes(dialect, "failure_reason");
    return s;
}

/// The passed runs per class of elapsed time: (class index, runs), the classes that have runs.
Statement ElapsedStatement(Dialect dialect, const RecordFilter& filter,
                           const std::vector<std::int64_t>& bounds) {
    Statement s;
    // The bounds come first: SQLite numbers its placeholders in the order of the text.
    std::string index = "CASE";
    for (std::size_t i = 0; i < bounds.size(); ++i)
        index += " WHEN elapsed_ms < CAST(" + Bind(dialect, s, std::to_string(bounds[i])) +
                 " AS BIGINT) THEN " + std::to_string(i);
    index += " ELSE " + std::to_string(bounds.size()) + " END";
    const std::string where = DeviceRunsWhereClause(dialect, filter, s);
    s.text = "SELECT " + index + " AS class, COUNT(*) FROM runs" + where +
             " AND passed = 1 GROUP BY 1 ORDER BY 1";
    return s;
}

Statement FailedRunsStatement(Dialect dialect, const RecordFilter& filter, int limit) {
    Statement s;
    const std::string where = DeviceRunsWhereClause(dialect, filter, s);
    s.text =
        "SELECT id, time_utc, station, device_serial, job, serial_number, failure_phase, "
        "failure_address, failure_reason, result_text, mode, calibration_block FROM runs" +
        where + " AND passed = 0 ORDER BY time_utc DESC, id DESC LIMIT " +
        Bind(dialect, s, std::to_string(limit));
    return s;
}

/// The classes of bounds with their runs from rows of ElapsedStatement.
std::vector<ReportElapsedClass> ElapsedClasses(const std::vector<std::int64_t>& bounds,
                                               std::int64_t firstFrom, const Rows& rows) {
    std::vector<ReportElapsedClass> classes(bounds.size() + 1);
    for (std::size_t i = 0; i < classes.size(); ++i) {
        classes[i].fromMs = i == 0 ? firstFrom : bounds[i - 1];
        classes[i].toMs = i < bounds.size() ? bounds[i] : std::numeric_limits<std::int64_t>::max();
    }
    for (const auto& row : rows) {
        if (row.size() < 2) continue;
        const auto i = static_cast<std::size_t>(ToInt(row[0]));
        if (i < classes.size()) classes[i].runs = ToInt(row[1]);
    }
    return classes;
}

/// A stored time in milliseconds since 1970; nullopt when it is none.
std::optional<std::int64_t> TimeMs(const std::string& text) {
    const auto normal = ParseTimeBound(text, false, nullptr);
    if (!normal || normal->size() != 24) return std::nullopt;
    auto field = [&](std::size_t pos, std::size_t n) { return ToInt(normal->substr(pos, n)); };
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(field(0, 4))),
                                           std::chrono::month(static_cast<unsigned>(field(5, 2))),
                                           std::chrono::day(static_cast<unsigned>(field(8, 2)))};
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    return ((static_cast<std::int64_t>(days) * 24 + field(11, 2)) * 60 + field(14, 2)) * 60000 +
           field(17, 2) * 1000 + field(20, 3);
}

}  // namespace

std::vector<std::int64_t> ElapsedClassBounds(std::int64_t minMs, std::int64_t maxMs,
                                             std::int64_t* firstFromMs) {
    if (minMs > maxMs) return {};
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    // 10, 20, 50, 100, 200, 500, ...: the first step whose ten classes reach maxMs.
    std::int64_t step = 10, start = 0;
    for (int k = 0;; ++k) {
        start = minMs >= 0 ? minMs / step * step : -((-(minMs + 1)) / step + 1) * step;
        const auto span = static_cast<std::uint64_t>(maxMs) - static_cast<std::uint64_t>(start);
        if (span / 10 < static_cast<std::uint64_t>(step) || step > kLargest / 3) break;
        step = k % 3 == 1 ? step / 2 * 5 : step * 2;
    }
    if (firstFromMs != nullptr) *firstFromMs = start;
    std::vector<std::int64_t> bounds;
    for (std::int64_t bound = start; bounds.size() < 9 && bound <= kLargest - step;)
        bounds.push_back(bound += step);
    return bounds;
}

ReportBucket BucketFor(const std::string& firstTimeUtc, const std::string& lastTimeUtc) {
    const auto first = TimeMs(firstTimeUtc), last = TimeMs(lastTimeUtc);
    constexpr std::int64_t kTwoDaysMs = 48LL * 3600 * 1000;
    return first && last && *last - *first <= kTwoDaysMs ? ReportBucket::Hour : ReportBucket::Day;
}

std::optional<ReportData> Report(Dialect dialect, const ReportQuery& query, const RunStatement& run,
                                 std::string* error) {
    const std::vector<std::int64_t>& asked = query.elapsedBounds;
    for (std::size_t i = 1; i < asked.size(); ++i) {
        if (asked[i] <= asked[i - 1]) {
            if (error != nullptr)
                *error = "The elapsed-time classes must rise: " + std::to_string(asked[i]) +
                         " ms comes after " + std::to_string(asked[i - 1]) + " ms";
            return std::nullopt;
        }
    }
    const RecordFilter& filter = query.filter;
    ReportData data;
    const auto headline = run(HeadlineStatement(dialect, filter));
    if (!headline) return std::nullopt;
    // The sums of the rows, the earliest and latest of their times; NULL (""): none passed.
    std::string shortest, longest;
    ReportHeadline& h = data.headline;
    for (const auto& row : *headline) {
        if (row.size() < 11) continue;
        AddBoardRule(h.boardRules, BoardRuleFromColumns(row[0], row[1]));
        h.runs += ToInt(row[2]);
        h.boards += ToInt(row[3]);
        h.firstPassBoards += ToInt(row[4]);
        h.passedBoards += ToInt(row[5]);
        h.failedRuns += ToInt(row[6]);
        if (h.firstTimeUtc.empty() || row[7] < h.firstTimeUtc) h.firstTimeUtc = row[7];
        if (row[8] > h.lastTimeUtc) h.lastTimeUtc = row[8];
        if (!row[9].empty() && (shortest.empty() || ToInt(row[9]) < ToInt(shortest)))
            shortest = row[9];
        if (!row[10].empty() && (longest.empty() || ToInt(row[10]) > ToInt(longest)))
            longest = row[10];
    }
    data.failedRunsTotal = data.headline.failedRuns;
    data.bucket =
        query.bucket.value_or(BucketFor(data.headline.firstTimeUtc, data.headline.lastTimeUtc));

    const auto median = run(MedianStatement(dialect, filter));
    if (!median) return std::nullopt;
    if (!median->empty() && !median->front().empty())
        data.headline.medianElapsedMs = ToInt(median->front().front());

    const auto stations = run(StationsStatement(dialect, filter));
    if (!stations) return std::nullopt;
    for (const auto& row : *stations)
        if (!row.empty()) data.headline.stations.push_back(row[0]);

    const auto series = run(SeriesStatement(dialect, filter, data.bucket));
    if (!series) return std::nullopt;
    for (const auto& row : *series) {
        if (row.size() < 6) continue;
        data.series.push_back(
            {row[0], row[1], ToInt(row[2]), ToInt(row[3]), ToInt(row[4]), ToInt(row[5])});
    }

    const auto failures = run(FailuresStatement(dialect, filter));
    if (!failures) return std::nullopt;
    for (const auto& row : *failures)
        if (row.size() >= 3) data.failures.push_back({row[0], row[1], ToInt(row[2])});

    // The classes the store picks start where the shortest time falls; none without a passed
    // run.  The query's start at 0.
    std::int64_t firstFrom = 0;
    const std::vector<std::int64_t> bounds =
        !asked.empty()     ? asked
        : shortest.empty() ? std::vector<std::int64_t>{}
                           : ElapsedClassBounds(ToInt(shortest), ToInt(longest), &firstFrom);
    if (!bounds.empty()) {
        const auto classes = run(ElapsedStatement(dialect, filter, bounds));
        if (!classes) return std::nullopt;
        data.elapsed = ElapsedClasses(bounds, firstFrom, *classes);
    }

    if (query.failedBoardsLimit > 0 && data.failedRunsTotal > 0) {
        const auto failed = run(FailedRunsStatement(dialect, filter, query.failedBoardsLimit));
        if (!failed) return std::nullopt;
        for (const auto& row : *failed) {
            if (row.size() < 12) continue;
            ReportFailedRun f;
            f.id = ToInt(row[0]);
            f.timeUtc = row[1];
            f.station = row[2];
            f.deviceSerial = row[3];
            f.job = row[4];
            if (!row[5].empty()) f.serialNumber = ParseSerialNumber(row[5], nullptr);
            f.failurePhase = row[6];
            f.failureAddress = ToInt(row[7]);
            f.failureReason = row[8];
            f.resultText = row[9];
            f.mode = row[10];
            f.calibrationBlock = row[11];
            data.failedRuns.push_back(std::move(f));
        }
    }
    return data;
}

}  // namespace tq::records::sql
