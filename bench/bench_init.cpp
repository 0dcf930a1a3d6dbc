// An EXT-Download init (Connect on a simulated burner) with an empty calibration-backup folder
// and with one that holds 100,000 backups, as a station has after years of downloads.  The
// init looks for journal entries of its burner; it must not read the folder of backups to find
// them, so the two should cost the same.
//
//   bench_init [--runs N] [--backups N]
//
// The backups are small files made directly (the 12 bytes a real one holds), filed by month as
// the tool files them, over as many months as 100,000 downloads at a busy station take; a
// second folder holds them flat, as older versions left them, beside one live journal entry
// of another burner that the first init moves into the journal's own folder.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/data_paths.h"
#include "app/null_panel.h"
#include "app/queue_pump.h"
#include "flash/commands.h"
#include "image/calibration_backup.h"
#include "image/calibration_journal.h"
#include "link/device_table.h"
#include "link/discovery.h"
#include "platform/timers.h"
#include "sim/sim_controller.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

constexpr double kGoal = 1.05;

struct Figures {
    double wallMs = 0;
    std::string status;
};

Figures ConnectOnce(const std::vector<DeviceEntry>& table, const fs::path& backups) {
    QueuePump pump;
    sim::SimController sim(pump);
    NullPanel panel;
    Figures f;
    {
        Session s(panel, pump, &sim);
        s.link.DeviceTable = table;
        s.state.Started = true;
        s.state.CalibrationBackupDir = backups.string();
        AttachController(s);
        s.state.Mode = ExtDownload;
        sim::SimDeviceConfig config;
        config.model = sim::SimModel::Burner;
        config.i2cBus = true;
        sim.add(config);
        const std::uint32_t deadline = pump.tickMs() + 2000;
        while (!s.link.ActiveDevice && static_cast<std::int32_t>(deadline - pump.tickMs()) > 0)
            pump.waitForEvents(deadline);
        if (!s.link.ActiveDevice) {
            std::fprintf(stderr, "the simulated burner was not found\n");
            std::exit(1);
        }
        const auto t0 = std::chrono::steady_clock::now();
        const CommandResult result = RunConnect(s, CommandOptions{});
        f.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                       .count();
        f.status = result.succeeded() ? "ok" : panel.status();
        sim.setDeviceChangeHandler({});
        sim.setDeviceDataHandler({});
    }
    return f;
}

// count backups of 12 bytes each, two minutes apart from 2024 on; filed: in YYYY-MM folders.
void MakeBackups(const fs::path& dir, int count, bool filed) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    const std::string text = ":0CFFC4001122334455667788990A0B0C13\n:00000001FF\n";
    std::time_t when = 1704067200;  // 2024-01-01 00:00 UTC
    for (int i = 0; i < count; ++i, when += 120) {
        const std::string name = CalibrationBackupName(when, "SIM" + std::to_string(i % 8 + 2));
        fs::path folder = dir;
        if (filed) {
            folder /= name.substr(0, 4) + "-" + name.substr(4, 2);
            if (!fs::exists(folder)) {
                fs::create_directory(folder);
                fs::permissions(folder, fs::perms::owner_all);
            }
        }
        std::ofstream(folder / name) << text;
    }
}

double Median(std::vector<Figures> all, int& failures) {
    for (const auto& f : all) failures += f.status != "ok";
    std::sort(all.begin(), all.end(),
              [](const Figures& a, const Figures& b) { return a.wallMs < b.wallMs; });
    return all[all.size() / 2].wallMs;
}

}  // namespace
}  // namespace tq

int main(int argc, char** argv) {
    using namespace tq;
    UsePreciseTimers();
    int runs = 7, count = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--backups") == 0) count = std::max(0, std::atoi(argv[i + 1]));
    }
    std::string error;
    const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / "tq_bench_init";
    fs::remove_all(dir);
    const fs::path empty = dir / "none", filed = dir / "filed", flat = dir / "flat";
    fs::create_directories(empty);
    fs::permissions(empty, fs::perms::owner_all);
    const auto made0 = std::chrono::steady_clock::now();
    MakeBackups(filed, count, true);
    MakeBackups(flat, count, false);
    // A live entry that an older version left in the flat folder (another burner's).
    const CpBlock block{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x0A, 0x0B, 0x0C};
    if (!WriteJournalEntry(flat, "OLD1", block, block, flat / "20240101-000000-OLD1.hex", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("made 2 x %d backups in %.1f s\n", count,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - made0).count());

    // Two inits on each folder, untimed, a few seconds apart: they warm the caches and move
    // the flat folder's entry into the journal's folder; the second notes the folder as looked
    // through once its last change (the move) has settled.
    for (int warm = 0; warm < 2; ++warm) {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        for (const fs::path& d : {empty, filed, flat}) (void)ConnectOnce(*table, d);
    }
    std::vector<Figures> none, many, older;
    for (int i = 0; i < runs; ++i) {
        none.push_back(ConnectOnce(*table, empty));
        many.push_back(ConnectOnce(*table, filed));
        older.push_back(ConnectOnce(*table, flat));
    }
    int failures = 0;
    const double noneMs = Median(none, failures);
    const double manyMs = Median(many, failures);
    const double olderMs = Median(older, failures);
    std::printf("EXT init, no backups:            %7.1f ms (median of %d)\n", noneMs, runs);
    std::printf("EXT init, %d backups by month: %7.1f ms  ratio %.3f (goal <= %.2f)\n", count,
                manyMs, manyMs / noneMs, kGoal);
    std::printf("EXT init, %d backups flat:     %7.1f ms  ratio %.3f (goal <= %.2f)\n", count,
                olderMs, olderMs / noneMs, kGoal);
    if (failures != 0) std::printf("%d inits failed\n", failures);
    fs::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
