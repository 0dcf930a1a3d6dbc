#pragma once
// The simulator back end of the HID platform interface: simulated devices that tests and the
// command line add and remove at run time, each with its own report descriptor, flash and
// protocol model, with USB full-speed timing and switchable faults (see sim/sim_device.h
// for the timing and latency model, sim/sim_config.h for the faults).
//
// It runs in real time (transfers block, a read thread waits for the burner's input reports,
// a timer thread, started with the first timer, re-enumerates restarted products and puts
// unplugged devices back), or on a virtual clock given by a SimTimeSource:
// then nothing blocks and no thread is started, transfers move the clock on by their
// duration, and input reports and re-enumerations are callbacks of the time source, so that
// a run that takes seconds, time-outs included, takes no real time.  The devices behave the
// same either way.

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hid/dispatcher.h"
#include "hid/hid.h"
#include "sim/flash_model.h"
#include "sim/sim_config.h"
#include "sim/sim_time_source.h"

namespace tq::sim {

struct SimWorld;

class SimController final : public hid::Controller {
  public:
    /// Real time.  Device changes and input reports are handed to pump's thread.
    explicit SimController(hid::Dispatcher& pump);
    /// Virtual time from time (usually the pump itself, whose clock it then is).  Every call,
    /// transfers included, must come from pump's thread.
    SimController(hid::Dispatcher& pump, SimTimeSource& time);
    ~SimController() override;

    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

    /// Plugs in a new device; returns its id, or -1 when the config is unusable (an OnBoard
    /// device without a 56-byte unlock key).  Raises the device-change handler.
    int add(SimDeviceConfig config);
    /// The id (and node, sim:ID:0) the next device gets, and those after it count on from
    /// there: a gang's members, each with a simulator of its own, stay apart by it.
    void numberFrom(int id);
    /// Unplugs the device for good.  Raises the device-change handler.  False for an unknown id.
    bool remove(int id);
    /// Pulls the cable / plugs it back in, keeping the flash.  Each raises the device-change
    /// handler when it changes something.
    bool unplug(int id);
    bool plugIn(int id);

    /// Arms a fault on the device (several may be armed at once) / disarms all of them.
    bool arm(int id, const Fault& fault);
    bool clearFaults(int id);

    /// Another program takes the device (held true: check-outs are refused as in use, the
    /// way a lock on the node refuses them) or lets it go again.  Raises no device change,
    /// as nothing arrives or leaves.
    bool holdElsewhere(int id, bool held);
    /// The device's node cannot be opened by this user (denied true): it is listed without
    /// capabilities and with the reason, and check-outs are refused.
    bool denyAccess(int id, bool denied);

    /// Runs fn on the device's flash under the simulator's lock (tests, --simulate files).
    bool withFlash(int id, const std::function<void(FlashModel&)>& fn);

    /// Keeps the device's flash in a file from now on (FlashModel::KeepInFile): the flash takes
    /// the file's bytes (a missing file is created factory-fresh), and every erase and write is
    /// written through as the device carries it out, so that the file holds what the chip
    /// does even when the program ends at once (a crash fault, kill -9).  False, with the
    /// reason in *error, for an unknown id or a file that cannot be used.
    bool keepFlashIn(int id, const std::filesystem::path& file, std::string* error);
    /// Syncs the device's flash file to the disk (FlashModel::SyncFile); true without one.
    bool syncFlash(int id, std::string* error);

    /// Runs fn(id, report) each time a device receives an output or SetFeature report, before
    /// it acts on it, on the thread that sends the report and with the simulator's lock held:
    /// fn must not call the simulator.  For tests that end a program at a chosen request.
    void setReceiveHook(std::function<void(int id, std::span<const std::uint8_t> report)> fn);

    /// Every output report and SetFeature report the device received (accepted or not), in
    /// order, report id in byte 0; the last 4096 are kept.
    [[nodiscard]] std::vector<std::vector<std::uint8_t>> received(int id) const;

    // hid::Controller.  Devices are listed in arrival order; a path reads "sim:ID:N", N
    // counting the device's arrivals (a re-enumerated product gets a new path).
    void enumerate(const std::function<bool(const hid::DeviceInfo&, int)>& fn) override;
    std::unique_ptr<hid::OpenDevice> checkOutByIndex(int index) override;
    [[nodiscard]] hid::CheckOutError lastCheckOutError() const override;
    void setDeviceChangeHandler(std::function<void()> handler) override;
    void setDeviceDataHandler(hid::DeviceDataHandler handler) override;

  private:
    std::shared_ptr<SimWorld> world_;
};

}  // namespace tq::sim
