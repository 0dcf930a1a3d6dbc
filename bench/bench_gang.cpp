// Gang programming against simulated devices: the wall time of the whole download command
// with verify (the checks, the members' back ends, init, erase, write, read-back, each board's
// production record and the closing table), on one device and on a gang of 64 at once, in
// EXT-Download and BootLoader mode.  Each device runs its own session on its own thread, with its
// own simulator; every board's record goes into one scratch SQLite file through the gang's one
// writer, as a station's run keeps it.  The goals: the gang of 64 takes at most 1.05 times one
// device in EXT-Download and at most 1.15 times in BootLoader.
//
//   bench_gang [--runs N] [--count N]   (each figure is the best of N runs, default 3; the
//                                        gang has 64 devices unless --count says otherwise)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "app/data_paths.h"
#include "cli/gang.h"
#include "platform/timers.h"

namespace {

using tq::cli::DeviceOptions;

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

struct Timing {
    double wall = -1;  ///< ms; negative when a device failed or its record was not stored
    double cpu = 0;    ///< the process's user and system CPU, ms
};

// The whole command as a station runs it (download FILE --simulate MODE --count N --all
// --verify --yes --quiet --records FILE): the checks, the members and their back ends, the
// boards, the records and the closing table (sent to /dev/null).  Exit 0: every board
// programmed and its record stored.
Timing GangOnce(const std::string& mode, const std::string& firmware, const std::string& records,
                int count) {
    DeviceOptions options;
    options.command = "download";
    options.simulate = mode;
    options.count = count;
    options.verify = true;
    options.yes = true;
    options.quiet = true;
    options.hexFile = firmware;
    options.records = records;
    options.station = "BENCH";
    std::fflush(stdout);
    const int shown = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    const double cpu = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    const int code = tq::cli::RunGangCommand(options, tq::RunDownload);
    Timing t;
    t.wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    t.cpu = CpuMs() - cpu;
    std::fflush(stdout);
    dup2(shown, STDOUT_FILENO);
    close(shown);
    if (code != 0) {
        std::fprintf(stderr, "%s with %d devices: exit status %d\n", mode.c_str(), count, code);
        t.wall = -1;
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    int count = 64;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--count") == 0)
            count = std::max(2, std::atoi(argv[++i]));
    }
    tq::UsePreciseTimers();
    // The calibration backups of the simulated chips, the settings (none) and the records
    // store are a scratch folder's.
    const auto scratch = std::filesystem::temp_directory_path() / "tq_bench_gang";
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    setenv("XDG_STATE_HOME", (scratch / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    const std::string records = (scratch / "records.sqlite3").string();
    struct Mode {
        const char* name;
        std::string firmware;
        double goal;
    };
    const Mode modes[] = {
        {"ext", tq::DataFile("example-firmware.hex").string(), 1.05},
        {"bootloader", tq::DataFile("example-firmware-bootloader.hex").string(), 1.15},
    };
    bool met = true;
    // The CPU column is the fastest run's, per device: what a gang costs the machine beside
    // its wall time.
    std::printf("%-11s %3s %10s %8s %14s %6s\n", "mode", "N", "wall ms", "x one", "CPU ms/device",
                "goal");
    for (const auto& mode : modes) {
        double one = 0;
        for (const int n : {1, count}) {
            Timing best;
            for (int r = 0; r < runs; ++r) {
                const Timing t = GangOnce(mode.name, mode.firmware, records, n);
                if (t.wall < 0) return 1;
                if (best.wall < 0 || t.wall < best.wall) best = t;
            }
            if (n == 1) one = best.wall;
            std::printf("%-11s %3d %10.1f %8.3f %14.1f", mode.name, n, best.wall, best.wall / one,
                        best.cpu / n);
            if (n == 1) {
                std::printf("\n");
                continue;
            }
            const bool ok = best.wall <= mode.goal * one;
            if (!ok) met = false;
            std::printf(" %6.2f %s\n", mode.goal, ok ? "met" : "NOT met");
        }
    }
    std::filesystem::remove_all(scratch);
    std::printf("goals (%d devices at most 1.05 x one in ext, 1.15 x in bootloader): %s\n", count,
                met ? "met" : "NOT met");
    return met ? 0 : 1;
}
