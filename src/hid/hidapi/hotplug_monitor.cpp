/*
 * Watches the system's device manager for hidraw events on a thread of its own and turns each
 * burst of them into one call of a callback. The constructor builds the udev monitor and a wake-up
 * pipe, then starts the thread; a step that fails leaves a reason in error_ and no thread. The
 * loop sleeps in poll until an event, a wake-up byte or the coalescer's deadline arrives. The
 * destructor writes that byte and joins the thread before it closes the pipe.
 */
#include "hid/hidapi/hotplug_monitor.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tq::hid {

struct HotplugMonitor::Udev {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    ~Udev() {
        if (monitor != nullptr) udev_monitor_unref(monitor);
        if (context != nullptr) udev_unref(context);
    }
};

// The first event fixes latest_; later ones move only due_. With settle 100 ms and maxDelay 500
// ms, events every 80 ms still fall due at 500 ms.
void BurstCoalescer::event(Clock::time_point now) {
    if (!pending_) latest_ = now + maxDelay_;
    pending_ = true;
    due_ = std::min(now + settle_, latest_);
}

int BurstCoalescer::waitMs(Clock::time_point now) const {
    if (!pending_) return -1;
    if (due_ <= now) return 0;
    // Rounds up: 0.4 ms left gives 1, where truncation would give 0 and make poll spin until the
    // deadline.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due_ - now).count());
}

bool BurstCoalescer::takeDue(Clock::time_point now) {
    if (!pending_ || now < due_) return false;
    pending_ = false;
    return true;
}

HotplugMonitor::HotplugMonitor(std::function<void()> onChange, std::chrono::milliseconds settle)
    : onChange_(std::move(onChange)), settle_(settle), udev_(std::make_unique<Udev>()) {
    udev_->context = udev_new();
    if (udev_->context == nullptr) {
        error_ = "hot-plug: cannot reach the device manager (udev_new failed)";
        return;
    }
    // "udev" events come after the rules have run, so the node's permissions are final.
    udev_->monitor = udev_monitor_new_from_netlink(udev_->context, "udev");
    if (udev_->monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(udev_->monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(udev_->monitor) < 0) {
        error_ = "hot-plug: cannot listen to the device manager's events";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0) {
        error_ = std::string("hot-plug: cannot create the wake-up pipe: ") + std::strerror(errno);
        return;
    }
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    thread_ = std::thread([this] { run(); });
}

HotplugMonitor::~HotplugMonitor() {
    if (thread_.joinable()) {
        const char byte = 1;
        while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void HotplugMonitor::run() {
    const int monitorFd = udev_monitor_get_fd(udev_->monitor);
    BurstCoalescer burst(settle_, 5 * settle_);
    for (;;) {
        pollfd fds[2] = {{monitorFd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, burst.waitMs(BurstCoalescer::Clock::now()));
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0) {
            // Checked before the device events, so a stop drops a pending burst without calling
            // onChange_.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
            if ((fds[0].revents & POLLIN) != 0) {
                // Received only to take the event off the socket; left there, it would make poll
                // return at once again.
                if (udev_device* device = udev_monitor_receive_device(udev_->monitor)) {
                    udev_device_unref(device);
                }
                burst.event(BurstCoalescer::Clock::now());
            }
        }
        if (burst.takeDue(BurstCoalescer::Clock::now())) onChange_();
    }
}

}  // namespace tq::hid
