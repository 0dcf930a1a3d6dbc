#pragma once
// Tells when HID device nodes come and go, from the system's device manager (libudev),
// on a thread of its own that sleeps until something happens.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tq::hid {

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
