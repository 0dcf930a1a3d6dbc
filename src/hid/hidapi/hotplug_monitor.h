#pragma once
// Tells when HID device nodes come and go, from the system's device manager (libudev),
// on a thread of its own that sleeps until something happens.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tq::hid {

/// Gathers a burst of events into one notification: it is due once no event has come for
/// settle, and at the latest maxDelay after the burst's first event (so that a device that
/// keeps sending events is still noticed).
class BurstCoalescer {
  public:
    using Clock = std::chrono::steady_clock;

    BurstCoalescer(std::chrono::milliseconds settle, std::chrono::milliseconds maxDelay)
        : settle_(settle), maxDelay_(maxDelay) {}

    void event(Clock::time_point now);

    /// How long to sleep before the next check: -1 (no limit) when nothing is pending, else
    /// the milliseconds until the notification is due, 0 when it is due now.
    [[nodiscard]] int waitMs(Clock::time_point now) const;

    /// True when a notification is due at now; the burst then counts as reported.
    bool takeDue(Clock::time_point now);

  private:
    std::chrono::milliseconds settle_;
    std::chrono::milliseconds maxDelay_;
    bool pending_ = false;
    Clock::time_point due_{};
    Clock::time_point latest_{};
};

class HotplugMonitor {
  public:
    /// Starts watching.  onChange runs on the monitor's thread once a burst of arrivals and
    /// removals has been quiet for settle (a device brings several nodes, one at a time).
    HotplugMonitor(std::function<void()> onChange, std::chrono::milliseconds settle);
    ~HotplugMonitor();  ///< stops the thread; onChange is not called afterwards

    HotplugMonitor(const HotplugMonitor&) = delete;
    HotplugMonitor& operator=(const HotplugMonitor&) = delete;

    /// Empty while watching works; otherwise why it does not (devices are then seen only at
    /// the next rescan).
    [[nodiscard]] const std::string& error() const { return error_; }

  private:
    struct Udev;
    void run();

    std::function<void()> onChange_;
    std::chrono::milliseconds settle_;
    std::unique_ptr<Udev> udev_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string error_;
    std::thread thread_;
};

}  // namespace tq::hid
