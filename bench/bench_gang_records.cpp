// The records of a gang's boards, kept at once into one SQLite file as the boards end
// together: each board opening the store and appending in its own transaction, then through
// the gang's one keeper (one connection for the run).  Timed: how long each board waits for
// its record, the median and the slowest, over rounds of 8 boards.
//
//   bench_gang_records [--rounds N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "records/record_keeping.h"
#include "records/run_record.h"

namespace tq {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBoards = 8;

records::RunRecord Board(int i) {
    records::RunRecord r;
    r.command = "download";
    r.mode = "EXT-Download";
    r.station = "S1";
    r.deviceSerial = "BURNER-" + std::to_string(i % kBoards);
    r.resultText = "Download Success.";
    r.passed = true;
    r.region = "8000-FFFF";
    // A download's log: some 900 lines.
    for (int line = 0; line < 900; ++line)
        r.log += "Write " + std::to_string(0x8000 + line * 36) + " ~ ...Success.\n";
    return r;
}

double Percentile(std::vector<double> ms, double p) {
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * (ms.size() - 1) + 0.5))];
}

// Each round, kBoards threads keep one record each at the same moment; the time each took.
template <typename Keep>
std::vector<double> Rounds(int rounds, Keep keep) {
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> took(kBoards);
        std::vector<std::thread> threads;
        for (int b = 0; b < kBoards; ++b) {
            threads.emplace_back([&, b] {
                const auto t0 = Clock::now();
                const records::KeptRecord kept = keep(Board(round * kBoards + b));
                took[b] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (kept.where != records::KeptRecord::Where::Store) {
                    std::fprintf(stderr, "a record was not stored: %s\n", kept.error.c_str());
                    std::exit(1);
                }
            });
        }
        for (auto& t : threads) t.join();
        ms.insert(ms.end(), took.begin(), took.end());
    }
    return ms;
}

void Print(const char* how, const std::vector<double>& ms) {
    std::printf("%-40s one board's record: median %6.2f ms, slowest %7.2f ms\n", how,
                Percentile(ms, 0.5), Percentile(ms, 1.0));
}

}  // namespace
}  // namespace tq

int main(int argc, char** argv) {
    using namespace tq;
    int rounds = 50;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    const auto dir = std::filesystem::temp_directory_path() / "tq_bench_gang_records";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "records.sqlite3").string();
    const auto outbox = dir / "outbox.sqlite3";
    // The file and its schema made first, as a station's is.
    (void)records::KeepRecord(file, Board(0), outbox);
    Print("each board opening the store:", Rounds(rounds, [&](records::RunRecord r) {
              return records::KeepRecord(file, std::move(r), outbox);
          }));
    records::RecordKeeper keeper(file, outbox);
    Print("the gang's one keeper:",
          Rounds(rounds, [&](records::RunRecord r) { return keeper.keep(std::move(r)); }));
    std::filesystem::remove_all(dir);
    return 0;
}
