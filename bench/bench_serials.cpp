// Speed and soundness of taking serial numbers from one store at once, as the stations of a
// line do: 8 processes take 250 numbers each, every tenth board failing, first from one
// SQLite file, then from a PostgreSQL database; once for a job that retires a failed board's
// number and once for one that gives it to the next board.  Checked: no number carried by two
// boards, and no gap in the numbers but those of failed boards.  Timed: one allocation (goal:
// 99th percentile under 5 ms for SQLite, under 10 ms for PostgreSQL).
//
//   bench_serials   PostgreSQL: the database of TQ_BENCH_POSTGRES_URL, else a server of
//                   its own as the records tests start one (skipped when neither can be had)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "postgres_server.h"
#include "records/record_store.h"

namespace tq {
namespace {

using Clock = std::chrono::steady_clock;
using records::JobCounter;
using records::SerialState;

constexpr int kStations = 8, kBoards = 250;

/// What a station reports of one board.
struct Board {
    std::uint64_t number = 0;
    bool passed = false;
    double ms = 0;  ///< the allocation's time
};

bool Fails(int station, int board) {
    return (station * kBoards + board) % 10 == 3;
}

/// One station's work in a process of its own: registers the job, waits for the start, takes
/// and settles its boards' numbers and writes them to out.  Never returns.
[[noreturn]] void Station(const std::string& location, const JobCounter& job, int station,
                          int ready, int start, int out) {
    std::string error;
    auto store = records::OpenRecordStore(location, &error);
    bool other = false;
    if (!store || !store->registerJob(job, &error, &other)) {
        std::fprintf(stderr, "station %d: %s\n", station, error.c_str());
        _exit(1);
    }
    char byte = 1;
    if (write(ready, &byte, 1) != 1 || read(start, &byte, 1) < 0) _exit(1);
    std::vector<Board> boards;
    for (int i = 0; i < kBoards; ++i) {
        bool exhausted = false;
        const auto begin = Clock::now();
        records::SerialClaim claim;
        claim.station = "S" + std::to_string(station);
        const auto number = store->allocateSerial(job.job, claim, &error, &exhausted);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        const bool passed = !Fails(station, i);
        // A job that reuses numbers gets back those of the boards that failed before the
        // number was written: here every failed board's.
        const bool settled = number && (passed || !job.reuseFailed
                                            ? store->settleSerial(job.job, *number, passed, &error)
                                            : store->releaseSerial(job.job, *number, &error));
        if (!settled) {
            std::fprintf(stderr, "station %d: %s\n", station, error.c_str());
            _exit(1);
        }
        boards.push_back({*number, passed, ms});
    }
    const auto* bytes = reinterpret_cast<const char*>(boards.data());
    std::size_t left = boards.size() * sizeof(Board);
    while (left > 0) {
        const ssize_t n = write(out, bytes, left);
        if (n <= 0) _exit(1);
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    _exit(0);
}

/// Runs the stations at once; their boards, or none when one of them failed.
std::vector<Board> RunStations(const std::string& location, const JobCounter& job) {
    int ready[2], start[2];
    if (pipe(ready) != 0 || pipe(start) != 0) return {};
    std::vector<int> outs;
    std::vector<pid_t> pids;
    for (int s = 0; s < kStations; ++s) {
        int out[2];
        if (pipe(out) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(start[1]);
            close(out[0]);
            Station(location, job, s, ready[1], start[0], out[1]);
        }
        close(out[1]);
        outs.push_back(out[0]);
        pids.push_back(pid);
    }
    close(ready[1]);
    close(start[0]);
    // All have opened the store and registered the job: they start together.
    char byte = 0;
    for (int s = 0; s < kStations; ++s)
        if (read(ready[0], &byte, 1) != 1) break;
    close(start[1]);
    std::vector<Board> boards;
    for (const int out : outs) {
        Board b;
        while (read(out, &b, sizeof b) == static_cast<ssize_t>(sizeof b)) boards.push_back(b);
        close(out);
    }
    close(ready[0]);
    bool ok = true;
    for (const pid_t pid : pids) {
        int status = 0;
        ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    return ok ? boards : std::vector<Board>{};
}

/// Why the boards and the store's numbers are not sound ("" when they are): a number carried
/// by two boards, a retired job's number given twice, a gap, or a state that is not the
/// board's.
std::string Unsound(const std::string& location, const JobCounter& job,
                    const std::vector<Board>& boards) {
    if (boards.size() != static_cast<std::size_t>(kStations * kBoards))
        return "only " + std::to_string(boards.size()) + " boards came back";
    std::map<std::uint64_t, int> carried, given;
    for (const Board& b : boards) {
        ++given[b.number];
        if (b.passed && ++carried[b.number] > 1)
            return "the number " + std::to_string(b.number) + " is carried by two boards";
        if (!job.reuseFailed && given[b.number] > 1)
            return "the number " + std::to_string(b.number) + " was given twice";
    }
    std::string error;
    auto store = records::OpenRecordStore(location, &error);
    const auto entries = store ? store->serials(job.job, &error) : std::nullopt;
    if (!entries) return error;
    if (entries->size() != given.size()) return "the store holds other numbers than were given";
    const SerialState failed = job.reuseFailed ? SerialState::Released : SerialState::Retired;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const auto& e = (*entries)[i];
        if (e.number != job.start + i * job.step)
            return "a gap before the number " + std::to_string(e.number);
        const SerialState expected = carried.count(e.number) != 0 ? SerialState::Used : failed;
        if (e.state != expected)
            return "the number " + std::to_string(e.number) + " is in the wrong state";
    }
    return {};
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

/// Both jobs against one store; whether they were sound and within the goal.
bool Bench(const char* kind, const std::string& location, double goalMs, const std::string& tag) {
    bool good = true;
    for (const bool reuse : {false, true}) {
        const JobCounter job{"bench " + tag + (reuse ? " reuse" : " retire"),
                             "sha256:bench",
                             1000,
                             3,
                             std::nullopt,
                             reuse,
                             "",
                             ""};
        const std::vector<Board> boards = RunStations(location, job);
        const std::string why = Unsound(location, job, boards);
        std::vector<double> ms;
        std::size_t failedBoards = 0;
        for (const Board& b : boards) {
            ms.push_back(b.ms);
            failedBoards += b.passed ? 0 : 1;
        }
        if (ms.empty()) ms.push_back(0);
        const double median = Percentile(ms, 0.5), p99 = Percentile(ms, 0.99);
        std::printf(
            "%s, %d processes x %d numbers, failed boards %s: one allocation median %.2f ms, "
            "99th percentile %.2f ms, slowest %.2f ms %s; %s\n",
            kind, kStations, kBoards, reuse ? "reused" : "retired", median, p99,
            Percentile(ms, 1.0), p99 < goalMs ? "[under goal]" : "[OVER GOAL]",
            why.empty() ? ("no duplicate, no gap but the " + std::to_string(failedBoards) +
                           (reuse ? " failed boards' numbers given again" : " retired"))
                              .c_str()
                        : ("UNSOUND: " + why).c_str());
        good = good && why.empty() && p99 < goalMs;
    }
    return good;
}

}  // namespace
}  // namespace tq

int main() {
    namespace fs = std::filesystem;
    const std::string tag = std::to_string(::getpid());
    const fs::path dir = fs::temp_directory_path() / ("tq_bench_serials_" + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    bool good = tq::Bench("SQLite", (dir / "records.sqlite3").string(), 5.0, tag);
    fs::remove_all(dir);

    std::string url;
    if (const char* given = std::getenv("TQ_BENCH_POSTGRES_URL"); given != nullptr && *given) {
        url = given;
    } else {
        auto& server = tq::test::PostgresServer::Instance();
        if (server.running()) url = server.freshDatabase();
        if (url.empty())
            std::printf("PostgreSQL: skipped (set TQ_BENCH_POSTGRES_URL): %s\n",
                        server.running() ? "cannot create a database" : server.whyNot().c_str());
    }
    if (!url.empty()) good = tq::Bench("PostgreSQL", url, 10.0, tag) && good;
    tq::test::PostgresServer::StopIfStarted();
    return good ? 0 : 1;
}
