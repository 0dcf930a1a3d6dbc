#include "cli/backend.h"

#ifdef TQ_HAVE_HIDAPI
#include "hid/hidapi/hidapi_controller.h"
#endif

namespace tq::cli {

bool Backend::finish(std::string* error) {
    return simulated == nullptr || simulated->save(error);
}

Backend MakeBackend(EventPump& pump, const std::optional<std::string>& simulate, std::string* error,
                    const SimulationSettings& settings) {
    Backend backend;
    if (!simulate) {
#ifdef TQ_HAVE_HIDAPI
        backend.controller = hid::MakeHidapiController(pump);
#else
        if (error != nullptr)
            *error = "built without hidapi: only --simulate devices are available";
#endif
        return backend;
    }
    const auto option = sim::ParseSimulateOption(*simulate, error);
    if (!option) return backend;
    auto simulator = std::make_unique<sim::SimController>(pump);
    std::vector<std::uint8_t> key = settings.unlockKey;
    if (option->model == sim::SimModel::OnBoard && key.empty()) {
        key = sim::GenerateUnlockKey();
        backend.generatedKey = key;
    }
    backend.simulated =
        sim::SimulatedDevice::Attach(*simulator, *option, std::move(key), settings.i2cBus, error);
    if (!backend.simulated) {
        backend.generatedKey.clear();
        return backend;
    }
    backend.simulator = simulator.get();
    backend.controller = std::move(simulator);
    return backend;
}

}  // namespace tq::cli
