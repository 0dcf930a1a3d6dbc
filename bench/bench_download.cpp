// The whole Download command (file, confirmation, init, erase, write, and with --verify the
// read-back) against a simulated device of each mode, compared with the frame-limited ideal
// of the simulator's USB full-speed timing, with the host's CPU time.  Each case runs with the
// simulated flash in memory and kept in a flash file (written through at every erase and
// write), in turns, and tells what the file costs.
//
//   bench_download [--runs N]
//
// The ideal, from the simulator's timing model (sim/sim_device.h), counts only the USB frames
// and the device's own processing:
//  - EXT-Download: a request with k fillers costs max(k + 1, L(k) + 1) frames, L = 8, 5, 2, 2
//    for k = 0..3, a block erase 4 frames more.  The init goes out with k = 0, the filler
//    calibration sends 10 one-byte reads with each k (90 + 60 + 30 + 40 ms), and everything
//    after it uses the k it picks (2: 3 ms per request).
//  - Feature modes: a SetFeature and a GetFeature are 1 ms control transfers each and the
//    answer is ready after the device's processing time (read 1 ms, init and write 2 ms,
//    erase 2 ms + 1 ms per 8 pages), so a request costs processing + 2 ms.  The boot loader's
//    limit query is one GetFeature; the On Board unlock is nine SetFeatures, its restart one
//    more after a 10 ms pause.
// The region is the whole area of the mode (0x8000 bytes, or 0x7400 below the boot loader).
// CPU: the process (the simulator's threads included) and the command's own thread.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/data_paths.h"
#include "app/null_panel.h"
#include "app/queue_pump.h"
#include "flash/commands.h"
#include "flash/plan.h"
#include "image/hex_writer.h"
#include "link/device_table.h"
#include "link/discovery.h"
#include "platform/timers.h"
#include "sim/sim_controller.h"

namespace tq {
namespace {

/// A panel that answers Yes and keeps only the last status text.
class QuietPanel final : public NullPanel {
  public:
    bool askYesNo(const std::string&, const std::string&, MessageIcon, bool) override {
        return true;
    }
};

double CpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Figures {
    double wallMs = 0, cpuMs = 0, threadCpuMs = 0;
    std::string status;
};

// A firmware that fills the whole region of the mode, its calibration bytes left erased.
std::string MakeFirmware(int mode, const std::filesystem::path& dir) {
    const std::uint32_t last = mode == ExtDownload ? 0xFFFF : 0xF3FF;
    Image image;
    image.fill(0xFF);
    for (std::uint32_t a = 0x8000; a <= last; ++a)
        image[a] = static_cast<std::uint8_t>(a * 7 + (a >> 8));
    image[0x8004] = static_cast<std::uint8_t>(last & 0xFF);
    image[0x8005] = static_cast<std::uint8_t>(last >> 8);
    std::fill_n(image.begin() + kCpInfoAddress, 12, 0xFF);
    const auto path = (dir / ("bench-" + std::to_string(mode) + ".hex")).string();
    std::string error;
    if (!WriteHexFile(path, image, 0x8000, last - 0x8000 + 1, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return path;
}

// flashFile: empty, the flash lives in memory only; else it is kept in that file (created
// afresh for the run) and written through as the device erases and writes, as with
// --simulate MODE:FLASHFILE.
Figures RunDownloadOnce(const std::vector<DeviceEntry>& table, DownloadMode mode,
                        const std::string& file, bool verify,
                        const std::filesystem::path& flashFile) {
    QueuePump pump;
    sim::SimController sim(pump);
    QuietPanel panel;
    Figures f;
    {
        Session s(panel, pump, &sim);
        s.link.DeviceTable = table;
        s.state.Started = true;
        // The calibration backups go next to the firmware, not into the user's home.
        s.state.CalibrationBackupDir =
            (std::filesystem::path(file).parent_path() / "calibration").string();
        std::vector<std::uint8_t> key(56, 0x5A);
        s.link.UnlockKey = key;
        AttachController(s);
        s.state.Mode = mode;
        sim::SimDeviceConfig config;
        config.model = mode == ExtDownload  ? sim::SimModel::Burner
                       : mode == BootLoader ? sim::SimModel::BootLoader
                                            : sim::SimModel::OnBoard;
        config.i2cBus = true;
        config.unlockKey = key;
        const int id = sim.add(config);
        if (!flashFile.empty()) {
            std::filesystem::remove(flashFile);
            std::string error;
            if (!sim.keepFlashIn(id, flashFile, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::exit(1);
            }
        }
        const std::uint32_t deadline = pump.tickMs() + 2000;
        while (!s.link.ActiveDevice && static_cast<std::int32_t>(deadline - pump.tickMs()) > 0) {
            pump.waitForEvents(deadline);
        }
        if (!s.link.ActiveDevice) {
            std::fprintf(stderr, "the simulated device was not found\n");
            std::exit(1);
        }
        const double cpu0 = CpuMs(RUSAGE_SELF), thread0 = CpuMs(RUSAGE_THREAD);
        const auto t0 = std::chrono::steady_clock::now();
        CommandOptions options;
        options.file = file;
        options.verify = verify;
        RunDownload(s, options);
        const auto t1 = std::chrono::steady_clock::now();
        f.cpuMs = CpuMs(RUSAGE_SELF) - cpu0;
        f.threadCpuMs = CpuMs(RUSAGE_THREAD) - thread0;
        f.wallMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        f.status = panel.status();
        std::string error;
        if (!sim.syncFlash(id, &error)) f.status = error;
        sim.setDeviceChangeHandler({});
        sim.setDeviceDataHandler({});
    }
    return f;
}

// Sorts the runs by wall time (fastest first) and gives the middle one.
const Figures& Median(std::vector<Figures>& all) {
    std::sort(all.begin(), all.end(),
              [](const Figures& a, const Figures& b) { return a.wallMs < b.wallMs; });
    return all[all.size() / 2];
}

double IdealMs(int mode, bool verify) {
    if (mode == ExtDownload) {
        const Region region{0x8000, 0x8000, 4096, ""};
        const double requests = static_cast<double>(PlanRequests(region, kReportChunk).size());
        const double erases = static_cast<double>(PlanBlockErase(region).size());
        // init (k = 0), calibration, the calibration block read twice, erases, writes (k = 2:
        // 3 frames)
        return 9 + (90 + 60 + 30 + 40) + 2 * 3 + erases * 7 + requests * 3 +
               (verify ? requests * 3 : 0);
    }
    const Region region{0x7400, 0x8000, 4096, ""};
    const double requests = static_cast<double>(PlanRequests(region, kFeatureChunk).size());
    double ms = (2 + 2) + (2 + PlanRegionErase(region).pageCount / 8 + 2) + requests * (2 + 2);
    if (verify) ms += requests * (1 + 2);
    if (mode == BootLoader) ms += 1;        // the limit query
    if (mode == OnBoard) ms += 9 + 10 + 1;  // unlock, pause and restart
    return ms;
}

}  // namespace
}  // namespace tq

int main(int argc, char** argv) {
    using namespace tq;
    UsePreciseTimers();
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    std::string error;
    const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const auto dir = std::filesystem::temp_directory_path() / "tq_bench_download";
    std::filesystem::create_directories(dir);
    const std::map<DownloadMode, const char*> names = {
        {ExtDownload, "EXT-Download"}, {BootLoader, "BootLoader"}, {OnBoard, "On Board"}};
    int failures = 0;
    for (const auto& [mode, name] : names) {
        const std::string file = MakeFirmware(mode, dir);
        for (const bool verify : {false, true}) {
            // In memory and through a flash file, taking turns so that both see the same load.
            std::vector<Figures> memory, kept;
            for (int i = 0; i < runs; ++i) {
                memory.push_back(RunDownloadOnce(*table, mode, file, verify, {}));
                kept.push_back(RunDownloadOnce(*table, mode, file, verify, dir / "flash.bin"));
            }
            const double ideal = IdealMs(mode, verify);
            const double memoryMs = Median(memory).wallMs;
            for (auto* all : {&memory, &kept}) {
                const Figures& m = Median(*all);
                std::printf(
                    "%-12s %-9s %-10s ideal %7.1f ms  wall %7.1f ms  ratio %.2f (best %.2f)  cpu "
                    "%5.1f%% of wall (command thread %4.1f%%)  %s\n",
                    name, verify ? "+verify" : "", all == &memory ? "memory" : "flash file", ideal,
                    m.wallMs, m.wallMs / ideal, all->front().wallMs / ideal,
                    m.cpuMs / m.wallMs * 100.0, m.threadCpuMs / m.wallMs * 100.0, m.status.c_str());
                for (const auto& f : *all) {
                    failures += f.status != "Download Success." &&
                                f.status != "Restart Device -> Free Run...Success.";
                }
            }
            std::printf("%-12s %-9s the flash file costs %+.1f%% of the wall time\n", name,
                        verify ? "+verify" : "", (Median(kept).wallMs / memoryMs - 1) * 100.0);
        }
    }
    std::filesystem::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
