#pragma once
// Arrival and removal of HID interfaces, from the configuration manager's notifications
// (CM_Register_Notification on the HID interface class).  Where the system has none (Windows
// before 8, wine), the list of interfaces present is compared once a second instead.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tq::hid::windows {

class ArrivalMonitor {
  public:
    /// onChange runs on a thread of the system's (or the monitor's own, when it polls) for
    /// every arrival or removal of a HID interface; it must only hand the news on.
    explicit ArrivalMonitor(std::function<void()> onChange);
    /// Stops: returns once no onChange runs any more, and none comes after.
    ~ArrivalMonitor();

    ArrivalMonitor(const ArrivalMonitor&) = delete;
    ArrivalMonitor& operator=(const ArrivalMonitor&) = delete;

    /// Empty while arrival and removal are reported; otherwise why not.
    [[nodiscard]] const std::string& error() const { return error_; }
    /// True when the monitor polls the list, the system having no notifications to give.
    [[nodiscard]] bool polls() const;

    /// How often the list is compared when the monitor polls.
    static constexpr std::chrono::milliseconds kPollInterval{1000};

  private:
    struct Registration;

    std::function<void()> onChange_;
    std::unique_ptr<Registration> registration_;
    std::string error_;
};

}  // namespace tq::hid::windows
