// A line's report as each store computes it: boards and their first and final yield, the
// series per hour or day and station, the failures by cause, the classes of elapsed time and
// the failed runs, over a small line whose every figure is counted by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "records/record_store.h"
#include "records/report_data.h"
#include "records/report_sql.h"
#include "store_fixture.h"

namespace tq::records {

// The parts of a report in a failed expectation, field by field.
inline void PrintTo(const ReportHeadline& h, std::ostream* os) {
    *os << "{runs " << h.runs << ", boards " << h.boards << ", first pass " << h.firstPassBoards
        << ", passed " << h.passedBoards << ", failed runs " << h.failedRuns << ", median "
        << h.medianElapsedMs << " ms, " << h.firstTimeUtc << " .. " << h.lastTimeUtc
        << ", stations";
    for (const auto& s : h.stations) *os << " '" << s << "'";
    *os << "}";
}
inline void PrintTo(const ReportSeriesPoint& p, std::ostream* os) {
    *os << "{" << p.bucket << " '" << p.station << "': boards " << p.boards << "/" << p.passedBoards
        << ", runs " << p.runs << "/" << p.passedRuns << "}";
}
inline void PrintTo(const ReportFailureCause& c, std::ostream* os) {
    *os << "{'" << c.phase << "', '" << c.reason << "': " << c.runs << "}";
}
inline void PrintTo(const ReportElapsedClass& c, std::ostream* os) {
    *os << "{" << c.fromMs << ".." << c.toMs << ": " << c.runs << "}";
}
inline void PrintTo(const ReportFailedRun& f, std::ostream* os) {
    *os << "{id " << f.id << ", " << f.timeUtc << ", '" << f.station << "', serial '"
        << f.deviceSerial << "', job '" << f.job << "' "
        << (f.serialNumber ? std::to_string(*f.serialNumber) : "-") << ", " << f.failurePhase
        << " @" << f.failureAddress << ": " << f.failureReason << " / " << f.resultText << "}";
}

}  // namespace tq::records

namespace tq::test {
namespace {

using records::RecordFilter;
using records::ReportBucket;
using records::ReportData;
using records::ReportElapsedClass;
using records::ReportFailedRun;
using records::ReportHeadline;
using records::ReportQuery;
using records::RunRecord;

constexpr std::int64_t kOpen = std::numeric_limits<std::int64_t>::max();

/// One run of the line below.
struct LineRun {
    const char* time;  ///< on 2026-12-DD: "DDTHH:MM"
    const char* station;
    const char* serial;
    const char* failure;  ///< "" passed, else the phase and the reason: "Write|wrong echo"
    std::int64_t elapsedMs;
    bool device = true;  ///< a device path recorded
};

// Boards that pass first time (A1, A5, A7, one without a serial), pass on a retry (A2 at
// another station, A4 two days later, A6 whose two runs share a time: the one stored first
// counts as its first), fail for good (A3, one without a serial); A7 recorded a serial but no
// device path.  Two runs reached no device: they count nowhere (the one on the 18th would
// make day 16 more than two days long).
const std::vector<LineRun> kLine = {
    {"14T08:10", "S1", "A1", "", 4000},
    {"14T08:20", "S1", "A2", "Write|wrong echo", 1500},
    {"14T08:40", "S2", "A2", "", 4300},
    {"14T09:05", "S2", "A3", "Verify|Verify Error!", 5000},
    {"14T09:30", "S2", "A3", "Verify|Verify Error!", 5000},
    {"14T09:45", "S3", "", "", 4100},
    {"14T09:50", "S3", "", "Erase|no answer", 800},
    {"14T09:55", "S1", "", "Init|no device", 10, false},
    {"16T10:00", "S1", "A4", "Write|wrong echo", 2000},
    {"16T10:30", "S1", "A4", "", 4600},
    {"16T10:45", "S3", "A5", "", 4200},
    {"16T12:00", "S2", "A6", "Write|wrong echo", 2100},
    {"16T12:00", "S2", "A6", "", 4450},
    {"16T13:00", "S3", "A7", "", 3900, false},
    {"18T09:00", "S1", "", "Init|no device", 10, false},
};

std::string Time(const char* dayAndTime) {
    return std::string("2026-12-") + dayAndTime + ":00.000Z";
}

RunRecord RecordOf(const LineRun& run) {
    RunRecord r;
    r.timeUtc = Time(run.time);
    r.station = run.station;
    r.command = "download";
    // Products, told apart by their own serials.
    r.mode = "BootLoader";
    r.devicePath = run.device ? "/dev/hidraw1" : "";
    r.deviceSerial = run.serial;
    r.elapsedMs = run.elapsedMs;
    const std::string failure = run.failure;
    r.passed = failure.empty();
    r.exitStatus = r.passed ? 0 : 1;
    r.resultText = r.passed ? "Download Success." : "Download Fail!";
    if (!r.passed) {
        r.failurePhase = failure.substr(0, failure.find('|'));
        r.failureReason = failure.substr(failure.find('|') + 1);
    }
    r.log = "Init device...Success.\n";
    return r;
}

class ReportTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const LineRun& run : kLine) {
            RunRecord r = RecordOf(run);
            // A6, a board of a job that gives a failed board's number again: its number (0, a
            // number like any other) tells it apart, and the failure's address goes into the
            // table of failed runs.
            if (std::string(run.serial) == "A6") {
                r.job = "J1";
                r.serialNumber = 0;
                if (!r.passed) r.failureAddress = 0x9A40;
            }
            std::string error;
            const auto id = store_->append(r, &error);
            ASSERT_TRUE(id.has_value()) << error;
            ids_.push_back(*id);
        }
    }

    ReportData Report(const ReportQuery& query) {
        std::string error;
        const auto data = store_->report(query, &error);
        EXPECT_TRUE(data.has_value()) << error;
        return data.value_or(ReportData{});
    }

    /// Run i of kLine as the table of failed runs lists it.
    ReportFailedRun Failed(std::size_t i) const {
        const RunRecord r = RecordOf(kLine[i]);
        ReportFailedRun f{
            ids_[i],        r.timeUtc, r.station,       r.deviceSerial, "",     std::nullopt,
            r.failurePhase, -1,        r.failureReason, r.resultText,   r.mode, ""};
        if (i == 11) {
            f.job = "J1";
            f.serialNumber = 0;
            f.failureAddress = 0x9A40;
        }
        return f;
    }

    std::vector<std::int64_t> ids_;
};

using records::BoardRule;
const BoardRule kByJ1{BoardRule::Kind::JobNumber, "J1"};
const BoardRule kBySerial{BoardRule::Kind::ProductSerial, ""};
const BoardRule kEachRun{BoardRule::Kind::EachRun, ""};

RecordFilter Since(const char* day) {
    RecordFilter f;
    f.since = day;
    return f;
}

TEST_P(ReportTest, CountsTheWholeLinePerDay) {
    const ReportData data = Report({});
    EXPECT_EQ(data.bucket, ReportBucket::Day);  // 53 hours from the first run to the last
    EXPECT_EQ(data.headline, (ReportHeadline{13,
                                             9,
                                             4,
                                             7,
                                             6,
                                             4200,
                                             Time("14T08:10"),
                                             Time("16T13:00"),
                                             {"S1", "S2", "S3"},
                                             {kByJ1, kBySerial, kEachRun}}));
    const std::vector<records::ReportSeriesPoint> series = {
        {"2026-12-14", "S1", 2, 1, 2, 1}, {"2026-12-14", "S2", 2, 1, 3, 1},
        {"2026-12-14", "S3", 2, 1, 2, 1}, {"2026-12-16", "S1", 1, 1, 2, 1},
        {"2026-12-16", "S2", 1, 1, 2, 1}, {"2026-12-16", "S3", 2, 2, 2, 2},
    };
    EXPECT_EQ(data.series, series);
    const std::vector<records::ReportFailureCause> failures = {
        {"Write", "wrong echo", 3}, {"Verify", "Verify Error!", 2}, {"Erase", "no answer", 1}};
    EXPECT_EQ(data.failures, failures);
    // Ten classes of 100 ms from the shortest passed run (3,900 ms) on; failed runs in none.
    const std::vector<ReportElapsedClass> elapsed = {
        {3900, 4000, 1}, {4000, 4100, 1}, {4100, 4200, 1}, {4200, 4300, 1}, {4300, 4400, 1},
        {4400, 4500, 1}, {4500, 4600, 0}, {4600, 4700, 1}, {4700, 4800, 0}, {4800, kOpen, 0},
    };
    EXPECT_EQ(data.elapsed, elapsed);
    // Newest first; of A6's two runs at 12:00 only the failed one.
    const std::vector<ReportFailedRun> failed = {Failed(11), Failed(8), Failed(6),
                                                 Failed(4),  Failed(3), Failed(1)};
    EXPECT_EQ(data.failedRuns, failed);
    EXPECT_EQ(data.failedRunsTotal, 6);
}

TEST_P(ReportTest, CountsOneDayPerHourWithTheClassesAsked) {
    ReportQuery query;
    query.filter = Since("2026-12-16");
    query.elapsedBounds = {4000, 4500};
    query.failedBoardsLimit = 1;
    const ReportData data = Report(query);
    EXPECT_EQ(data.bucket, ReportBucket::Hour);
    // Four passed runs: the lower of the middle two.
    EXPECT_EQ(data.headline, (ReportHeadline{6,
                                             4,
                                             2,
                                             4,
                                             2,
                                             4200,
                                             Time("16T10:00"),
                                             Time("16T13:00"),
                                             {"S1", "S2", "S3"},
                                             {kByJ1, kBySerial}}));
    const std::vector<records::ReportSeriesPoint> series = {
        {"2026-12-16T10", "S1", 1, 1, 2, 1},
        {"2026-12-16T10", "S3", 1, 1, 1, 1},
        {"2026-12-16T12", "S2", 1, 1, 2, 1},
        {"2026-12-16T13", "S3", 1, 1, 1, 1},
    };
    EXPECT_EQ(data.series, series);
    EXPECT_EQ(data.failures,
              std::vector<records::ReportFailureCause>({{"Write", "wrong echo", 2}}));
    const std::vector<ReportElapsedClass> elapsed = {
        {0, 4000, 1}, {4000, 4500, 2}, {4500, kOpen, 1}};
    EXPECT_EQ(data.elapsed, elapsed);
    EXPECT_EQ(data.failedRuns, std::vector<ReportFailedRun>({Failed(11)}));
    EXPECT_EQ(data.failedRunsTotal, 2);

    // The bucket asked for wins over the one the span would pick.
    query.bucket = ReportBucket::Day;
    const std::vector<records::ReportSeriesPoint> days = {
        {"2026-12-16", "S1", 1, 1, 2, 1},
        {"2026-12-16", "S2", 1, 1, 2, 1},
        {"2026-12-16", "S3", 2, 2, 2, 2},
    };
    EXPECT_EQ(Report(query).series, days);
}

TEST_P(ReportTest, FiltersAsHistoryDoes) {
    auto filter = [](auto set) {
        RecordFilter f;
        set(f);
        return f;
    };
    struct Case {
        const char* what;
        RecordFilter filter;
        ReportHeadline headline;
    };
    const std::vector<Case> cases = {
        // A2's first run at S2 is its retry, which passed.
        {"one station",
         filter([](RecordFilter& f) { f.station = "S2"; }),
         {5, 3, 1, 2, 3, 4300, Time("14T08:40"), Time("16T12:00"), {"S2"}, {kByJ1, kBySerial}}},
        {"failed runs",
         filter([](RecordFilter& f) { f.result = "fail"; }),
         {6,
          5,
          0,
          0,
          6,
          0,
          Time("14T08:20"),
          Time("16T12:00"),
          {"S1", "S2", "S3"},
          {kByJ1, kBySerial, kEachRun}}},
        {"one day",
         filter([](RecordFilter& f) { f.until = "2026-12-14"; }),
         {7,
          5,
          2,
          3,
          4,
          4100,
          Time("14T08:10"),
          Time("14T09:50"),
          {"S1", "S2", "S3"},
          {kBySerial, kEachRun}}},
        {"a job",
         filter([](RecordFilter& f) { f.job = "J1"; }),
         {2, 1, 0, 1, 1, 4450, Time("16T12:00"), Time("16T12:00"), {"S2"}, {kByJ1}}},
    };
    for (const auto& c : cases) {
        ReportQuery query;
        query.filter = c.filter;
        EXPECT_EQ(Report(query).headline, c.headline) << c.what;
    }
}

TEST_P(ReportTest, AFilterThatMatchesNothingGivesZeros) {
    ReportQuery query;
    query.filter.serial = "nobody";
    EXPECT_EQ(Report(query), ReportData{});
}

TEST_P(ReportTest, RefusesABadFilterAndBoundsThatDoNotRise) {
    std::string error;
    ReportQuery query;
    query.filter.since = "yesterday";
    EXPECT_FALSE(store_->report(query, &error).has_value());
    EXPECT_NE(error.find("since"), std::string::npos) << error;
    query.filter = {};
    query.elapsedBounds = {1000, 4000, 4000};
    EXPECT_FALSE(store_->report(query, &error).has_value());
    EXPECT_EQ(error, "The elapsed-time classes must rise: 4000 ms comes after 4000 ms");
}

INSTANTIATE_TEST_SUITE_P(Stores, ReportTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres), StoreKindName);

TEST(ReportClasses, TenClassesAtARoundStepFromTheShortestTime) {
    struct Case {
        std::int64_t min, max, from;
        std::vector<std::int64_t> bounds;
    };
    const std::vector<Case> cases = {
        {4000, 4499, 4000, {4050, 4100, 4150, 4200, 4250, 4300, 4350, 4400, 4450}},
        // 4,000 would be one class short of 5,000: the next step.
        {4000, 5000, 4000, {4200, 4400, 4600, 4800, 5000, 5200, 5400, 5600, 5800}},
        {4321, 4321, 4320, {4330, 4340, 4350, 4360, 4370, 4380, 4390, 4400, 4410}},
        {1234, 98765, 0, {10000, 20000, 30000, 40000, 50000, 60000, 70000, 80000, 90000}},
        {1, 0, 0, {}},
    };
    for (const auto& c : cases) {
        std::int64_t from = -1;
        EXPECT_EQ(records::sql::ElapsedClassBounds(c.min, c.max, &from), c.bounds) << c.min;
        if (!c.bounds.empty()) {
            EXPECT_EQ(from, c.from) << c.min;
        }
    }
}

TEST(ReportClasses, HoursUpToTwoDaysElseDays) {
    using records::sql::BucketFor;
    EXPECT_EQ(BucketFor("2026-12-30T10:00:00.000Z", "2027-01-01T10:00:00.000Z"),
              ReportBucket::Hour);
    EXPECT_EQ(BucketFor("2026-12-30T10:00:00.000Z", "2027-01-01T10:00:00.001Z"), ReportBucket::Day);
    EXPECT_EQ(BucketFor("2026-12-30T10:00:00Z", "2026-12-30T10:00:00Z"), ReportBucket::Hour);
    EXPECT_EQ(BucketFor("", ""), ReportBucket::Day);
}

}  // namespace
}  // namespace tq::test
