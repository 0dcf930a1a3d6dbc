#include "sim/sim_controller.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "hid/read_thread.h"
#include "sim/sim_device.h"

namespace tq::sim {

using std::chrono::milliseconds;

/// State shared by the controller, its open devices and its timer thread.
struct SimWorld : std::enable_shared_from_this<SimWorld> {
    explicit SimWorld(EventPump& p) : pump(p), clock{Clock::now()} {}

    EventPump& pump;
    FrameClock clock;
    mutable std::mutex mutex;
    std::condition_variable inputCv;                  ///< readers wait here for input reports
    std::condition_variable timerCv;                  ///< the timer thread waits here
    std::vector<std::shared_ptr<SimDevice>> devices;  ///< every device not removed, by id
    std::vector<std::shared_ptr<SimDevice>> present;  ///< plugged in, in arrival order
    struct Listed {
        std::shared_ptr<SimDevice> device;
        int generation;
    };
    std::vector<Listed> listed;  ///< the last enumeration, for checkOutByIndex
    std::function<void()> changeHandler;
    hid::DeviceDataHandler dataHandler;
    std::multimap<Clock::time_point, std::function<void()>> timers;
    bool stopping = false;
    int nextId = 1;

    std::shared_ptr<SimDevice> find(int id) const {
        for (const auto& d : devices)
            if (d->id() == id) return d;
        return nullptr;
    }

    /// Posts the device-change handler to the pump's thread (call without the lock held
    /// or with it: posting does not take it).
    void raiseDeviceChange() {
        pump.post([weak = weak_from_this()] {
            auto world = weak.lock();
            if (!world) return;
            std::function<void()> fn;
            {
                std::lock_guard lock(world->mutex);
                fn = world->changeHandler;
            }
            if (fn) fn();
        });
    }

    // With the lock held.
    bool unplugLocked(SimDevice& d) {
        if (!d.plugged) return false;
        d.onUnplug();
        std::erase_if(present, [&](const auto& p) { return p.get() == &d; });
        inputCv.notify_all();
        return true;
    }
    bool plugLocked(const std::shared_ptr<SimDevice>& d) {
        if (d->plugged || d->removed) return false;
        d->plugged = true;
        ++d->generation;
        present.push_back(d);
        return true;
    }
    void schedule(Clock::time_point at, std::function<void()> fn) {
        timers.emplace(at, std::move(fn));
        timerCv.notify_all();
    }

    /// The product's restart: it drops off the bus shortly after the request, then comes
    /// back (locked again) after its re-enumeration time.
    void scheduleReenumeration(const std::shared_ptr<SimDevice>& d, Clock::time_point now) {
        const int generation = d->generation;
        const auto leaveAt = now + milliseconds(2);
        schedule(leaveAt, [this, d, generation, leaveAt] {
            if (d->generation != generation || !unplugLocked(*d)) return;
            raiseDeviceChange();
            schedule(leaveAt + milliseconds(d->config().reenumerateMs), [this, d] {
                if (plugLocked(d)) raiseDeviceChange();
            });
        });
    }

    void runTimers() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (timers.empty()) {
                timerCv.wait(lock);
                continue;
            }
            const auto first = timers.begin();
            if (Clock::now() < first->first) {
                timerCv.wait_until(lock, first->first);
                continue;
            }
            auto fn = std::move(first->second);
            timers.erase(first);
            fn();
        }
    }
};

namespace {

/// A checked-out simulated device.
class SimOpenDevice final : public hid::OpenDevice {
  public:
    SimOpenDevice(std::shared_ptr<SimWorld> world, std::shared_ptr<SimDevice> device,
                  int generation, hid::DeviceInfo info)
        : world_(std::move(world)),
          device_(std::move(device)),
          generation_(generation),
          info_(std::move(info)),
          closing_(std::make_shared<bool>(false)) {
        reader_ = std::make_unique<hid::ReadThread>(
            world_->pump,
            [world = world_, device = device_, generation, closing = closing_](
                std::span<std::uint8_t> buf, int timeoutMs) {
                return Read(*world, *device, generation, *closing, buf, timeoutMs);
            },
            info_.capabilities.inputReportByteLength,
            [weak = std::weak_ptr<SimWorld>(world_), this](std::span<const std::uint8_t> report) {
                auto world = weak.lock();
                if (!world || report.empty()) return;
                hid::DeviceDataHandler fn;
                {
                    std::lock_guard lock(world->mutex);
                    fn = world->dataHandler;
                }
                if (fn) fn(*this, report[0], report.subspan(1));
            });
    }

    ~SimOpenDevice() override {
        {
            std::lock_guard lock(world_->mutex);
            *closing_ = true;
            if (alive()) device_->checkedOut = false;
        }
        world_->inputCv.notify_all();
        reader_.reset();
    }

    [[nodiscard]] const hid::DeviceInfo& info() const override { return info_; }

    bool writeOutput(std::span<const std::uint8_t> report) override {
        return transfer([&](Clock::time_point now) {
            return device_->writeOutput(report, world_->clock, now);
        });
    }
    bool setFeature(std::span<const std::uint8_t> report) override {
        return transfer([&](Clock::time_point now) { return device_->setFeature(report, now); });
    }
    bool getFeature(std::span<std::uint8_t> buf) override {
        return transfer([&](Clock::time_point now) { return device_->getFeature(buf, now); });
    }

  private:
    bool alive() const { return device_->plugged && device_->generation == generation_; }

    /// Runs one transfer under the lock, then blocks the caller until it has ended.
    template <typename Fn>
    bool transfer(Fn&& fn) {
        SimDevice::TransferResult r;
        {
            std::lock_guard lock(world_->mutex);
            if (!alive()) return false;
            const auto now = Clock::now();
            r = fn(now);
            if (r.unplug && world_->unplugLocked(*device_)) world_->raiseDeviceChange();
            if (r.restart) world_->scheduleReenumeration(device_, r.doneAt);
            world_->inputCv.notify_all();
        }
        std::this_thread::sleep_until(r.doneAt);
        return r.ok;
    }

    static int Read(SimWorld& world, SimDevice& device, int generation, const bool& closing,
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
            world.inputCv.wait_until(lock, wakeAt);
        }
    }

    std::shared_ptr<SimWorld> world_;
    std::shared_ptr<SimDevice> device_;
    int generation_;
    hid::DeviceInfo info_;
    std::shared_ptr<bool> closing_;  ///< guarded by the world's lock
    std::unique_ptr<hid::ReadThread> reader_;
};

}  // namespace

SimController::SimController(EventPump& pump) : world_(std::make_shared<SimWorld>(pump)) {
    timerThread_ = std::thread([world = world_] { world->runTimers(); });
}

SimController::~SimController() {
    {
        std::lock_guard lock(world_->mutex);
        world_->stopping = true;
    }
    world_->timerCv.notify_all();
    if (timerThread_.joinable()) timerThread_.join();
}

int SimController::add(SimDeviceConfig config) {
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
    device->removed = true;
    std::erase(world_->devices, device);
    if (wasPlugged) world_->raiseDeviceChange();
    return true;
}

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

bool SimController::withFlash(int id, const std::function<void(FlashModel&)>& fn) {
    std::lock_guard lock(world_->mutex);
    auto device = world_->find(id);
    if (!device) return false;
    fn(device->flash());
    return true;
}

std::vector<std::vector<std::uint8_t>> SimController::received(int id) const {
    std::lock_guard lock(world_->mutex);
    auto device = world_->find(id);
    if (!device) return {};
    return {device->received().begin(), device->received().end()};
}

void SimController::enumerate(const std::function<bool(const hid::DeviceInfo&, int)>& fn) {
    std::vector<hid::DeviceInfo> infos;
    {
        std::lock_guard lock(world_->mutex);
        world_->listed.clear();
        for (const auto& d : world_->present) {
            world_->listed.push_back({d, d->generation});
            hid::DeviceInfo info = d->info();
            info.path = "sim:" + std::to_string(d->id()) + ":" + std::to_string(d->generation);
            infos.push_back(std::move(info));
        }
    }
    // Unlocked: the callback may check a device out.
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (!fn(infos[i], static_cast<int>(i))) break;
}

std::unique_ptr<hid::OpenDevice> SimController::checkOutByIndex(int index) {
    std::shared_ptr<SimDevice> device;
    int generation = 0;
    hid::DeviceInfo info;
    {
        std::lock_guard lock(world_->mutex);
        if (index < 0 || static_cast<std::size_t>(index) >= world_->listed.size()) return nullptr;
        const auto& listed = world_->listed[static_cast<std::size_t>(index)];
        device = listed.device;
        generation = listed.generation;
        if (!device->plugged || device->generation != generation || device->checkedOut)
            return nullptr;
        device->checkedOut = true;
        device->onCheckOut(world_->clock, Clock::now());
        info = device->info();
        info.path = "sim:" + std::to_string(device->id()) + ":" + std::to_string(generation);
    }
    return std::make_unique<SimOpenDevice>(world_, std::move(device), generation, std::move(info));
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
