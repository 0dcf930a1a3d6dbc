// Timing sanity of the simulated devices, at HID level:
//  - the burner's filler latency model: 10 one-byte reads per filler count 0..3, as the
//    tool's calibration times them; the model makes 2 fillers clearly the fastest;
//  - the cost of one feature-mode request (SetFeature, then GetFeature polls 1 ms apart);
//  - the CPU time the simulator burns while two checked-out devices sit idle for a second
//    (its read threads and timer thread wait on condition variables and never spin).
//
//   bench_sim_timing [--rounds N]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/queue_pump.h"
#include "link/packets.h"
#include "sim/sim_controller.h"

namespace tq {
namespace {

using Clock = std::chrono::steady_clock;

// User plus system time of the whole process, so work done on the simulator's own threads counts
// as well as that of the calling thread.
double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The checksum is set last because it is computed from the packet as filled in so far.
template <typename P>
P Request(std::uint8_t command, std::uint16_t address, std::uint8_t length) {
    P p;
    p.setReportId(5);
    p.setCommand(command);
    p.setAddress(address);
    p.setLength(length);
    p.setChecksum(PacketChecksum(p));
    return p;
}

// Returning false from the callback ends the enumeration at the first device. The result stays
// null if the simulator lists none.
std::unique_ptr<hid::OpenDevice> OpenOnly(sim::SimController& sim) {
    std::unique_ptr<hid::OpenDevice> dev;
    sim.enumerate([&](const hid::DeviceInfo&, int i) {
        dev = sim.checkOutByIndex(i);
        return false;
    });
    return dev;
}

}  // namespace
}  // namespace tq

int main(int argc, char** argv) {
    using namespace tq;
    int rounds = 5;
    // Stopping at i + 1 < argc guarantees that the flag has a value after it. Text that is not a
    // number becomes 0 through atoi and is then raised to 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));

    QueuePump pump;
    // Declared outside the block because the handler captures it by reference, so it outlives the
    // simulator.
    bool answered = false;
    {
        sim::SimController sim(pump);
        sim.setDeviceDataHandler([&](hid::OpenDevice&, std::uint8_t,
                                     std::span<const std::uint8_t>) { answered = true; });
        sim.add(sim::SimDeviceConfig{});
        auto dev = OpenOnly(sim);
        const auto read = Request<ReportPacket>(CmdRead, 0x8000, 1);
        // A filler differs from the read only in its command byte and keeps the read's checksum,
        // the same form checkOutputs in the fuzz harness demands of SendReportCommand.
        ReportPacket filler = read;
        filler.setCommand(CmdFiller);
        std::printf("burner: 10 one-byte reads per filler count (ms), %d rounds\n", rounds);
        int twoFastest = 0;
        for (int round = 0; round < rounds; ++round) {
            double times[4];
            for (int k = 0; k < 4; ++k) {
                const auto t0 = Clock::now();
                for (int n = 0; n < 10; ++n) {
                    // Cleared before the write, so an answer that comes while the fillers are
                    // still going out is not lost.
                    answered = false;
                    dev->writeOutput(read.bytes);
                    for (int f = 0; f < k; ++f) dev->writeOutput(filler.bytes);
                    const std::uint32_t deadline = pump.tickMs() + 3000;
                    // The signed difference survives a wrap of the 32-bit clock: from tick
                    // 0xFFFFFF00 the deadline is 0x00000AB8, and the subtraction still gives 3000.
                    // A read left unanswered ends after 3 s and its wait stays in the total.
                    while (!answered && static_cast<std::int32_t>(deadline - pump.tickMs()) > 0)
                        pump.waitForEvents(deadline);
                }
                times[k] = Ms(Clock::now() - t0);
            }
            // On a tie min_element picks the first, so the smaller filler count wins.
            const int best = static_cast<int>(std::min_element(times, times + 4) - times);
            twoFastest += best == 2;
            std::printf("  k=0 %6.1f  k=1 %6.1f  k=2 %6.1f  k=3 %6.1f  fastest k=%d\n", times[0],
                        times[1], times[2], times[3], best);
        }
        std::printf("  k=2 fastest in %d of %d rounds (model: 90, 60, 30, 40 ms)\n", twoFastest,
                    rounds);
    }
    {
        sim::SimController sim(pump);
        sim::SimDeviceConfig config;
        config.model = sim::SimModel::BootLoader;
        sim.add(config);
        auto dev = OpenOnly(sim);
        const auto write = Request<FeaturePacket>(CmdWrite, 0x8000, 128);
        std::vector<double> costs;
        for (int n = 0; n < 100; ++n) {
            const auto t0 = Clock::now();
            dev->setFeature(write.bytes);
            FeaturePacket poll;
            // At most 101 polls. The complement of CmdWrite is put in before each one, so a read
            // that succeeds without filling the buffer cannot pass for the answer.
            for (int i = 0; i < 101; ++i) {
                poll.setReportId(5);
                poll.setCommand(static_cast<std::uint8_t>(~CmdWrite));
                if (dev->getFeature(poll.bytes) && poll.command() == CmdWrite) break;
                pump.sleepMs(1);
            }
            costs.push_back(Ms(Clock::now() - t0));
        }
        std::sort(costs.begin(), costs.end());
        // With 100 sorted costs, index 50 is the upper of the two middle values.
        std::printf(
            "boot loader: one 128-byte write request, median %.2f ms (1 ms SetFeature, ready 2 ms\n"
            "  later, polled by 1 ms GetFeatures with 1 ms sleeps between)\n",
            costs[costs.size() / 2]);
    }
    {
        sim::SimController sim(pump);
        sim.add(sim::SimDeviceConfig{});
        sim::SimDeviceConfig config;
        config.model = sim::SimModel::BootLoader;
        sim.add(config);
        // Holding the pointers keeps both devices checked out during the measurement. Declared
        // after sim, they are released before it.
        std::vector<std::unique_ptr<hid::OpenDevice>> open;
        sim.enumerate([&](const hid::DeviceInfo&, int i) {
            open.push_back(sim.checkOutByIndex(i));
            return true;
        });
        const double cpu0 = CpuMs();
        const auto t0 = Clock::now();
        // A plain sleep, not a pump wait, keeps this thread from adding work of its own to the
        // figure.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Read before printf, so the cost of printing stays out. As an example, 1 ms of CPU over
        // 1000 ms prints as 0.10%.
        const double cpu = CpuMs() - cpu0;
        std::printf("idle: %zu checked-out devices for %.0f ms cost %.2f ms CPU (%.2f%%)\n",
                    open.size(), Ms(Clock::now() - t0), cpu, 100.0 * cpu / Ms(Clock::now() - t0));
    }
    return 0;
}
