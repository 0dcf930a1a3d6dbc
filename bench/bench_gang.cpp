// Gang programming against N simulated devices: the wall time of one whole download with
// verify (confirmation, init, erase, write, read-back) on N = 1, 2, 4, 8 devices at once, in
// EXT-Download and BootLoader mode.  Each device runs its own session on its own thread, with
// its own simulator; the goal is that 8 devices take under 1.5 times one device.
//
//   bench_gang [--runs N]     (each figure is the best of N runs, default 2)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/data_paths.h"
#include "cli/gang.h"
#include "link/device_table.h"
#include "platform/timers.h"

namespace {

using tq::cli::DeviceOptions;

// One gang run; the wall time in ms, or a negative value when a device failed.
double GangOnce(const std::vector<tq::DeviceEntry>& table, const std::string& mode,
                const std::string& firmware, int count) {
    DeviceOptions options;
    options.command = "download";
    options.simulate = mode;
    options.count = count;
    options.verify = true;
    options.yes = true;
    options.hexFile = firmware;
    std::string error;
    auto members = tq::MakeGangMembers(options, table, {}, &error);
    if (members.size() != static_cast<std::size_t>(count)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto runs = tq::cli::RunGang(members, options, table, tq::RunDownload, nullptr);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return tq::cli::GangExitCode(runs) == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    }
    tq::UsePreciseTimers();
    // The calibration backups of the simulated chips go into a scratch folder.
    const auto state = std::filesystem::temp_directory_path() / "tq_bench_gang_state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::string error;
    const auto table = tq::LoadDeviceTable(tq::DataFile("devices.toml"), &error);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    struct Mode {
        const char* name;
        std::string firmware;
    };
    const Mode modes[] = {
        {"ext", tq::DataFile("example-firmware.hex").string()},
        {"bootloader", tq::DataFile("example-firmware-bootloader.hex").string()},
    };
    bool met = true;
    std::printf("%-11s %3s %10s %8s\n", "mode", "N", "wall ms", "x one");
    for (const auto& mode : modes) {
        double one = 0;
        for (const int n : {1, 2, 4, 8}) {
            double best = -1;
            for (int r = 0; r < runs; ++r) {
                const double ms = GangOnce(*table, mode.name, mode.firmware, n);
                if (ms < 0) {
                    std::fprintf(stderr, "%s with %d devices: a download failed\n", mode.name, n);
                    return 1;
                }
                if (best < 0 || ms < best) best = ms;
            }
            if (n == 1) one = best;
            std::printf("%-11s %3d %10.0f %8.2f\n", mode.name, n, best, best / one);
            if (n == 8 && best >= 1.5 * one) met = false;
        }
    }
    std::printf("goal (8 devices under 1.5 x one): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
