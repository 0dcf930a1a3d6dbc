#include "gui/back_end.h"

#include <random>

#include "sim/sim_controller.h"
#ifdef TQ_HAVE_HIDAPI
#include "hid/hidapi/hidapi_controller.h"
#endif

namespace tq::gui {
namespace {

sim::SimModel ModelOf(DownloadMode mode) {
    switch (mode) {
        case BootLoader:
            return sim::SimModel::BootLoader;
        case OnBoard:
            return sim::SimModel::OnBoard;
        default:
            return sim::SimModel::Burner;
    }
}

// STUB until the shared --simulate helper lands: a simulated product gets a fresh key of its
// own, which the window then unlocks it with.
std::vector<std::uint8_t> FreshUnlockKey() {
    std::random_device seed;
    std::vector<std::uint8_t> key(56);
    for (auto& b : key) b = static_cast<std::uint8_t>(seed());
    return key;
}

}  // namespace

std::optional<BackEnd> MakeBackEnd(const GuiOptions& options, EventPump& pump, std::string& error) {
    BackEnd backEnd;
    if (!options.simulate) {
#ifdef TQ_HAVE_HIDAPI
        backEnd.controller = hid::MakeHidapiController(pump);
#else
        backEnd.controller = std::make_unique<sim::SimController>(pump);
#endif
        return backEnd;
    }

    auto sim = std::make_unique<sim::SimController>(pump);
    sim::SimDeviceConfig config;
    config.model = ModelOf(options.simulate->mode);
    config.i2cBus = true;  // the window starts with "I2C Mode" checked
    if (config.model == sim::SimModel::OnBoard) {
        config.unlockKey = FreshUnlockKey();
        backEnd.unlockKey = config.unlockKey;
    }
    const int id = sim->add(config);
    if (id < 0) {
        error = "--simulate: the simulated device could not be added";
        return std::nullopt;
    }
    const std::string file = options.simulate->flashFile;
    if (!file.empty()) {
        bool loaded = false;
        sim->withFlash(id, [&](sim::FlashModel& flash) { loaded = flash.LoadFlash(file); });
        if (!loaded) {
            error = "--simulate: cannot read the flash file " + file +
                    " (a raw image of 65536 bytes; a missing file is a fresh chip)";
            return std::nullopt;
        }
        sim::SimController* raw = sim.get();
        backEnd.save = [raw, id, file](std::string* why) {
            bool saved = false;
            raw->withFlash(id, [&](sim::FlashModel& flash) { saved = flash.SaveFlash(file); });
            if (!saved && why != nullptr) *why = "cannot write the flash file " + file;
            return saved;
        };
    }
    backEnd.controller = std::move(sim);
    return backEnd;
}

}  // namespace tq::gui
