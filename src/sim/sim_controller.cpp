/*
 * Keeps a changing set of simulated HID devices and serves them through the controller interface.
 * The state lives in one shared SimWorld behind its mutex: a call locks it, looks a device up by
 * id and acts on it, and a change in what is plugged in is raised while the lock is still held.
 * Enumeration stores a numbered snapshot in the world, and a check-out takes an index into the
 * latest snapshot, so enumerate has to run first. A successful check-out hands the shared world
 * and the device to a SimOpenDevice.
 */
#include "sim/sim_controller.h"

#include <string>

#include "sim/sim_open_device.h"
#include "sim/sim_world.h"

namespace tq::sim {

namespace {

// The back end's words for a node the user may not open.
std::string DeniedText(const std::string& path) {
    return "cannot open " + path +
           ": Permission denied; install the udev rules (printed by `tq26b41-flash-cli "
           "udev-rules`)";
}

}  // namespace

SimController::SimController(hid::Dispatcher& pump)
    : world_(std::make_shared<SimWorld>(pump, nullptr)) {}

SimController::SimController(hid::Dispatcher& pump, SimTimeSource& time)
    : world_(std::make_shared<SimWorld>(pump, &time)) {}

// Joins the timer thread outside the lock: a thread woken through timerCv has to retake its mutex
// before it can go on and see stopping, so a join under the lock could hang. The thread object is
// moved out first; it is not joinable when no timer was started.
SimController::~SimController() {
    std::thread timers;
    {
        std::lock_guard lock(world_->mutex);
        world_->stopping = true;
        timers = std::move(world_->timerThread);
    }
    world_->timerCv.notify_all();
    if (timers.joinable()) timers.join();
}

// Devices already added keep their ids. After numberFrom(10) the next two get 10 and 11. The
// number is not compared with ids in use, so the caller keeps the ranges apart.
void SimController::numberFrom(int id) {
    std::lock_guard lock(world_->mutex);
    world_->nextId = id;
}

int SimController::add(SimDeviceConfig config) {
    // SimDevice::unlockRow compares the key as eight rows of seven bytes, hence 56. The test comes
    // first so that a refused config uses up no id.
    if (config.model == SimModel::OnBoard && config.unlockKey.size() != 56) return -1;
    {
        std::lock_guard lock(world_->mutex);
        auto device = std::make_shared<SimDevice>(world_->nextId++, std::move(config));
        world_->devices.push_back(device);
        world_->present.push_back(device);
        const int id = device->id();
        world_->raiseDeviceChange();
        return id;
    }
}

bool SimController::remove(int id) {
    std::lock_guard lock(world_->mutex);
    auto device = world_->find(id);
    if (!device) return false;
    const bool wasPlugged = world_->unplugLocked(*device);
    // The last snapshot and an open handle can still hold the device after it leaves the list, so
    // it is marked as well as erased.
    device->removed = true;
    std::erase(world_->devices, device);
    if (wasPlugged) world_->raiseDeviceChange();
    return true;
}

// False means an unknown id, not that nothing changed: pulling a cable that is already out still
// returns true.
bool SimController::unplug(int id) {
    std::lock_guard lock(world_->mutex);
    auto device = world_->find(id);
    if (!device) return false;
    if (world_->unplugLocked(*device)) world_->raiseDeviceChange();
    return true;
}

bool SimController::plugIn(int id) {
    std::lock_guard lock(world_->mutex);
    auto device = world_->find(id);
    if (!device) return false;
    if (world_->plugLocked(device)) world_->raiseDeviceChange();
    return true;
}

bool SimController::arm(int id, const Fault& fault) {
    std::lock_guard lock(world_->mutex);
    auto device = world_->find(id);
    if (!device) return false;
    device->arm(fault);
    return true;
}

bool SimController::clearFaults(int id) {
    std::lock_guard lock(world_->mutex);
    auto device = world_->find(id);
    if (!device) return false;
    device->clearFaults();
    return true;
}

// checkOutByIndex tests this mark after the access mark, so a device both denied and held is
// reported as NoPermission.
bool SimController::holdElsewhere(int id, bool held) {
    std::lock_guard lock(world_->mutex);
    if (!world_->find(id)) return false;
    if (held) {
        world_->heldElsewhere.insert(id);
    } else {
        world_->heldElsewhere.erase(id);
    }
    return true;
}

bool SimController::denyAccess(int id, bool denied) {
    std::lock_guard lock(world_->mutex);
    if (!world_->find(id)) return false;
    if (denied) {
        world_->accessDenied.insert(id);
    } else {
        world_->accessDenied.erase(id);
    }
    return true;
}

// The reference is meant for use inside fn, because the lock that guards the flash is released
// when the call returns.
bool SimController::withFlash(int id, const std::function<void(FlashModel&)>& fn) {
    std::lock_guard lock(world_->mutex);
    auto device = world_->find(id);
    if (!device) return false;
    fn(device->flash());
    return true;
}

bool SimController::keepFlashIn(int id, const std::filesystem::path& file, std::string* error) {
    std::lock_guard lock(world_->mutex);
    auto device = world_->find(id);
    if (!device) {
        if (error != nullptr) *error = "no simulated device " + std::to_string(id);
        return false;
    }
    return device->flash().KeepInFile(file, error);
}

bool SimController::syncFlash(int id, std::string* error) {
    std::lock_guard lock(world_->mutex);
    auto device = world_->find(id);
    // An unknown id counts as success, since there is nothing to sync; *error is then left
    // untouched.
    return !device || device->flash().SyncFile(error);
}

void SimController::setReceiveHook(
    std::function<void(int id, std::span<const std::uint8_t> report)> fn) {
    std::lock_guard lock(world_->mutex);
    world_->receiveHook = std::move(fn);
}

// Copies the log under the lock, as the device goes on adding to it and dropping its oldest
// entries. An unknown id gives an empty list.
std::vector<std::vector<std::uint8_t>> SimController::received(int id) const {
    std::lock_guard lock(world_->mutex);
    auto device = world_->find(id);
    if (!device) return {};
    return {device->received().begin(), device->received().end()};
}

// The snapshot is filled completely before the first callback, so the index passed to fn matches
// the entry in listed, and the indices stay usable even if fn stops early by returning false.
void SimController::enumerate(const std::function<bool(const hid::DeviceInfo&, int)>& fn) {
    std::vector<hid::DeviceInfo> infos;
    {
        std::lock_guard lock(world_->mutex);
        world_->listed.clear();
        for (const auto& d : world_->present) {
            // The generation is stored beside the device so that a later check-out can tell
            // whether it was plugged in anew since the listing.
            world_->listed.push_back({d, d->generation});
            hid::DeviceInfo info = d->info();
            info.path = "sim:" + std::to_string(d->id()) + ":" + std::to_string(d->generation);
            if (world_->accessDenied.count(d->id()) != 0) {
                // What a node without the user's permission leaves: the ids, no descriptor.
                info.capabilities = {};
                info.collections.clear();
                info.capabilitiesKnown = false;
                info.accessError = DeniedText(info.path);
                info.accessDenied = true;
            }
            infos.push_back(std::move(info));
        }
    }
    // Unlocked: the callback may check a device out.
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (!fn(infos[i], static_cast<int>(i))) break;
}

// Turns an index of the last enumeration into an open device, or returns null. With the checks and
// the checkedOut mark under one lock, two callers cannot both get the device.
std::unique_ptr<hid::OpenDevice> SimController::checkOutByIndex(int index) {
    std::shared_ptr<SimDevice> device;
    int generation = 0;
    hid::DeviceInfo info;
    {
        std::lock_guard lock(world_->mutex);
        // Cleared first, so that a failure without a stated reason (bad index, stale listing,
        // already checked out) does not show the reason of an earlier call.
        world_->lastCheckOutError = {};
        if (index < 0 || static_cast<std::size_t>(index) >= world_->listed.size()) return nullptr;
        const auto& listed = world_->listed[static_cast<std::size_t>(index)];
        device = listed.device;
        generation = listed.generation;
        // A device listed at generation 0 and now at generation 1 is refused although it is
        // plugged in: its path has changed, and the host must enumerate again.
        if (!device->plugged || device->generation != generation || device->checkedOut)
            return nullptr;
        const std::string path =
            "sim:" + std::to_string(device->id()) + ":" + std::to_string(generation);
        if (world_->accessDenied.count(device->id()) != 0) {
            // The text and path equal those enumerate puts in accessError and path for this
            // arrival.
            world_->lastCheckOutError = {hid::CheckOutFailure::NoPermission, DeniedText(path),
                                         path};
            return nullptr;
        }
        if (world_->heldElsewhere.count(device->id()) != 0) {
            world_->lastCheckOutError = {
                hid::CheckOutFailure::InUse,
                path + " is in use by another program: close it, or wait until its command ends",
                path};
            return nullptr;
        }
        device->checkedOut = true;
        // Discards the input reports that have already arrived, so that the new owner does not
        // read answers meant for the previous one.
        device->onCheckOut(world_->clock, world_->now());
        info = device->info();
        info.path = "sim:" + std::to_string(device->id()) + ":" + std::to_string(generation);
    }
    return std::make_unique<SimOpenDevice>(world_, std::move(device), generation, std::move(info));
}

hid::CheckOutError SimController::lastCheckOutError() const {
    std::lock_guard lock(world_->mutex);
    return world_->lastCheckOutError;
}

void SimController::setDeviceChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(world_->mutex);
    world_->changeHandler = std::move(handler);
}

void SimController::setDeviceDataHandler(hid::DeviceDataHandler handler) {
    std::lock_guard lock(world_->mutex);
    world_->dataHandler = std::move(handler);
}

}  // namespace tq::sim
