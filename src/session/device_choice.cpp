/*
 * Finds the devices a run may use and narrows them to one board. Listing keeps what the device
 * table accepts, matching applies the path, serial and mode asked for, and waiting repeats both
 * whenever the devices change. ChooseBoard ties these together and reports why no single board
 * came out. SameDevice and FilteredController then confine a session to the chosen board by hiding
 * the others from enumeration.
 */
#include "session/device_choice.h"

#include "app/reporting.h"
#include "link/device_table.h"
#include "link/discovery.h"

namespace tq {

std::vector<AcceptedDevice> ListAcceptedDevices(hid::Controller& controller,
                                                const std::vector<DeviceEntry>& table) {
    std::vector<AcceptedDevice> devices;
    controller.enumerate([&](const hid::DeviceInfo& info, int) {
        // An empty reason means the table accepts the device. Returning true goes on to the next
        // one.
        if (!PassOverReason(table, info).empty()) return true;
        for (const auto& row : table) {
            if (row.vendorId != info.attributes.vendorId ||
                row.productId != info.attributes.productId)
                continue;
            devices.push_back({{info.path, info.serial, row.vendorId, row.productId,
                                info.attributes.versionNumber},
                               row.mode,
                               row.name});
            // The first row with the device's ids gives its mode and name; stopping there keeps a
            // device from being listed twice when rows share ids.
            break;
        }
        return true;
    });
    return devices;
}

// Path and serial must both match when both are given. The mode is a copy that may be fixed along
// the way.
std::vector<AcceptedDevice> MatchingDevices(const std::vector<AcceptedDevice>& accepted,
                                            DownloadMode mode, const DeviceChoice& choice) {
    std::vector<AcceptedDevice> matching;
    for (const auto& d : accepted) {
        if (!choice.path.empty() && d.path != choice.path) continue;
        // The path and serial tests come first, so a device they rule out cannot pick the mode.
        // With modes A, B, A left and none asked for, the first and third are returned.
        if (!choice.serial.empty() && d.serial != choice.serial) continue;
        // Without a mode the first device found picks it, as the core's scan does.
        if (mode == NoMode) mode = d.mode;
        if (d.mode == mode) matching.push_back(d);
    }
    return matching;
}

std::string ModeName(int mode) {
    return ModeWord(mode);
}

std::string DescribeDevices(const std::vector<AcceptedDevice>& devices) {
    std::string text;
    for (const auto& d : devices) {
        // The path and serial come from the device, the name from the device list.
        text += Format("  %s  serial %s  mode %s  version %s  [%s]\n", ShownText(d.path).c_str(),
                       d.serial.empty() ? "(none)" : ShownText(d.serial).c_str(),
                       ModeName(d.mode).c_str(), FormatBcdVersion(d.version).c_str(),
                       ShownText(d.name).c_str());
    }
    return text;
}

std::vector<AcceptedDevice> WaitForDevices(hid::Controller& controller, EventPump& pump,
                                           const std::vector<DeviceEntry>& table, DownloadMode mode,
                                           const DeviceChoice& choice, int timeoutMs) {
    // The flag is set on the pump's thread by the handler and read there too.
    bool changed = true;
    // The handler is set before the first listing, so a device plugged in meanwhile is not missed.
    // It refers to a local variable and must be taken off again before returning.
    controller.setDeviceChangeHandler([&changed] { changed = true; });
    const std::uint32_t start = pump.tickMs();
    std::vector<AcceptedDevice> found;
    for (;;) {
        if (changed) {
            // Cleared before listing, not after, so that a change reported during the listing
            // causes another look.
            changed = false;
            found = MatchingDevices(ListAcceptedDevices(controller, table), mode, choice);
            if (!found.empty()) break;
        }
        if (pump.terminating()) break;
        const std::uint32_t waited = pump.tickMs() - start;
        // The first look has happened by now, so a timeout of 0 means one look without waiting. A
        // negative timeout never ends the wait here.
        if (timeoutMs >= 0 && waited >= static_cast<std::uint32_t>(timeoutMs)) break;
        // Without a limit, wake now and then only to notice termination; device changes and
        // Ctrl-C are events of the pump and end the wait at once.
        const std::uint32_t step =
            timeoutMs < 0 ? 60000U : static_cast<std::uint32_t>(timeoutMs) - waited;
        // With a timeout of 10000 and 4000 ms gone, this sleeps for at most 6000 ms. Waking early
        // is harmless, as the loop works out the remaining time afresh.
        pump.waitForEvents(pump.tickMs() + step);
    }
    // Leaving the handler in place would let a later change write to a variable that no longer
    // exists.
    controller.setDeviceChangeHandler({});
    return found;
}

BoardChoice ChooseBoard(hid::Controller& controller, EventPump& pump,
                        const std::vector<DeviceEntry>& table, DownloadMode mode,
                        const DeviceChoice& choice, std::optional<int> waitSeconds,
                        const std::function<void(int)>& onWait) {
    BoardChoice chosen;
    std::vector<AcceptedDevice> matching =
        MatchingDevices(ListAcceptedDevices(controller, table), mode, choice);
    // No waitSeconds means no wait at all, a negative value waits without limit, and 5 waits up to
    // 5000 ms.
    if (matching.empty() && waitSeconds) {
        const int seconds = *waitSeconds;
        if (onWait) onWait(seconds);
        matching = WaitForDevices(controller, pump, table, mode, choice,
                                  seconds < 0 ? -1 : seconds * 1000);
        // Termination counts as an abort only when nothing was found; a board that turned up is
        // still used.
        if (matching.empty() && pump.terminating()) {
            chosen.stop = BoardChoice::Stop::Aborted;
            return chosen;
        }
    }
    if (matching.empty()) {
        chosen.stop = BoardChoice::Stop::NoDevice;
        // Lists what the table accepts regardless of mode, path and serial, so the caller can show
        // what is plugged in instead.
        chosen.connected = ListAcceptedDevices(controller, table);
        return chosen;
    }
    // Several matches are handed back for the caller to show; none is picked by its position.
    if (matching.size() > 1) {
        chosen.stop = BoardChoice::Stop::Ambiguous;
        chosen.matching = std::move(matching);
        return chosen;
    }
    chosen.device = matching.front();
    return chosen;
}

// A hidden device is skipped by returning true, which keeps the inner enumeration going. The index
// passed on is the inner controller's, with gaps where devices were hidden; renumbering would make
// checkOutByIndex open the wrong device.
void FilteredController::enumerate(const std::function<bool(const hid::DeviceInfo&, int)>& fn) {
    inner_.enumerate([&](const hid::DeviceInfo& info, int index) {
        return keep_(info) ? fn(info, index) : true;
    });
}

std::unique_ptr<hid::OpenDevice> FilteredController::checkOutByIndex(int index) {
    return inner_.checkOutByIndex(index);
}

// Changes are not filtered: one on a hidden device also calls the handler, which therefore has to
// list again to see whether its own device is concerned.
void FilteredController::setDeviceChangeHandler(std::function<void()> handler) {
    inner_.setDeviceChangeHandler(std::move(handler));
}

void FilteredController::setDeviceDataHandler(hid::DeviceDataHandler handler) {
    inner_.setDeviceDataHandler(std::move(handler));
}

// The returned test holds copies, so it may outlive both arguments.
FilteredController::Predicate SameDevice(const AcceptedDevice& device,
                                         const std::vector<AcceptedDevice>& all) {
    int sharing = 0;
    for (const auto& d : all) {
        if (d.serial == device.serial && d.vendorId == device.vendorId &&
            d.productId == device.productId)
            ++sharing;
    }
    // The list normally includes the device itself, so a count of 1 means its serial is unique
    // among devices with the same ids. The serial still matches if the board comes back under
    // another path. Two boards sharing a serial give 2, and then, as with no serial, the path has
    // to tell them apart.
    if (!device.serial.empty() && sharing <= 1) {
        return [serial = device.serial, vid = device.vendorId,
                pid = device.productId](const hid::DeviceInfo& info) {
            return info.serial == serial && info.attributes.vendorId == vid &&
                   info.attributes.productId == pid;
        };
    }
    return [path = device.path](const hid::DeviceInfo& info) { return info.path == path; };
}

}  // namespace tq
