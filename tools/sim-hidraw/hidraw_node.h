#pragma once
// One emulated hidraw node: a simulated device behind /dev/hidrawN of an umockdev test bed.
// The program under test opens the node through umockdev's preload library; every ioctl,
// read and write it makes on the node comes here (on the test bed's worker thread) and is
// answered from the simulated device, as the kernel's hidraw driver would answer it:
//  - HIDIOCGRDESCSIZE, HIDIOCGRDESC and HIDIOCGRAWINFO from the device's descriptor and ids;
//  - HIDIOCSFEATURE and HIDIOCGFEATURE as feature reports, a write as one output report;
//  - a read takes the oldest input report (report id in byte 0), or fails with EAGAIN.
// Input reports wait for a reader also while no program has the node open, as a device holds
// its answer in its endpoint until the next reader polls it: a program that opens the node
// finds what was sent for the one before it (the answer to a request whose program was killed).
//
// The node itself is a pseudo-terminal that holds one byte while input reports wait, so that
// the program's poll() wakes exactly when a read has something to take.  Once the device has
// gone, the terminal hangs up (poll reports POLLHUP) and every call fails as on a removed
// device (ENODEV, reads EIO).

#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hid/hid.h"

namespace tq::simhidraw {

class HidrawNode {
  public:
    /// The node answers for device (a checked-out simulated device, whose report descriptor
    /// is descriptor) at /dev/hidraw<minor>.
    /// With denied, every ioctl is refused with EACCES, as for a node whose permissions keep
    /// this program out (the node is also made unreadable, which stops a program that does
    /// not run as root at the open already).
    HidrawNode(std::unique_ptr<hid::OpenDevice> device, std::vector<std::uint8_t> descriptor,
               int minor, bool denied);
    ~HidrawNode();  ///< call on the thread that destroys simulated devices

    HidrawNode(const HidrawNode&) = delete;
    HidrawNode& operator=(const HidrawNode&) = delete;

    /// Creates the node file (a link to the terminal) under the test bed's root and starts
    /// answering its calls.  False, with the reason in *error, when that fails.
    bool attach(UMockdevTestbed* testbed, const std::string& rootDir, std::string* error);

    /// The device has left: pending and later calls fail, the terminal hangs up.
    void detach(UMockdevTestbed* testbed);

    /// Queues one input report (report id in byte 0) for the program to read.
    void pushInput(std::span<const std::uint8_t> report);
    /// How many input reports wait to be read.
    [[nodiscard]] std::size_t queuedInput() const;

    [[nodiscard]] const std::string& devnode() const { return devnode_; }
    [[nodiscard]] int minor() const { return minor_; }
    [[nodiscard]] hid::OpenDevice* device() const { return device_.get(); }
    [[nodiscard]] bool alive() const;
    /// Completes the call with ENODEV or EACCES when the node is gone or denied; true then.
    bool refused(UMockdevIoctlClient* client) const;
    /// When the program sent its first request (a write or a feature report), if it has.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> firstRequestAt() const;

  private:
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);

    bool handleIoctl(UMockdevIoctlClient* client);
    bool handleRead(UMockdevIoctlClient* client);
    bool handleWrite(UMockdevIoctlClient* client);
    /// Runs a transfer on the node's own thread (it blocks as long as the USB transfer takes),
    /// then completes the client's call with what it returns: {result, errno}.
    void runTransfer(UMockdevIoctlClient* client, std::function<std::pair<long, int>()> transfer);
    void transferLoop();

    std::unique_ptr<hid::OpenDevice> device_;
    const int minor_;
    const bool denied_;
    const std::string devnode_;
    std::vector<std::uint8_t> descriptor_;
    UMockdevIoctlBase* handler_ = nullptr;
    int terminal_ = -1;  ///< the pseudo-terminal's controlling side
    int doorbell_ = -1;  ///< our own opening of the node side, to take the byte back

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool alive_ = false;
    bool stopping_ = false;
    std::deque<std::vector<std::uint8_t>> input_;
    std::deque<std::function<void()>> transfers_;
    std::optional<std::chrono::steady_clock::time_point> firstRequest_;
    std::thread thread_;
};

}  // namespace tq::simhidraw
