#pragma once
// Which device a run uses.  The core's discovery takes the first accepted device of the mode;
// on a production line several boards may hang on one host, so the run decides first
// (--device PATH, --serial S, or the only one there is) and then lets the session see just
// that device through a FilteredController.  The core's scan is unchanged: it simply finds
// one device.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/event_pump.h"
#include "hid/hid.h"
#include "link/link_state.h"
#include "session/run_outcome.h"

namespace tq {

/// An accepted device as the command line lists it: the board, with its row's mode and name.
struct AcceptedDevice : BoardIdentity {
    DownloadMode mode = NoMode;  ///< the mode of its device-table row
    std::string name;            ///< the row's product name
};

/// What the operator asked for; both empty: any device of the mode.
struct DeviceChoice {
    std::string path;
    std::string serial;
    [[nodiscard]] bool any() const { return path.empty() && serial.empty(); }
};

/// Every device the core's scan would accept, in the controller's list order.
std::vector<AcceptedDevice> ListAcceptedDevices(hid::Controller& controller,
                                                const std::vector<DeviceEntry>& table);

/// The devices of mode (NoMode: the mode of the first accepted device) that match choice.
std::vector<AcceptedDevice> MatchingDevices(const std::vector<AcceptedDevice>& accepted,
                                            DownloadMode mode, const DeviceChoice& choice);

/// One line per device: path, serial, mode and version, for the "which one?" error.
std::string DescribeDevices(const std::vector<AcceptedDevice>& devices);

/// The name of a DownloadMode as --mode spells it ("ext", "bootloader", "onboard", "").
std::string ModeName(int mode);

/// Waits until MatchingDevices is not empty, through the controller's device-change
/// notification (no polling), for at most timeoutMs (negative: no limit), or until the pump
/// is asked to terminate.  Installs its own device-change handler and removes it again.
/// Returns the matching devices (empty after a time-out or termination).
std::vector<AcceptedDevice> WaitForDevices(hid::Controller& controller, EventPump& pump,
                                           const std::vector<DeviceEntry>& table, DownloadMode mode,
                                           const DeviceChoice& choice, int timeoutMs);

/// How the choice of a run's one device ended.
struct BoardChoice {
    enum class Stop {
        None,       ///< device is the one
        Aborted,    ///< the wait for a device was interrupted
        NoDevice,   ///< none matched (in time, with a wait)
        Ambiguous,  ///< several matched: matching lists them
    };
    Stop stop = Stop::None;
    std::optional<AcceptedDevice> device;
    std::vector<AcceptedDevice> matching;   ///< with Ambiguous
    std::vector<AcceptedDevice> connected;  ///< with NoDevice: every accepted device there is
};

/// Chooses the one device of mode that choice names (any: the only one there is), waiting
/// for one with waitSeconds (negative: without a limit) when none matches yet; onWait is
/// called with waitSeconds as the wait begins.
BoardChoice ChooseBoard(hid::Controller& controller, EventPump& pump,
                        const std::vector<DeviceEntry>& table, DownloadMode mode,
                        const DeviceChoice& choice, std::optional<int> waitSeconds,
                        const std::function<void(int)>& onWait = {});

/// A controller that shows only the devices a predicate lets through.  Indices are the inner
/// controller's, so check-out goes straight through; handlers are the inner controller's.
class FilteredController final : public hid::Controller {
  public:
    using Predicate = std::function<bool(const hid::DeviceInfo&)>;
    FilteredController(hid::Controller& inner, Predicate keep)
        : inner_(inner), keep_(std::move(keep)) {}

    void enumerate(const std::function<bool(const hid::DeviceInfo&, int)>& fn) override;
    std::unique_ptr<hid::OpenDevice> checkOutByIndex(int index) override;
    [[nodiscard]] hid::CheckOutError lastCheckOutError() const override {
        return inner_.lastCheckOutError();
    }
    void setDeviceChangeHandler(std::function<void()> handler) override;
    void setDeviceDataHandler(hid::DeviceDataHandler handler) override;

  private:
    hid::Controller& inner_;
    Predicate keep_;
};

/// The predicate that keeps one device across re-enumeration: by its ids and serial when no
/// other device of all shares them (a restarted product comes back under a new path), else by
/// its path.
FilteredController::Predicate SameDevice(const AcceptedDevice& device,
                                         const std::vector<AcceptedDevice>& all);

}  // namespace tq
