#include "gui/back_end.h"

#include "sim/sim_controller.h"
#ifdef TQ_HAVE_HIDAPI
#include "hid/hidapi/hidapi_controller.h"
#endif

namespace tq::gui {

bool BackEnd::finish(std::string* error) const {
    return simulated == nullptr || simulated->save(error);
}

std::optional<BackEnd> MakeBackEnd(const GuiOptions& options, EventPump& pump,
                                   std::vector<std::uint8_t> configuredKey, std::string& error) {
    BackEnd backEnd;
    backEnd.unlockKey = std::move(configuredKey);
    if (!options.simulate) {
#ifdef TQ_HAVE_HIDAPI
        backEnd.controller = hid::MakeHidapiController(pump);
#else
        backEnd.controller = std::make_unique<sim::SimController>(pump);
#endif
        return backEnd;
    }

    auto simulator = std::make_unique<sim::SimController>(pump);
    // A simulated product needs a key; without a configured one both sides share a new one.
    if (options.simulate->model == sim::SimModel::OnBoard && backEnd.unlockKey.empty())
        backEnd.unlockKey = sim::GenerateUnlockKey();
    // The device answers on the I2C bus, which the window selects at start ("I2C Mode").
    backEnd.simulated = sim::SimulatedDevice::Attach(*simulator, *options.simulate,
                                                     backEnd.unlockKey, true, &error);
    if (!backEnd.simulated) return std::nullopt;
    backEnd.controller = std::move(simulator);
    return backEnd;
}

}  // namespace tq::gui
