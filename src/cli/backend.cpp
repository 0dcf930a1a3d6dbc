/*
 * Builds the controller for a run, either hidapi's or a simulator with its devices attached and
 * their faults armed. The simulator is handed over only at the very end, so an early return leaves
 * controller null, which is how callers see failure. finish saves the first simulated device
 * alone, which is enough because a flash file is refused for more than one.
 */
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
    auto option = sim::ParseSimulateOption(*simulate, error);
    if (!option) return backend;
    if (settings.count > 1 && !option->flashFile.empty()) {
        if (error != nullptr) *error = "--simulate with --count above 1 keeps no flash file";
        return backend;
    }
    option->serial = settings.serial;
    auto simulator = std::make_unique<sim::SimController>(pump);
    std::vector<std::uint8_t> key = settings.unlockKey;
    if (option->model == sim::SimModel::OnBoard && key.empty()) {
        key = sim::GenerateUnlockKey();
        // Handed out so that the session and the further devices use the key this device expects.
        backend.generatedKey = key;
    }
    backend.simulated =
        sim::SimulatedDevice::Attach(*simulator, *option, std::move(key), settings.i2cBus, error);
    if (!backend.simulated) {
        // No device holds this key now, so it must not reach the session.
        backend.generatedKey.clear();
        return backend;
    }
    // The first device is already attached: a count of 3 adds two, a count of 1 none.
    for (int i = 1; i < settings.count; ++i) {
        auto more = sim::SimulatedDevice::Attach(
            *simulator, *option,
            backend.generatedKey.empty() ? settings.unlockKey : backend.generatedKey,
            settings.i2cBus, error);
        if (!more) return Backend{};
        backend.moreSimulated.push_back(std::move(more));
    }
    // Armed before the tool has sent anything, so that a fault's request number counts from
    // the start of the run.
    for (const auto& fault : settings.faults) {
        simulator->arm(backend.simulated->id(), fault);
        for (const auto& more : backend.moreSimulated) simulator->arm(more->id(), fault);
    }
    // Taken before the move, which leaves the local pointer null.
    backend.simulator = simulator.get();
    backend.controller = std::move(simulator);
    return backend;
}

}  // namespace tq::cli
