#include "sim/simulate_option.h"

#include <random>

#include "image/image_types.h"
#include "platform/arguments.h"

namespace tq::sim {

namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

std::optional<SimulateOption> ParseSimulateOption(std::string_view text, std::string* error) {
    const auto colon = text.find(':');
    const std::string_view mode = text.substr(0, colon);
    SimulateOption option;
    if (mode == "ext") {
        option.model = SimModel::Burner;
        option.mode = ExtDownload;
    } else if (mode == "bootloader") {
        option.model = SimModel::BootLoader;
        option.mode = BootLoader;
    } else if (mode == "onboard") {
        option.model = SimModel::OnBoard;
        option.mode = OnBoard;
    } else {
        SetError(error,
                 "--simulate: the mode must be ext, bootloader or onboard, optionally followed by "
                 ":FLASHFILE");
        return std::nullopt;
    }
    if (colon != std::string_view::npos) {
        const std::string_view file = text.substr(colon + 1);
        if (file.empty()) {
            SetError(error, "--simulate: a flash file name must follow the ':'");
            return std::nullopt;
        }
        option.flashFile = PathOfUtf8(file);
    }
    return option;
}

std::vector<std::uint8_t> GenerateUnlockKey() {
    std::random_device random;
    std::vector<std::uint8_t> key(56);
    for (auto& b : key) b = static_cast<std::uint8_t>(random() & 0xFF);
    return key;
}

std::unique_ptr<SimulatedDevice> SimulatedDevice::Attach(SimController& sim,
                                                         const SimulateOption& option,
                                                         std::vector<std::uint8_t> unlockKey,
                                                         bool i2cBus, std::string* error) {
    SimDeviceConfig config;
    config.model = option.model;
    config.i2cBus = i2cBus;
    if (option.model == SimModel::OnBoard) config.unlockKey = std::move(unlockKey);
    if (!option.serial.empty()) config.serial = option.serial;
    // The file first, so that one that cannot be used plugs nothing in.
    FlashModel flash(config.cpBlock);
    if (!option.flashFile.empty() && !flash.KeepInFile(option.flashFile, error)) return nullptr;
    const int id = sim.add(config);
    if (id < 0) {
        SetError(error, "the simulated device could not be added");
        return nullptr;
    }
    if (!option.flashFile.empty()) sim.withFlash(id, [&](FlashModel& f) { f = std::move(flash); });
    return std::unique_ptr<SimulatedDevice>(new SimulatedDevice(sim, option, id));
}

bool SimulatedDevice::save(std::string* error) const {
    if (option_.flashFile.empty()) return true;
    bool saved = false;
    std::string why;
    sim_.withFlash(id_, [&](FlashModel& f) { saved = f.SyncFile(&why); });
    if (!saved)
        SetError(error, option_.flashFile.string() + ": the simulated flash could not be saved (" +
                            why + ")");
    return saved;
}

}  // namespace tq::sim
