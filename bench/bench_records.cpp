// Speed of the production records in a SQLite file:
//  - appending 10,000 records to a new database, each in a transaction of its own as the
//    tool appends one per run (goal: under one second);
//  - the yield over 100,000 records (inserted in one transaction beforehand; only the yield
//    is timed; goal: under one second);
//  - a line's report over the same records (the whole week, one station's day, one job;
//    goal: under one second each);
//  - for comparison, appends with synchronous=FULL (a disk flush per commit) instead of the
//    store's synchronous=NORMAL in WAL mode, over a tenth of the records.
//
//   bench_records [--log-bytes N]   (the log text of each record, lines like the tool's own;
//                                    default 34,000 bytes, the size of a verified
//                                    EXT-Download's log)

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/record_sql.h"
#include "records/record_store.h"
#include "report/report_html.h"

namespace tq {
namespace {

using Clock = std::chrono::steady_clock;
using records::RunRecord;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

/// A log of bytes bytes as an EXT-Download with verification writes it: the board's
/// calibration bytes, then passes of erase, write and verify lines over the region, one line
/// per request ("Write 8000 ~ 8038...Success."), framed by rules, as often as it takes.  Real
/// logs differ from board to board only in a few bytes; their compression depends on that
/// text, which a log of one repeated character would misrepresent.
std::string Log(int i, std::size_t bytes) {
    std::string log;
    if (bytes == 0) return log;
    log.reserve(bytes + 64);
    char line[96];
    auto add = [&](const char* text) {
        log += text;
        log += '\n';
    };
    const char* const kRule = "------------------------------";
    add("Init device...Success.");
    add("Read CP Information");
    add("Pass.");
    std::snprintf(line, sizeof line, "%02X %02X %02X %02X 5A A5 %02X %02X 00 01 %02X %02X",
                  i & 0xFF, (i >> 8) & 0xFF, (i * 7) & 0xFF, (i * 13) & 0xFF, (i * 3) & 0xFF,
                  (i >> 4) & 0xFF, (i * 11) & 0xFF, (i * 5) & 0xFF);
    add(line);
    constexpr unsigned kFirst = 0x8000, kEnd = 0x10000, kChunk = 57, kBlock = 512;
    while (log.size() < bytes) {
        add("Erase 8000 ~ FFFF");
        add(kRule);
        for (unsigned a = kFirst; a < kEnd && log.size() < bytes; a += kBlock) {
            std::snprintf(line, sizeof line, "Erase Block %u, %04X ~ %04X...Success.",
                          (a - kFirst) / kBlock, a, a + kBlock - 1);
            add(line);
        }
        for (const char* pass : {"Write", "Verify"}) {
            std::snprintf(line, sizeof line, "%s 8000 ~ FFFF", pass);
            add(line);
            add(kRule);
            const char* request = pass[0] == 'W' ? "Write" : "Read";
            for (unsigned a = kFirst; a < kEnd && log.size() < bytes; a += kChunk) {
                std::snprintf(line, sizeof line, "%s %04X ~ %04X...Success.", request, a,
                              std::min(a + kChunk, kEnd) - 1);
                add(line);
            }
            add(kRule);
            std::snprintf(line, sizeof line, "%s 8000 ~ FFFF Pass.", pass);
            add(line);
            add(kRule);
        }
    }
    std::snprintf(line, sizeof line, "Checksum: 00F6-E5%02d\nDownload Success.\n", 10 + i % 3);
    log.resize(bytes - std::min(bytes, std::strlen(line)));
    log += line;
    log.resize(bytes);
    return log;
}

/// The time of run i: 100,000 runs over the week from 2026-11-01, one every 6.048 s.
std::string TimeOf(int i) {
    using namespace std::chrono;
    return records::UtcText(sys_days(year(2026) / November / 1) +
                            milliseconds(std::int64_t{i} * 6048));
}

RunRecord Record(int i, std::size_t logBytes) {
    RunRecord r;
    // A week of runs at 4 stations, 3 firmware versions, 2 jobs; one run in 17 fails, for one
    // of a few causes, and one in 250 finds no device.
    r.timeUtc = TimeOf(i);
    r.station = "S" + std::to_string(1 + i % 4);
    r.operatorName = "operator";
    r.toolVersion = "0.1.0";
    r.command = "download";
    r.mode = "EXT-Download";
    r.devicePath = "/dev/hidraw" + std::to_string(i % 4);
    r.deviceSerial = "BURNER-" + std::to_string(i % 4);  // the station's burner
    // The chip's calibration block, as its init read it: a board of line-0, which numbers
    // none, is told apart by it (most of them run twice); line-1 numbers its boards.
    char block[40];
    std::snprintf(block, sizeof block, "11 22 33 44 55 66 77 80 %02X %02X %02X CC", (i / 4) & 0xFF,
                  (i / 4 >> 8) & 0xFF, (i / 4 >> 16) & 0xFF);
    r.calibrationBlock = block;
    r.vendorId = 0x0416;
    r.productId = 0x5020;
    r.filePath = "/srv/firmware/fw-" + std::to_string(i % 3) + ".hex";
    r.fileSha256 = std::string(64, 'a' + i % 3);
    r.imageChecksum = "00F6-E5" + std::to_string(10 + i % 3);
    r.region = "8000-FFFF";
    r.passed = i % 17 != 0;
    r.exitStatus = r.passed ? 0 : 1;
    r.resultText = r.passed ? "Download Success." : "Download Fail!";
    r.bytesWritten = r.passed ? 32768 : 4096;
    r.verified = r.passed;
    r.runId = records::NewRunId();  // as every run's record has one, with its unique index
    r.job = "line-" + std::to_string(i % 2);
    if (i % 2 == 1) r.serialNumber = static_cast<std::uint64_t>(i);
    // Most times near 4.2 s, a few slow boards up to 6 s.
    r.elapsedMs = 3900 + (i * 37) % 600 + (i % 23 == 0 ? 1500 : 0);
    if (!r.passed) {
        struct Cause {
            const char* phase;
            const char* reason;
        };
        static constexpr std::array<Cause, 4> kCauses = {{{"Write", "wrong echo"},
                                                          {"Verify", "Verify Error!"},
                                                          {"Erase", "no answer"},
                                                          {"Write", "no answer"}}};
        const Cause& cause = kCauses[static_cast<std::size_t>(i / 17) % 5 % kCauses.size()];
        r.failurePhase = cause.phase;
        r.failureReason = cause.reason;
        r.failureAddress = 0x8000 + (i * 57) % 0x8000;
        r.elapsedMs /= 3;
    }
    if (i % 250 == 0) {
        r.devicePath.clear();
        r.deviceSerial.clear();
        r.failurePhase = "Init";
        r.failureReason = "no device";
        r.passed = false;
        r.exitStatus = 1;
        r.resultText = "Download Fail!";
        r.bytesWritten = 0;
        r.verified = false;
    }
    r.log = Log(i, logBytes);
    return r;
}

std::unique_ptr<records::RecordStore> Open(const std::string& path) {
    std::string error;
    auto store = records::OpenRecordStore(path, &error);
    if (!store) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return store;
}

/// CPU time of the process so far (user and system), in ms.
double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

/// ms for n appends through the store, each its own transaction; *cpuMs the CPU time they
/// took (what they cost on a machine that does nothing else).
double TimeAppends(const std::string& path, int n, std::size_t logBytes, double* cpuMs) {
    auto store = Open(path);
    std::vector<RunRecord> runs;
    for (int i = 0; i < n; ++i) runs.push_back(Record(i, logBytes));
    const double cpuStart = CpuMs();
    const auto start = Clock::now();
    for (const auto& r : runs) {
        std::string error;
        if (!store->append(r, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
    }
    const double ms = Ms(Clock::now() - start);
    *cpuMs = CpuMs() - cpuStart;
    // What was timed must read back: the last record, its log included.
    std::string error;
    const auto last = store->find(static_cast<std::int64_t>(n), &error);
    RunRecord expected = runs.back();
    expected.id = n;
    if (!last || !(*last == expected)) {
        std::fprintf(stderr, "the last record does not read back %s\n", error.c_str());
        std::exit(1);
    }
    return ms;
}

/// The CPU time, in ms, that compressing the logs of n records takes, as an append does it;
/// *packed their compressed size in bytes.
double TimePackLogs(int n, std::size_t logBytes, std::size_t* packed) {
    std::vector<std::string> logs;
    for (int i = 0; i < n; ++i) logs.push_back(Log(i, logBytes));
    *packed = 0;
    const double cpuStart = CpuMs();
    for (const auto& log : logs) *packed += records::sql::PackLog(log).bytes.size();
    return CpuMs() - cpuStart;
}

/// A connection of its own to the store's file, with both INSERTs prepared.
struct RawConnection {
    explicit RawConnection(const std::string& path) {
        Open(path);  // the schema
        sqlite3_open(path.c_str(), &db);
        const std::string run = records::sql::InsertText(records::sql::Dialect::Sqlite);
        sqlite3_prepare_v2(db, run.c_str(), -1, &insert, nullptr);
        sqlite3_prepare_v2(db, records::sql::LogInsertText().c_str(), -1, &insertLog, nullptr);
    }
    ~RawConnection() {
        sqlite3_finalize(insert);
        sqlite3_finalize(insertLog);
        sqlite3_close(db);
    }
    void exec(const char* text) {
        if (sqlite3_exec(db, text, nullptr, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "%s: %s\n", text, sqlite3_errmsg(db));
    }
    /// The two INSERTs of a record, as the store does them, in the transaction open.
    void append(const RunRecord& record) {
        const auto values = records::sql::RecordValues(record);
        const std::size_t runValues = values.size() - 2;
        for (std::size_t v = 0; v < runValues; ++v)
            sqlite3_bind_text(insert, static_cast<int>(v + 1), values[v].data(),
                              static_cast<int>(values[v].size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_reset(insert);
        const std::string& size = values[runValues];
        const std::string& log = values[runValues + 1];
        sqlite3_bind_text(insertLog, 1, size.data(), static_cast<int>(size.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insertLog, 2, log.data(), static_cast<int>(log.size()), SQLITE_STATIC);
        if (sqlite3_step(insertLog) != SQLITE_DONE)
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_reset(insertLog);
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* insertLog = nullptr;
};

/// ms for n appends, each its own transaction, with synchronous=FULL.
double TimeFullSyncAppends(const std::string& path, int n, std::size_t logBytes) {
    RawConnection raw(path);
    raw.exec("PRAGMA synchronous = FULL");
    std::vector<RunRecord> runs;
    for (int i = 0; i < n; ++i) runs.push_back(Record(i, logBytes));
    const auto start = Clock::now();
    for (const auto& r : runs) {
        raw.exec("BEGIN IMMEDIATE");
        raw.append(r);
        raw.exec("COMMIT");
    }
    return Ms(Clock::now() - start);
}

/// The best of three reports of query, printed with its main figures; its ms.
// The chart library the report inlines, as the package installs it ("" without it: the page
// is then measured without the library).
std::string ChartLibrary() {
    for (const char* path : {"/usr/share/javascript/chart.js/chart.umd.min.js",
                             "/usr/share/javascript/chart.js/chart.min.js"}) {
        std::FILE* f = std::fopen(path, "rb");
        if (f == nullptr) continue;
        std::string text;
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
        return text;
    }
    return {};
}

// The whole week's report as the page the report command writes: its time and size (goal:
// under 1 MB, the chart library included).
bool TimeReportPage(records::RecordStore& store) {
    report::ReportPage page;
    page.storeName = "records.sqlite3";
    page.madeUtc = "2026-11-08T00:00:00.000Z";
    page.toolVersion = "bench";
    page.logCommand = "tq26b41-flash-cli history";
    page.chartScript = ChartLibrary();
    std::string error;
    const auto start = Clock::now();
    const auto data = store.report({}, &error);
    if (!data) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const std::string html = report::ReportHtml(*data, page);
    const double ms = Ms(Clock::now() - start);
    const bool small = html.size() < 1000000;
    std::printf(
        "report page of the whole week: %.0f ms from the query to the page, %zu bytes (%zu of "
        "them the chart library%s) %s\n",
        ms, html.size(), page.chartScript.size(), page.chartScript.empty() ? ", not installed" : "",
        small ? "[under 1 MB]" : "[OVER 1 MB]");
    return small;
}

double TimeReport(records::RecordStore& store, const char* what,
                  const records::ReportQuery& query) {
    double best = 1e30;
    std::optional<records::ReportData> data;
    for (int round = 0; round < 3; ++round) {
        std::string error;
        const auto start = Clock::now();
        data = store.report(query, &error);
        best = std::min(best, Ms(Clock::now() - start));
        if (!data) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
    }
    const records::ReportHeadline& h = data->headline;
    std::printf(
        "report of %s: best of 3 %.0f ms %s: %lld runs, %lld boards (%lld passed first time, "
        "%lld in the end), median %lld ms, %zu series points by %s, %zu causes, %zu classes, "
        "%zu of %lld failed runs listed\n",
        what, best, best < 1000 ? "[under 1 s]" : "[OVER 1 s]", static_cast<long long>(h.runs),
        static_cast<long long>(h.boards), static_cast<long long>(h.firstPassBoards),
        static_cast<long long>(h.passedBoards), static_cast<long long>(h.medianElapsedMs),
        data->series.size(), data->bucket == records::ReportBucket::Hour ? "hour" : "day",
        data->failures.size(), data->elapsed.size(), data->failedRuns.size(),
        static_cast<long long>(data->failedRunsTotal));
    return best;
}

/// Fills a new database with n records in one transaction.
void Fill(const std::string& path, int n, std::size_t logBytes) {
    RawConnection raw(path);
    raw.exec("BEGIN");
    for (int i = 0; i < n; ++i) raw.append(Record(i, logBytes));
    raw.exec("COMMIT");
}

}  // namespace
}  // namespace tq

int main(int argc, char** argv) {
    std::size_t logBytes = 34000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--log-bytes") == 0)
            logBytes = std::strtoul(argv[++i], nullptr, 10);
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("tq_bench_records_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    constexpr int kAppends = 10000, kYieldRecords = 100000, kRounds = 3;
    // The machine may be busy with other work: each round on a new file, the best counts.
    std::vector<double> rounds;
    double cpuMs = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = (dir / ("append" + std::to_string(round) + ".sqlite3")).string();
        double cpu = 0;
        rounds.push_back(tq::TimeAppends(path, kAppends, logBytes, &cpu));
        cpuMs = std::min(cpuMs, cpu);
        fs::remove(path);
    }
    std::sort(rounds.begin(), rounds.end());
    const double appendMs = rounds.front();
    std::printf(
        "append %d records of %zu log bytes, one transaction each: best of %d %.0f ms "
        "(%.1f us each; median %.0f ms; least CPU time %.0f ms) %s\n",
        kAppends, logBytes, kRounds, appendMs, appendMs * 1000 / kAppends, rounds[1], cpuMs,
        appendMs < 1000 ? "[goal under 1 s: met]" : "[goal under 1 s: NOT met]");
    if (logBytes > 0) {
        std::size_t packed = 0;
        const double packCpuMs = tq::TimePackLogs(kAppends, logBytes, &packed);
        std::printf(
            "of which compressing the logs (%zu to %zu bytes each on average) alone: "
            "%.0f ms of CPU time\n",
            logBytes, packed / kAppends, packCpuMs);
    }

    const double fullMs =
        tq::TimeFullSyncAppends((dir / "full.sqlite3").string(), kAppends / 10, logBytes);
    std::printf("for comparison, synchronous=FULL: %d appends %.0f ms (%.1f us each)\n",
                kAppends / 10, fullMs, fullMs * 1000 / (kAppends / 10));

    const std::string yieldPath = (dir / "yield.sqlite3").string();
    tq::Fill(yieldPath, kYieldRecords, logBytes);
    auto store = tq::Open(yieldPath);
    const auto start = tq::Clock::now();
    std::string error;
    const auto rows = store->yield({}, &error);
    const double yieldMs = tq::Ms(tq::Clock::now() - start);
    if (!rows) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    tq::records::RecordFilter days;
    days.since = "2026-11-03";
    days.until = "2026-11-05";
    days.command = "download";
    const auto daysStart = tq::Clock::now();
    const auto daysRows = store->yield(days, &error);
    const double daysMs = tq::Ms(tq::Clock::now() - daysStart);
    std::printf(
        "yield over %d records: %zu rows in %.0f ms %s; three days of downloads: %zu rows "
        "in %.0f ms\n",
        kYieldRecords, rows->size(), yieldMs, yieldMs < 1000 ? "[under 1 s]" : "[OVER 1 s]",
        daysRows ? daysRows->size() : 0, daysMs);

    tq::records::ReportQuery all;
    tq::records::ReportQuery stationDay;
    stationDay.filter.station = "S2";
    stationDay.filter.since = "2026-11-04";
    stationDay.filter.until = "2026-11-04";
    tq::records::ReportQuery job;
    job.filter.job = "line-1";
    double reportMs = 0;
    for (const auto& [what, query] :
         {std::pair{"the whole week", &all}, std::pair{"one station's day", &stationDay},
          std::pair{"one job", &job}})
        reportMs = std::max(reportMs, tq::TimeReport(*store, what, *query));
    const bool pageSmall = tq::TimeReportPage(*store);
    store.reset();
    fs::remove_all(dir);
    return appendMs < 1000 && yieldMs < 1000 && reportMs < 1000 && pageSmall ? 0 : 1;
}
