#pragma once
// Arrival and removal of HID interfaces, from the configuration manager's notifications
// (CM_Register_Notification on the HID interface class).

#include <functional>
#include <memory>
#include <string>

namespace tq::hid::windows {

class ArrivalMonitor {
  public:
    /// onChange runs on a thread of the system's for every arrival or removal of a HID
    /// interface; it must only hand the news on.
    explicit ArrivalMonitor(std::function<void()> onChange);
    /// Unregisters, waiting for a notification that is running to return.
    ~ArrivalMonitor();

    ArrivalMonitor(const ArrivalMonitor&) = delete;
    ArrivalMonitor& operator=(const ArrivalMonitor&) = delete;

    /// Empty while arrival and removal are reported; otherwise why not.
    [[nodiscard]] const std::string& error() const { return error_; }

  private:
    struct Registration;

    std::function<void()> onChange_;
    std::unique_ptr<Registration> registration_;
    std::string error_;
};

}  // namespace tq::hid::windows
