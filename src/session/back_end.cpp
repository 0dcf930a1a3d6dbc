/*
 * Builds the controller a program reaches its devices through: the build picks the kind for real
 * devices, the options decide on a simulation. A simulation is put together in a fixed order:
 * number the simulator, settle the key, attach the devices, arm the faults by device id, then hand
 * the simulator to the result. A simulation that cannot be made comes back with a null controller,
 * which the caller must test for.
 */
#include "session/back_end.h"

#include "sim/sim_controller.h"
#ifdef TQ_HAVE_HIDAPI
#include "hid/hidapi/hidapi_controller.h"
#elif defined(TQ_HAVE_WINDOWS_HID)
#include "hid/windows/windows_controller.h"
#endif

namespace tq {

namespace {

void SetError(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
}

}  // namespace

// Without a simulation this succeeds at once. Saving the first device is enough, as MakeBackEnd
// refuses a flash file when count is above 1.
bool BackEnd::finish(std::string* error) {
    return simulated == nullptr || simulated->save(error);
}

BackEnd MakeBackEnd(EventPump& pump, const std::optional<sim::SimulateOption>& simulate,
                    const SimulationSettings& settings, std::string* error,
                    WithoutHidapi withoutHidapi) {
    BackEnd backEnd;
    if (!simulate) {
#ifdef TQ_HAVE_HIDAPI
        (void)withoutHidapi;
        backEnd.controller = hid::MakeHidapiController(pump);
#elif defined(TQ_HAVE_WINDOWS_HID)
        (void)withoutHidapi;
        backEnd.controller = hid::MakeWindowsHidController(pump);
#else
        if (withoutHidapi == WithoutHidapi::EmptySimulator) {
            backEnd.controller = std::make_unique<sim::SimController>(pump);
        } else {
            SetError(error, "built without hidapi: only --simulate devices are available");
        }
#endif
        return backEnd;
    }
    if (settings.count > 1 && !simulate->flashFile.empty()) {
        SetError(error, "--simulate with --count above 1 keeps no flash file");
        return backEnd;
    }
    sim::SimulateOption option = *simulate;
    if (!settings.serial.empty()) option.serial = settings.serial;
    auto simulator = std::make_unique<sim::SimController>(pump);
    simulator->numberFrom(settings.firstNumber);
    // A simulated product needs a key; without a configured one both sides share a new one.
    std::vector<std::uint8_t> key = settings.unlockKey;
    // The same key goes to each device attached below, and generatedKey carries it out so that
    // sessionKey prefers it to the empty configured one.
    if (option.model == sim::SimModel::OnBoard && key.empty()) {
        key = sim::GenerateUnlockKey();
        backEnd.generatedKey = key;
    }
    backEnd.simulated =
        sim::SimulatedDevice::Attach(*simulator, option, key, settings.i2cBus, error);
    if (!backEnd.simulated) return BackEnd{};
    // Starts at 1 because the first device is attached already: a count of 3 adds two here.
    for (int i = 1; i < settings.count; ++i) {
        auto more = sim::SimulatedDevice::Attach(*simulator, option, key, settings.i2cBus, error);
        if (!more) return BackEnd{};
        backEnd.moreSimulated.push_back(std::move(more));
    }
    // Armed before the tool has sent anything, so that a fault's request number counts from
    // the start of the run.
    for (const auto& fault : settings.faults) {
        simulator->arm(backEnd.simulated->id(), fault);
        for (const auto& more : backEnd.moreSimulated) simulator->arm(more->id(), fault);
    }
    // The plain pointer is taken before the move, which leaves simulator null.
    backEnd.simulator = simulator.get();
    backEnd.controller = std::move(simulator);
    return backEnd;
}

}  // namespace tq
