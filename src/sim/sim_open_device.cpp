#include "sim/sim_open_device.h"

#include <algorithm>
#include <vector>

namespace tq::sim {

using std::chrono::milliseconds;

SimOpenDevice::SimOpenDevice(std::shared_ptr<SimWorld> world, std::shared_ptr<SimDevice> device,
                             int generation, hid::DeviceInfo info)
    : world_(std::move(world)),
      device_(std::move(device)),
      generation_(generation),
      info_(std::move(info)),
      link_(std::make_shared<Link>()) {
    if (world_->isVirtual()) {
        // Reports still on their way from before the check-out reach this reader.
        std::lock_guard lock(world_->mutex);
        armDeliveryLocked();
        return;
    }
    // Only the burner sends input reports: the feature models answer in the feature report
    // the host polls, and a read thread of theirs would only ever wait (one thread less to
    // start and to wake at every transfer, for each device a gang opens).
    if (device_->config().model != SimModel::Burner) return;
    reader_ = std::make_unique<hid::ReadThread>(
        world_->pump,
        [world = world_, device = device_, generation, link = link_](std::span<std::uint8_t> buf,
                                                                     int timeoutMs) {
            return Read(*world, *device, generation, link->closing, buf, timeoutMs);
        },
        info_.capabilities.inputReportByteLength,
        [this](std::span<const std::uint8_t> report) { handOver(report); });
}

SimOpenDevice::~SimOpenDevice() {
    {
        std::lock_guard lock(world_->mutex);
        link_->closing = true;
        // Once the device has left and come back, checkedOut belongs to the newer arrival and must
        // not be cleared here.
        if (alive()) device_->checkedOut = false;
    }
    // Wakes a Read that is waiting, so that it sees closing now and not at its timeout. The reader
    // is then ended outside the lock, which Read and handOver need to finish.
    world_->inputCv.notify_all();
    reader_.reset();
}

bool SimOpenDevice::writeOutput(std::span<const std::uint8_t> report) {
    return transfer(true, [&](Clock::time_point now) {
        // The hook runs with the mutex held and also sees reports that the device then refuses.
        if (world_->receiveHook) world_->receiveHook(device_->id(), report);
        return device_->writeOutput(report, world_->clock, now);
    });
}

bool SimOpenDevice::setFeature(std::span<const std::uint8_t> report) {
    return transfer(false, [&](Clock::time_point now) {
        if (world_->receiveHook) world_->receiveHook(device_->id(), report);
        return device_->setFeature(report, now);
    });
}

bool SimOpenDevice::getFeature(std::span<std::uint8_t> buf) {
    return transfer(false, [&](Clock::time_point now) { return device_->getFeature(buf, now); });
}

// Call with the mutex held. plugged alone is not enough: a device that left and came back is
// plugged again, but with a higher generation.
bool SimOpenDevice::alive() const {
    return device_->plugged && device_->generation == generation_;
}

template <typename Fn>
bool SimOpenDevice::transfer(bool mayAnswer, Fn&& fn) {
    SimDevice::TransferResult r;
    {
        std::lock_guard lock(world_->mutex);
        if (!alive()) return false;
        r = fn(world_->now());
        if (r.unplug && world_->unplugLocked(*device_)) {
            world_->raiseDeviceChange();
            if (r.backAfterMs > 0)
                world_->schedulePlugIn(device_,
                                       r.doneAt + std::chrono::milliseconds(r.backAfterMs));
        }
        if (r.restart) world_->scheduleReenumeration(device_, r.doneAt);
        // An output report may have queued an answer or brought one forward: the reader
        // looks again.  A feature transfer changes no input report (an unplug wakes it itself).
        if (mayAnswer) world_->inputCv.notify_all();
        // A filler can bring a pending answer forward: look again after every output report.
        if (world_->isVirtual() && mayAnswer && alive()) armDeliveryLocked();
    }
    world_->waitUntil(r.doneAt);
    return r.ok;
}

void SimOpenDevice::handOver(std::span<const std::uint8_t> report) {
    if (report.empty()) return;
    hid::DeviceDataHandler fn;
    {
        std::lock_guard lock(world_->mutex);
        // Copied under the lock but called outside it, so the handler can itself write to the
        // device, which takes the same mutex.
        fn = world_->dataHandler;
    }
    if (fn) fn(*this, report[0], report.subspan(1));
}

void SimOpenDevice::armDeliveryLocked() {
    const auto arrival = device_->nextInputArrival(world_->clock);
    if (!arrival) return;
    const std::uint32_t at = world_->tickAt(*arrival);
    // The signed difference keeps the order right when the 32-bit tick wraps: with 0xFFFFFFFE
    // armed, tick 5 is 7 later and changes nothing.
    if (link_->armedAt && static_cast<std::int32_t>(at - *link_->armedAt) >= 0) return;
    // The sooner callback replaces the one armed before: it alone hands reports over, so
    // that two never go over in one batch of events.
    const std::uint64_t ticket = ++link_->ticket;
    link_->armedAt = at;
    world_->timeSource->at(
        at, [weak = std::weak_ptr<SimWorld>(world_), link = link_, self = this, ticket] {
            const auto world = weak.lock();
            if (!world) return;
            {
                std::lock_guard lock(world->mutex);
                if (link->closing || link->ticket != ticket) return;
            }
            // Not closing: the device is alive, and it is destroyed on this thread only.
            self->deliverOne();
        });
}

void SimOpenDevice::deliverOne() {
    std::vector<std::uint8_t> buf(
        std::max<std::size_t>(1, info_.capabilities.inputReportByteLength));
    int n = 0;
    {
        std::lock_guard lock(world_->mutex);
        // This callback has been used up; if armedAt stayed set, armDeliveryLocked would take the
        // next report as already covered.
        link_->armedAt.reset();
        if (link_->closing || !alive()) return;
        Clock::time_point ignored = Clock::time_point::max();
        n = device_->takeInput(buf, world_->clock, world_->now(), ignored);
        // The next report, or this one if it has not arrived yet (a delivery is never
        // scheduled later than the head's arrival, so that is only a safeguard).
        armDeliveryLocked();
    }
    if (n > 0) handOver(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
}

// Returns the report's length, 0 at the timeout, or -1 when the handle is closing or the device
// has gone. Input is tried before the deadline is checked, so a timeout of 0 still fetches a
// report that has arrived.
int SimOpenDevice::Read(SimWorld& world, SimDevice& device, int generation, const bool& closing,
                        std::span<std::uint8_t> buf, int timeoutMs) {
    std::unique_lock lock(world.mutex);
    const auto deadline = Clock::now() + milliseconds(timeoutMs);
    for (;;) {
        if (closing || !device.plugged || device.generation != generation) return -1;
        const auto now = Clock::now();
        Clock::time_point wakeAt = deadline;
        const int n = device.takeInput(buf, world.clock, now, wakeAt);
        if (n > 0) return n;
        if (now >= deadline) return 0;
        // Releases the mutex while waiting; after any wake-up the loop checks everything afresh,
        // since a filler may have moved the arrival.
        world.inputCv.wait_until(lock, wakeAt);
    }
}

}  // namespace tq::sim
