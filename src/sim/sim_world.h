#pragma once
// The state a SimController shares with its open devices and its timers, and the simulator's
// notion of time: the steady clock (real time), or a SimTimeSource (virtual time).  Internal
// to the simulator.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "hid/dispatcher.h"
#include "hid/hid.h"
#include "sim/sim_device.h"
#include "sim/sim_time_source.h"

namespace tq::sim {

/// State shared by the controller, its open devices and its timers.
struct SimWorld : std::enable_shared_from_this<SimWorld> {
    /// time null: real time, with a timer thread running runTimers() from the first timer on.
    SimWorld(hid::Dispatcher& p, SimTimeSource* time);

    hid::Dispatcher& pump;
    SimTimeSource* const timeSource;  ///< null in real time
    const std::uint32_t startTick;    ///< virtual time: the source's ms at clock.epoch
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
    /// SimController::setReceiveHook's function; runs with the lock held.
    std::function<void(int id, std::span<const std::uint8_t> report)> receiveHook;
    std::multimap<Clock::time_point, std::function<void()>> timers;  ///< real time only
    /// Real time: runs the timers, started with the first one (most simulated devices never
    /// restart or come back, and a gang makes one simulator per device); the controller
    /// joins it.
    std::thread timerThread;
    bool stopping = false;
    int nextId = 1;
    /// Devices that another program holds (a check-out is refused as in use) and devices this
    /// user may not open (listed without capabilities, a check-out refused), by id.
    std::set<int> heldElsewhere;
    std::set<int> accessDenied;
    hid::CheckOutError lastCheckOutError;

    [[nodiscard]] bool isVirtual() const { return timeSource != nullptr; }
    /// The simulator's present time.
    [[nodiscard]] Clock::time_point now() const;
    /// Virtual time: the source's ms count at t, rounded up to a whole ms.
    [[nodiscard]] std::uint32_t tickAt(Clock::time_point t) const;
    /// Blocks the caller until t, as a transfer does (call without the lock held).
    void waitUntil(Clock::time_point t) const;

    [[nodiscard]] std::shared_ptr<SimDevice> find(int id) const;
    /// Posts the device-change handler to the pump's thread (call without the lock held
    /// or with it: posting does not take it).
    void raiseDeviceChange();

    // With the lock held.
    bool unplugLocked(SimDevice& d);
    bool plugLocked(const std::shared_ptr<SimDevice>& d);
    /// Runs fn at time at, with the lock held, unless the controller has gone by then.
    void schedule(Clock::time_point at, std::function<void()> fn);
    /// The product's restart: it drops off the bus shortly after the request, then comes
    /// back (locked again) after its re-enumeration time.
    void scheduleReenumeration(const std::shared_ptr<SimDevice>& d, Clock::time_point now);
    /// Plugs the device in again at the time given (a cable put back), unless it was removed.
    void schedulePlugIn(const std::shared_ptr<SimDevice>& d, Clock::time_point at);

    /// The timer thread's loop in real time; returns once stopping is set.
    void runTimers();
};

}  // namespace tq::sim
