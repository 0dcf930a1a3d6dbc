#pragma once
// The back end for real USB HID devices, over hidapi (hidraw on Linux), with hot-plug
// notifications from the system's device manager.
//
// Capabilities come from each device's report descriptor, read through its device node and
// parsed by the tool's own parser.  A device whose node cannot be opened is still listed,
// with capabilitiesKnown false and accessError saying why and how to fix it.
//
// Report ids: every buffer carries the report id in byte 0, 0 for a device that declares no
// report ids.  hidapi follows the same rule for writes and feature reports; for input
// reports of such a device it gives the data alone, and this back end puts the 0 back in
// front so that the core always sees the id byte.

#include <memory>
#include <string>

#include "hid/dispatcher.h"
#include "hid/hid.h"

namespace tq::hid {

class HidapiController final : public Controller {
  public:
    /// The pump must outlive the controller and every device checked out of it.
    explicit HidapiController(Dispatcher& pump);
    ~HidapiController() override;

    HidapiController(const HidapiController&) = delete;
    HidapiController& operator=(const HidapiController&) = delete;

    void enumerate(const std::function<bool(const DeviceInfo&, int)>& fn) override;
    /// Holds an exclusive lock (flock, never waited for) on the device node while the device
    /// is checked out; a node that another program holds gives nullptr with InUse.  Reads the
    /// input reports already queued on the node without waiting, and drops them, before the
    /// read thread starts.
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
std::unique_ptr<Controller> MakeHidapiController(Dispatcher& pump);

}  // namespace tq::hid
