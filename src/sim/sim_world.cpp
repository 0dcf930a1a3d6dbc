#include "sim/sim_world.h"

#include <algorithm>
#include <thread>

namespace tq::sim {

namespace {

using std::chrono::milliseconds;

// Virtual time starts here: any fixed point works, as long as the devices' "never yet"
// defaults (a zero time point) lie before it.
constexpr Clock::time_point kVirtualEpoch = Clock::time_point{} + std::chrono::hours(1);

}  // namespace

SimWorld::SimWorld(hid::Dispatcher& p, SimTimeSource* time)
    : pump(p),
      timeSource(time),
      startTick(time != nullptr ? time->nowMs() : 0),
      clock{time != nullptr ? kVirtualEpoch : Clock::now()} {}

Clock::time_point SimWorld::now() const {
    if (!isVirtual()) return Clock::now();
    // Unsigned difference: the source's count may wrap.
    return clock.epoch + milliseconds(static_cast<std::uint32_t>(timeSource->nowMs() - startTick));
}

std::uint32_t SimWorld::tickAt(Clock::time_point t) const {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - clock.epoch).count();
    const std::int64_t ms = us <= 0 ? 0 : (us + 999) / 1000;
    return startTick + static_cast<std::uint32_t>(ms);
}

void SimWorld::waitUntil(Clock::time_point t) const {
    if (isVirtual()) {
        timeSource->passUntil(tickAt(t));
    } else {
        std::this_thread::sleep_until(t);
    }
}

std::shared_ptr<SimDevice> SimWorld::find(int id) const {
    for (const auto& d : devices)
        if (d->id() == id) return d;
    return nullptr;
}

void SimWorld::raiseDeviceChange() {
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

bool SimWorld::unplugLocked(SimDevice& d) {
    if (!d.plugged) return false;
    d.onUnplug();
    std::erase_if(present, [&](const auto& p) { return p.get() == &d; });
    inputCv.notify_all();
    return true;
}

bool SimWorld::plugLocked(const std::shared_ptr<SimDevice>& d) {
    if (d->plugged || d->removed) return false;
    d->plugged = true;
    ++d->generation;
    present.push_back(d);
    return true;
}

void SimWorld::schedule(Clock::time_point at, std::function<void()> fn) {
    if (isVirtual()) {
        // The source runs fn on the pump's thread, where nothing else holds the lock; the
        // weak pointer lets a callback outlive the controller harmlessly.
        timeSource->at(tickAt(at), [weak = weak_from_this(), fn = std::move(fn)] {
            const auto world = weak.lock();
            if (!world) return;
            std::lock_guard lock(world->mutex);
            if (!world->stopping) fn();
        });
        return;
    }
    timers.emplace(at, std::move(fn));
    if (!timerThread.joinable() && !stopping)
        timerThread = std::thread([world = shared_from_this()] { world->runTimers(); });
    timerCv.notify_all();
}

void SimWorld::scheduleReenumeration(const std::shared_ptr<SimDevice>& d, Clock::time_point now) {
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

void SimWorld::schedulePlugIn(const std::shared_ptr<SimDevice>& d, Clock::time_point at) {
    schedule(at, [this, d] {
        if (plugLocked(d)) raiseDeviceChange();
    });
}

void SimWorld::runTimers() {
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

}  // namespace tq::sim
