#pragma once
// The --simulate option of the front ends: one simulated device of a mode whose flash is kept
// in a file between runs, so that a download followed by a read shows what was programmed,
// and a run that is killed leaves what a real chip would hold.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_controller.h"

namespace tq::sim {

struct SimulateOption {
    SimModel model = SimModel::Burner;
    int mode = 0;                     ///< the DownloadMode the device speaks
    std::filesystem::path flashFile;  ///< empty: the flash lives for this run only
    std::string serial;               ///< the serial it reports; empty: the simulator's own
};

/// "ext", "bootloader" or "onboard", optionally followed by ":FLASHFILE".  nullopt with a
/// reason in *error for anything else.
std::optional<SimulateOption> ParseSimulateOption(std::string_view text, std::string* error);

/// A fresh random 56-byte unlock key, for a simulated product when none is configured.
std::vector<std::uint8_t> GenerateUnlockKey();

/// One simulated device on a SimController.  Its flash is kept in the option's file (a missing
/// file is created as a factory-fresh chip: erased, with the factory calibration block), which
/// each erase and write reaches as it is carried out (see sim/flash_file.h); save() syncs it.
class SimulatedDevice {
  public:
    /// Plugs the device in.  unlockKey is the key an On Board product checks (ignored by the
    /// other models); i2cBus is the bus it answers the init request on.  nullptr, with a reason
    /// in *error, when the flash file cannot be created or read (nothing is plugged in then),
    /// or the device cannot be added.
    static std::unique_ptr<SimulatedDevice> Attach(SimController& sim, const SimulateOption& option,
                                                   std::vector<std::uint8_t> unlockKey, bool i2cBus,
                                                   std::string* error);

    /// Syncs the flash file to the disk, once at the end of the run; true without a file.
    /// False, with the reason in *error, when that fails or writing the file failed during the
    /// run (the device stopped answering then).
    bool save(std::string* error) const;

    [[nodiscard]] int id() const { return id_; }
    [[nodiscard]] const SimulateOption& option() const { return option_; }

  private:
    SimulatedDevice(SimController& sim, SimulateOption option, int id)
        : sim_(sim), option_(std::move(option)), id_(id) {}

    SimController& sim_;
    SimulateOption option_;
    int id_;
};

}  // namespace tq::sim
