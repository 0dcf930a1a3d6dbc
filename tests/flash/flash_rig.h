#pragma once
// A session wired to one simulated device of a mode, with helpers to make firmware files and
// look at the simulated flash.  End-to-end: the commands run through discovery, the real
// transports and the simulator's USB timing.  FlashRig runs in real time; VirtualFlashRig
// runs the same on a fake clock, so that time-outs and re-enumerations take no real time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "app/queue_pump.h"
#include "flash/commands.h"
#include "image/hex_writer.h"
#include "link/device_table.h"
#include "link/discovery.h"
#include "link/packets.h"
#include "sim/sim_controller.h"
#include "support/fake_clock_pump.h"
#include "support/recording_panel.h"

namespace tq {
inline void PrintTo(CommandOutcome o, std::ostream* os) {
    *os << OutcomeName(o);
}
}  // namespace tq

namespace tq::test {

/// The running test's name, fit for a file name (parameterised names hold a '/').
inline std::string TestName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

/// The key the simulated products are given, and the sessions that should know it.
inline std::vector<std::uint8_t> RigKey() {
    std::vector<std::uint8_t> key(56);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x3C + i * 11);
    return key;
}

inline sim::SimModel ModelOf(int mode) {
    return mode == ExtDownload  ? sim::SimModel::Burner
           : mode == BootLoader ? sim::SimModel::BootLoader
                                : sim::SimModel::OnBoard;
}

inline const sim::CalibrationBlock kFactoryCp = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                                 0x77, 0x80, 0x99, 0xAA, 0xBB, 0xCC};

/// A recording panel that can run a hook on each log line (to press Abort, unplug, or try a
/// second command in the middle of a pass).
class HookPanel : public RecordingPanel {
  public:
    std::function<void(const std::string&)> onLog;
    void appendLog(std::string_view text, Colour colour, bool refresh) override {
        RecordingPanel::appendLog(text, colour, refresh);
        if (onLog) onLog(std::string(text));
    }
};

/// The rig over an event pump: QueuePump runs the simulator in real time, FakeClockPump on
/// its own clock (the pump is then the simulator's time source).
template <typename Pump>
struct BasicFlashRig {
    explicit BasicFlashRig(int mode, std::function<void(sim::SimDeviceConfig&)> tune = {}) {
        std::string error;
        auto table =
            LoadDeviceTable(std::filesystem::path(TQ_PROJECT_DATA_DIR) / "devices.toml", &error);
        EXPECT_TRUE(table) << error;
        if (table) s->link.DeviceTable = *table;
        s->state.Started = true;
        s->link.UnlockKey = RigKey();
        // The calibration backups (and the notes of failed restores) of a test stay in a
        // temporary folder of its own.
        const auto backups =
            std::filesystem::path(::testing::TempDir()) / "tq_rig_calibration" / TestName();
        std::filesystem::remove_all(backups);
        s->state.CalibrationBackupDir = backups.string();
        AttachController(*s);
        s->state.Mode = static_cast<DownloadMode>(mode);
        sim::SimDeviceConfig config;
        config.model = ModelOf(mode);
        config.cpBlock = kFactoryCp;
        config.i2cBus = true;  // the window's default: "I2C Mode" checked
        config.unlockKey = RigKey();
        if (tune) tune(config);
        id = sim.add(config);
        sim.setReceiveHook([this](int device, std::span<const std::uint8_t> report) {
            if (device == id && report.size() > 1 && report[0] == 5) ++requests_[report[1]];
        });
        pump.processEvents();
        EXPECT_TRUE(s->link.ActiveDevice) << "the simulated device was not found";
    }
    ~BasicFlashRig() {
        if (::testing::Test::HasFailure()) {
            std::printf("--- log of the failed test\n");
            for (const auto& l : panel.logTexts()) std::printf("%s\n", l.c_str());
            for (const auto& r : panel.results) std::printf("status: %s\n", r.first.c_str());
        }
        sim.setDeviceChangeHandler({});
        sim.setDeviceDataHandler({});
        sim.setReceiveHook({});
        s.reset();
    }

    /// Handles device changes for ms (a product that restarted leaves the bus and comes back
    /// reenumerateMs later); true when a device is checked out then.
    bool Settle(std::uint32_t ms = 300) {
        const std::uint32_t deadline = pump.tickMs() + ms;
        while (static_cast<std::int32_t>(deadline - pump.tickMs()) > 0)
            pump.waitForEvents(deadline);
        return s->link.ActiveDevice != nullptr;
    }

    /// The simulated chip's flash.
    std::vector<std::uint8_t> Flash(std::uint16_t address, std::size_t count) {
        std::vector<std::uint8_t> out(count);
        sim.withFlash(id, [&](sim::FlashModel& f) {
            std::copy_n(f.bytes().begin() + address, count, out.begin());
        });
        return out;
    }
    bool CalibrationIntact() {
        const auto cp = Flash(0xFFC4, 12);
        return std::equal(cp.begin(), cp.end(), kFactoryCp.begin());
    }
    /// The requests the device received with this command byte, since the rig was built.
    std::size_t Received(std::uint8_t command) const { return requests_[command]; }

    Pump pump;
    HookPanel panel;
    /// What the test's commands are asked to do ("I2C Mode" checked, as in the window).
    CommandOptions options;
    sim::SimController sim = MakeSimulator(pump);
    std::unique_ptr<Session> s = std::make_unique<Session>(panel, pump, &sim);
    int id = -1;

  private:
    // Counted as they arrive, not read from the simulator's log: that keeps only the last
    // 4096 reports, and how many fillers follow each request depends on the timing Init
    // measures, so that a long download may have pushed its erases out of it by its end.
    std::array<std::atomic<std::size_t>, 256> requests_{};

    static sim::SimController MakeSimulator(Pump& pump) {
        if constexpr (std::is_base_of_v<sim::SimTimeSource, Pump>) {
            return sim::SimController(pump, pump);
        } else {
            return sim::SimController(pump);
        }
    }
};

/// In real time, as the command line and the window run.
using FlashRig = BasicFlashRig<QueuePump>;
/// On a fake clock: arm faults on rig.sim as with FlashRig; rig.pump.tickMs() tells the time
/// a run took, and rig.pump.after() runs something at a given point of it.
using VirtualFlashRig = BasicFlashRig<FakeClockPump>;

/// A firmware image: a counting pattern from 0x8000 to end, ImageEnd at 0x8004, an
/// information block, and the interrupt vectors when the region reaches them.
inline Image Firmware(std::uint16_t end) {
    Image image;
    image.fill(0xFF);
    for (std::uint32_t a = 0x8000; a <= end; ++a)
        image[a] = static_cast<std::uint8_t>(a * 7 + (a >> 8));
    image[0x8004] = static_cast<std::uint8_t>(end & 0xFF);
    image[0x8005] = static_cast<std::uint8_t>(end >> 8);
    const std::uint8_t info[] = {0x80, 0x08, 0x08, 0x80, 1,   'R', 'i', 'g',
                                 0,    2,    '1',  '.',  '0', 0,   0};
    std::copy(std::begin(info), std::end(info), image.begin() + 0x8026);
    // The calibration block stays 0xFF: the chip's own is kept.
    std::fill_n(image.begin() + 0xFFC4, 12, 0xFF);
    return image;
}

/// A folder of this test program's own in the temporary folder: two checkouts whose tests run
/// at once never share one.
inline std::filesystem::path ProcessTempDir() {
    return std::filesystem::temp_directory_path() / ("tq_flash_tests_" + std::to_string(getpid()));
}

/// Writes image[0x8000..last] as an Intel HEX file in the test's temporary folder.
inline std::string FirmwareFile(const Image& image, std::uint32_t last, const std::string& name) {
    const auto dir = ProcessTempDir();
    std::filesystem::create_directories(dir);
    const auto path = (dir / (name + ".hex")).string();
    std::string error;
    EXPECT_TRUE(WriteHexFile(path, image, 0x8000, last - 0x8000 + 1, &error)) << error;
    return path;
}

}  // namespace tq::test
