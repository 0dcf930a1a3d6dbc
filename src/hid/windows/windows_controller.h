#pragma once
// The back end for real USB HID devices on Windows, over SetupAPI and hid.dll, with arrival
// and removal from the configuration manager's notifications (or, where the system has none,
// from the list of interfaces compared once a second).
//
// Windows lists each top-level collection of a device as an interface of its own; each is a
// device here, with the report lengths and value capabilities the system's HID parser gives
// for it (HIDP_CAPS).  An interface that cannot be opened is still listed, with
// capabilitiesKnown false and accessError saying why.
//
// Report ids: the system's reads, writes and feature calls all carry the report id in byte 0,
// 0 for a device that declares none, as the tool's buffers do.

#include <memory>
#include <string>

#include "hid/dispatcher.h"
#include "hid/hid.h"

namespace tq::hid {

class WindowsHidController final : public Controller {
  public:
    /// The pump must outlive the controller and every device checked out of it.
    explicit WindowsHidController(Dispatcher& pump);
    ~WindowsHidController() override;

    WindowsHidController(const WindowsHidController&) = delete;
    WindowsHidController& operator=(const WindowsHidController&) = delete;

    void enumerate(const std::function<bool(const DeviceInfo&, int)>& fn) override;
    /// Opens the interface for this program alone (share mode 0): while it is checked out,
    /// another program that asks for it is refused by the system (InUse).  The input reports
    /// the system had queued for it (HidD_FlushQueue) are dropped before the read thread starts.
    std::unique_ptr<OpenDevice> checkOutByIndex(int index) override;
    [[nodiscard]] CheckOutError lastCheckOutError() const override;
    void setDeviceChangeHandler(std::function<void()> handler) override;
    void setDeviceDataHandler(DeviceDataHandler handler) override;

    /// Empty while arrival and removal are reported; otherwise why not.
    [[nodiscard]] std::string hotplugError() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The real-hardware controller, for front ends that pick their back end at run time.
std::unique_ptr<Controller> MakeWindowsHidController(Dispatcher& pump);

}  // namespace tq::hid
