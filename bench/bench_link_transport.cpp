// Sends the write requests of one flash region to a simulated device through the link's
// transports and compares the wall time with the frame-limited ideal of the simulator's USB
// full-speed timing, and the process CPU time (all threads, the simulator's included) with
// the wall time.
//
//   bench_link_transport [--runs N] [--filler K]
//
// The ideal, from the simulator's timing model (sim/sim_device.h):
//  - EXT-Download: each output report takes one 1 ms OUT frame and the write returns at the
//    end of it; the burner's answer is ready L(k) frames after the request's frame (L = 8, 5,
//    2, 2 for k = 0, 1, 2, 3 fillers) and reaches the host at the end of the next free IN
//    frame.  A request with k fillers thus costs max(k + 1, L(k) + 1) frames (9, 6, 3, 4 ms),
//    and the region's ideal is that times 575 requests.
//  - Feature modes: a SetFeature and a GetFeature are 1 ms control transfers each, and a
//    write answer is ready 2 ms after its SetFeature has ended, so a request costs at least
//    1 + 2 + 1 = 4 ms; the region's ideal is 232 x 4 ms.
// Goals: wall time within 10% of the ideal; CPU time under 10% of the wall time.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/data_paths.h"
#include "app/null_panel.h"
#include "app/queue_pump.h"
#include "link/device_table.h"
#include "link/discovery.h"
#include "link/transport.h"
#include "platform/timers.h"
#include "sim/sim_controller.h"

namespace tq {
namespace {

/// A panel that keeps nothing but the count of log lines per colour.
class CountingPanel final : public NullPanel {
  public:
    int green = 0, red = 0;
    void appendLog(std::string_view, Colour colour, bool) override {
        if (colour == Colour::Green) ++green;
        if (colour == Colour::Red) ++red;
    }
};

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
    int requests = 0;
    int failed = 0;
    double medianRequestMs = 0;  ///< robust against the odd request that a busy machine delays
};

constexpr int kBurnerLatency[] = {8, 5, 2, 2};

/// How late a 1 ms sleep wakes on this machine (the host's share of every missed millisecond;
/// a loaded machine wakes later).
double SleepOvershootMs() {
    constexpr int kSleeps = 200;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kSleeps; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / kSleeps - 1.0;
}

Figures RunRegion(const std::vector<DeviceEntry>& table, sim::SimModel model, int fillers) {
    QueuePump pump;
    sim::SimController sim(pump);
    CountingPanel panel;
    Session s(panel, pump, &sim);
    s.link.DeviceTable = table;
    s.state.Started = true;
    s.link.FillerCount = fillers;
    AttachController(s);
    sim::SimDeviceConfig config;
    config.model = model;
    sim.add(config);
    const std::uint32_t deadline = pump.tickMs() + 2000;
    while (!s.link.ActiveDevice && static_cast<std::int32_t>(deadline - pump.tickMs()) > 0)
        pump.waitForEvents(deadline);
    if (!s.link.ActiveDevice) {
        std::fprintf(stderr, "the simulated device was not found\n");
        std::exit(1);
    }

    Figures f;
    const bool report = model == sim::SimModel::Burner;
    const int chunk = report ? 57 : 128;
    const int end = report ? 0x10000 : 0xF400;  // EXT: 0x8000 bytes; feature modes: 0x7400
    std::vector<double> perRequest;
    const double cpu0 = CpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    auto last = t0;
    for (int address = 0x8000; address < end; address += chunk) {
        const int length = std::min(chunk, end - address);
        int result;
        if (report) {
            ReportPacket p;
            p.setCommand(CmdWrite);
            p.setAddress(static_cast<std::uint16_t>(address));
            p.setLength(static_cast<std::uint8_t>(length));
            for (int i = 0; i < length; ++i) p.data()[i] = static_cast<std::uint8_t>(address + i);
            result = SendReportCommand(s, p);
        } else {
            FeaturePacket p;
            p.setCommand(CmdWrite);
            p.setAddress(static_cast<std::uint16_t>(address));
            p.setLength(static_cast<std::uint8_t>(length));
            for (int i = 0; i < length; ++i) p.data()[i] = static_cast<std::uint8_t>(address + i);
            result = SendFeatureCommand(s, p);
        }
        ++f.requests;
        if (result != 0) ++f.failed;
        const auto now = std::chrono::steady_clock::now();
        perRequest.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    const auto t1 = std::chrono::steady_clock::now();
    f.cpuMs = CpuMs() - cpu0;
    f.wallMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    std::nth_element(perRequest.begin(), perRequest.begin() + perRequest.size() / 2,
                     perRequest.end());
    f.medianRequestMs = perRequest[perRequest.size() / 2];
    return f;
}

void Report(const char* name, std::vector<Figures> runs, double idealMs, double idealRequestMs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.wallMs < b.wallMs; });
    const Figures& m = runs[runs.size() / 2];  // the median run by wall time
    const double overIdeal = (m.wallMs / idealMs - 1.0) * 100.0;
    const double cpuShare = m.cpuMs / m.wallMs * 100.0;
    int failed = 0;
    for (const auto& r : runs) failed += r.failed;
    std::printf(
        "%-34s %4d req  ideal %7.1f ms  wall %7.1f ms (%+5.1f%%, best %7.1f)  cpu %6.1f ms "
        "(%4.1f%% of wall)  %s\n",
        name, m.requests, idealMs, m.wallMs, overIdeal, runs.front().wallMs, m.cpuMs, cpuShare,
        failed == 0 && overIdeal <= 10.0 && cpuShare < 10.0 ? "goals met" : "GOALS MISSED");
    std::printf("  median request %.2f ms (ideal %.0f ms)\n", m.medianRequestMs, idealRequestMs);
    if (failed != 0) std::printf("  %d requests failed\n", failed);
}

}  // namespace
}  // namespace tq

int main(int argc, char** argv) {
    using namespace tq;
    UsePreciseTimers();
    int runs = 3;
    int fillers = 2;  // what the filler calibration picks for the simulated burner
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--filler") == 0)
            fillers = std::clamp(std::atoi(argv[i + 1]), 0, 3);
    }
    std::string error;
    auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    std::vector<Figures> ext, feature;
    for (int i = 0; i < runs; ++i) ext.push_back(RunRegion(*table, sim::SimModel::Burner, fillers));
    for (int i = 0; i < runs; ++i)
        feature.push_back(RunRegion(*table, sim::SimModel::BootLoader, 0));

    const int extFrames = std::max(fillers + 1, kBurnerLatency[fillers] + 1);
    const std::string extName = "EXT-Download, FillerCount " + std::to_string(fillers);
    Report(extName.c_str(), ext, 575.0 * extFrames, extFrames);
    Report("BootLoader (feature reports)", feature, 232.0 * 4, 4);
    std::printf("a 1 ms sleep wakes %.3f ms late on this machine now\n", SleepOvershootMs());
    return 0;
}
