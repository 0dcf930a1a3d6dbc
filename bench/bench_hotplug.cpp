// Hot-plug: the time from a device's arrival (the add uevent of its hidraw node) to the first
// request of a download that waits for it (--wait), with the command line on the real back end
// (the libudev monitor, hidapi, hidraw) and a simulated boot loader behind an emulated node.
// Goal: under 50 ms.
//
//   bench_hotplug [--runs N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/data_paths.h"
#include "child_process.h"
#include "emulated_bus.h"

namespace {

constexpr double kGoalMs = 50.0;

// Milliseconds from the add uevent to the first request, or a negative value on failure.
double MeasureOnce(const std::string& firmware) {
    tq::simhidraw::EmulatedBus bus;
    tq::simhidraw::ChildProcess cli({std::string(TQ_BIN_DIR) + "/tq26b41-flash-cli", "download",
                                     firmware, "--mode", "bootloader", "--wait=20", "--yes"},
                                    bus.environment());
    if (!cli.waitForOutput("Waiting for a device", 10000)) return -1;
    // The monitor is listening before the program says it waits; give it a moment anyway, so
    // that only the arrival is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tq::sim::SimDeviceConfig config;
    config.model = tq::sim::SimModel::BootLoader;
    config.i2cBus = true;  // the bus the command line selects by default
    const int id = bus.add(config);
    const auto announced = bus.announcedAt(id);
    std::optional<std::chrono::steady_clock::time_point> first;
    for (int i = 0; i < 2000 && !(first = bus.firstRequestAt(id)); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    const auto result = cli.finish(30000);
    if (!announced || !first || result.status != 0) {
        std::fprintf(stderr, "run failed (exit %d):\n%s\n", result.status, result.output.c_str());
        return -1;
    }
    return std::chrono::duration<double, std::milli>(*first - *announced).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    const std::string firmware = tq::DataFile("example-firmware-bootloader.hex").string();
    std::vector<double> all;
    for (int i = 0; i < runs; ++i) {
        const double ms = MeasureOnce(firmware);
        if (ms < 0) return 1;
        all.push_back(ms);
    }
    std::sort(all.begin(), all.end());
    const double median = all[all.size() / 2];
    std::printf(
        "add uevent -> first request: median %.1f ms  best %.1f ms  worst %.1f ms  "
        "(%d runs, goal under %.0f ms)\n",
        median, all.front(), all.back(), runs, kGoalMs);
    return median < kGoalMs ? 0 : 1;
}
