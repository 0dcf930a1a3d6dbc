#pragma once
// Simulated devices (sim/) behind emulated hidraw nodes: an umockdev test bed whose sysfs
// holds, for each device, the records the kernel would make for a USB HID device (the USB
// device with its ids and serial number, its interface, the HID device with HID_ID, HID_NAME,
// HID_UNIQ and the report descriptor, and the hidraw node), and whose /dev/hidrawN answer as
// the device would (see hidraw_node.h).  Arrival and removal are announced with add and
// remove uevents, in the kernel's order.  A device that leaves on its own (an unplug fault,
// an On Board product restarting) leaves the bus the same way, and comes back as a new node.
//
// A program runs on the emulated nodes, unmodified, with environment(): umockdev's preload
// library and the test bed's folder.  This process itself needs no preload.

#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/queue_pump.h"
#include "sim/sim_config.h"
#include "sim/sim_controller.h"

namespace tq::simhidraw {

class HidrawNode;

class EmulatedBus {
  public:
    /// Creates the test bed (a temporary folder) and starts the simulator.
    EmulatedBus();
    /// Removes every device and the test bed's folder.
    ~EmulatedBus();

    EmulatedBus(const EmulatedBus&) = delete;
    EmulatedBus& operator=(const EmulatedBus&) = delete;

    /// Plugs in a simulated device and returns its id (-1 when the simulator refuses the
    /// config).  Once this returns, its node exists and the add uevents have gone out.  With
    /// denied, the node refuses to be opened, as one without the udev rules does.
    int add(sim::SimDeviceConfig config, bool denied = false);
    /// Unplugs the device for good (remove uevents, the node hangs up).
    bool remove(int id);

    /// The node of a device while it is plugged in ("/dev/hidrawN"), else empty.
    [[nodiscard]] std::string node(int id) const;
    /// Waits until the device is plugged in (again) on a node other than notNode, at most
    /// timeoutMs; returns the node or empty.
    std::string waitForNode(int id, const std::string& notNode, int timeoutMs) const;

    /// When the device's node was last announced (its hidraw add uevent), and when the
    /// program on it sent its first request there, if it has (for the hot-plug benchmark).
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> announcedAt(int id) const;
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> firstRequestAt(int id) const;

    /// How many input reports wait on the device's node for a program to read them.
    [[nodiscard]] std::size_t queuedInput(int id) const;

    /// The simulator, for faults and the flash (its calls are safe from any thread).
    sim::SimController& simulator() { return *simulator_; }

    /// The variables a program needs to run on the emulated nodes, as NAME=VALUE: the preload
    /// library, the test bed's folder, and for a program built with AddressSanitizer leave to
    /// have the preload library ahead of its runtime.
    [[nodiscard]] std::vector<std::string> environment() const;
    [[nodiscard]] const std::string& rootDir() const { return rootDir_; }

  private:
    struct Plugged;
    /// Runs fn on the bus thread (where the simulator's events are handled) and waits.
    void onBus(const std::function<void()>& fn);
    /// On the bus thread: brings the test bed in line with the simulator's devices.
    void sync();
    void plug(const hid::DeviceInfo& info, int index, int simId);
    void unplug(Plugged& p);

    QueuePump pump_;
    std::unique_ptr<sim::SimController> simulator_;
    UMockdevTestbed* testbed_ = nullptr;
    std::string rootDir_;
    std::thread thread_;
    bool stop_ = false;  ///< bus thread only

    mutable std::mutex mutex_;  ///< guards plugged_ (read by node() from other threads)
    mutable std::condition_variable changed_;
    std::vector<std::unique_ptr<Plugged>> plugged_;
    std::vector<std::unique_ptr<HidrawNode>> gone_;  ///< kept: a late call may still reach them
    std::vector<std::pair<int, std::vector<std::uint8_t>>> descriptors_;  ///< by device id
    std::vector<int> denied_;
    int nextMinor_ = 0;
    int nextHidInstance_ = 1;
    unsigned long long nextSeqnum_ = 1;
};

}  // namespace tq::simhidraw
