/*
 * Answers a program's ioctl, read and write calls on one emulated hidraw node. attach() links the
 * node to a pseudo-terminal, which is there to make poll() work, and connects umockdev's signals
 * to the static callbacks. Descriptor and id queries and reads are answered inside the callback;
 * feature and output transfers are queued by runTransfer() and run in order by transferLoop() on
 * the node's own thread, which completes the call later. mutex_ guards the input queue, the
 * transfer queue and alive_. detach() makes requests fail, and the destructor stops the thread and
 * frees the rest.
 */
#include "hidraw_node.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tq::simhidraw {
namespace {

// USB, as HIDIOCGRAWINFO and HID_ID spell the bus.
constexpr std::uint32_t kBusUsb = 0x03;

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Resolves the ioctl's pointer argument to len bytes of the program's memory; the bytes are
// written back to the program when the call completes.
std::uint8_t* Resolve(UMockdevIoctlClient* client, std::size_t len) {
    GError* error = nullptr;
    UMockdevIoctlData* data =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, len, &error);
    if (data == nullptr) {
        if (error != nullptr) g_error_free(error);
        return nullptr;
    }
    return data->data;
}

}  // namespace

HidrawNode::HidrawNode(std::unique_ptr<hid::OpenDevice> device,
                       std::vector<std::uint8_t> descriptor, int minor, bool denied)
    : device_(std::move(device)),
      minor_(minor),
      denied_(denied),
      devnode_("/dev/hidraw" + std::to_string(minor)),
      descriptor_(std::move(descriptor)) {}

HidrawNode::~HidrawNode() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        alive_ = false;
    }
    cv_.notify_all();
    // The thread empties its queue before it ends; with alive_ false the jobs left over answer
    // ENODEV, so no queued call stays open. It must end before the members it uses go away.
    if (thread_.joinable()) thread_.join();
    if (handler_ != nullptr) {
        g_signal_handlers_disconnect_by_data(handler_, this);
        g_object_unref(handler_);
    }
    if (terminal_ >= 0) ::close(terminal_);
    if (doorbell_ >= 0) ::close(doorbell_);
}

bool HidrawNode::attach(UMockdevTestbed* testbed, const std::string& rootDir, std::string* error) {
    char name[128] = {};
    int side = -1;
    // terminal_ is the master side, where the doorbell is written; name is the slave's path, which
    // the program opens through the link below.
    if (::openpty(&terminal_, &side, name, nullptr, nullptr) != 0) {
        *error = SystemError("cannot create a pseudo-terminal for " + devnode_);
        return false;
    }
    // Raw: the doorbell byte is never echoed or translated.
    termios mode{};
    ::tcgetattr(terminal_, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(terminal_, TCSANOW, &mode);
    ::fcntl(side, F_SETFL, O_NONBLOCK);
    ::fcntl(side, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    // The slave end is non-blocking, since handleRead() reads it with mutex_ held. The
    // close-on-exec flags keep both ends out of child processes, where a copy of the master would
    // stop detach() from hanging up.
    doorbell_ = side;
    if (denied_) ::chmod(name, 0);

    const std::string dir = rootDir + "/dev";
    ::mkdir(dir.c_str(), 0755);
    const std::string link = rootDir + devnode_;
    if (::symlink(name, link.c_str()) != 0) {
        *error = SystemError("cannot create " + link);
        return false;
    }

    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(OnIoctl), this);
    g_signal_connect(handler_, "handle-read", G_CALLBACK(OnRead), this);
    g_signal_connect(handler_, "handle-write", G_CALLBACK(OnWrite), this);
    {
        // The node must be alive before the handler is attached, or a first request could be
        // answered ENODEV.
        std::lock_guard lock(mutex_);
        alive_ = true;
    }
    thread_ = std::thread([this] { transferLoop(); });
    GError* gerror = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, devnode_.c_str(), handler_, &gerror)) {
        *error = "cannot emulate " + devnode_ + ": " + (gerror ? gerror->message : "unknown error");
        if (gerror != nullptr) g_error_free(gerror);
        return false;
    }
    return true;
}

void HidrawNode::detach(UMockdevTestbed* testbed) {
    {
        std::lock_guard lock(mutex_);
        if (!alive_) return;
        alive_ = false;
        input_.clear();
        // Hang up: a program waiting in poll() learns at once that the device has gone.
        ::close(terminal_);
        // Closed and reset under the lock, as pushInput() writes to terminal_ under it and the
        // number could be reused.
        terminal_ = -1;
    }
    cv_.notify_all();
    // Called without the lock: a callback on the test bed's worker thread may be waiting for it.
    GError* error = nullptr;
    if (!umockdev_testbed_detach_ioctl(testbed, devnode_.c_str(), &error) && error != nullptr)
        g_error_free(error);
}

bool HidrawNode::alive() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

void HidrawNode::pushInput(std::span<const std::uint8_t> report) {
    std::lock_guard lock(mutex_);
    if (!alive_) return;
    // The kernel keeps at most 64 reports per reader; older ones are dropped.
    if (input_.size() == 64) input_.pop_front();
    input_.emplace_back(report.begin(), report.end());
    // The terminal holds one bell byte while reports are queued and none when the queue is empty,
    // so only the step from 0 to 1 rings here. A 65th report pushes out the first and rings
    // nothing.
    if (input_.size() == 1) {
        const char bell = 1;
        (void)!::write(terminal_, &bell, 1);
    }
}

std::size_t HidrawNode::queuedInput() const {
    std::lock_guard lock(mutex_);
    return input_.size();
}

gboolean HidrawNode::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<HidrawNode*>(self)->handleIoctl(client);
}

gboolean HidrawNode::OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<HidrawNode*>(self)->handleRead(client);
}

gboolean HidrawNode::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<HidrawNode*>(self)->handleWrite(client);
}

// True means the call has been completed and the caller must leave client alone. It takes mutex_
// through alive(), so it must not be called with that lock held.
bool HidrawNode::refused(UMockdevIoctlClient* client) const {
    // A node whose device left answers ENODEV; one made unopenable answers EACCES.
    if (!alive()) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    if (denied_) {
        umockdev_ioctl_client_complete(client, -1, EACCES);
        return true;
    }
    return false;
}

bool HidrawNode::handleIoctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    if (refused(client)) return true;
    if (request == HIDIOCGRDESCSIZE) {
        std::uint8_t* p = Resolve(client, sizeof(int));
        const int size = static_cast<int>(descriptor_.size());
        if (p != nullptr) std::memcpy(p, &size, sizeof size);
        umockdev_ioctl_client_complete(client, p != nullptr ? 0 : -1, p != nullptr ? 0 : EFAULT);
        return true;
    }
    if (request == HIDIOCGRDESC) {
        auto* d = reinterpret_cast<hidraw_report_descriptor*>(
            Resolve(client, sizeof(hidraw_report_descriptor)));
        if (d == nullptr || d->size > HID_MAX_DESCRIPTOR_SIZE) {
            umockdev_ioctl_client_complete(client, -1, d == nullptr ? EFAULT : EINVAL);
            return true;
        }
        // As the kernel: the first size bytes, size as the caller set it.
        const std::size_t n = std::min<std::size_t>(d->size, descriptor_.size());
        // A 90-byte descriptor gives 64 bytes to a caller with size 64, and 90 to one with size
        // 4096.
        std::memcpy(d->value, descriptor_.data(), n);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    if (request == HIDIOCGRAWINFO) {
        auto* info = reinterpret_cast<hidraw_devinfo*>(Resolve(client, sizeof(hidraw_devinfo)));
        if (info != nullptr) {
            const hid::Attributes& a = device_->info().attributes;
            info->bustype = kBusUsb;
            // The fields are signed: 0x9001 is stored as -28671, the same bits.
            info->vendor = static_cast<__s16>(a.vendorId);
            info->product = static_cast<__s16>(a.productId);
        }
        umockdev_ioctl_client_complete(client, info != nullptr ? 0 : -1,
                                       info != nullptr ? 0 : EFAULT);
        return true;
    }
    // The feature requests carry the buffer length inside the request number, so they are matched
    // by type and number alone: HIDIOCSFEATURE(20) and HIDIOCSFEATURE(64) are the same case with
    // len 20 and 64.
    const unsigned type = _IOC_TYPE(request), nr = _IOC_NR(request);
    const std::size_t len = _IOC_SIZE(request);
    const bool setFeature = type == 'H' && nr == _IOC_NR(HIDIOCSFEATURE(0));
    const bool getFeature = type == 'H' && nr == _IOC_NR(HIDIOCGFEATURE(0));
    if ((setFeature || getFeature) && len > 0) {
        std::uint8_t* p = Resolve(client, len);
        if (p == nullptr) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return true;
        }
        runTransfer(client, [this, p, len, setFeature]() -> std::pair<long, int> {
            const std::span<std::uint8_t> buf(p, len);
            const bool ok = setFeature ? device_->setFeature(buf) : device_->getFeature(buf);
            // A device that stalls the control transfer: the kernel gives EPIPE.
            return ok ? std::pair<long, int>{static_cast<long>(len), 0}
                      : std::pair<long, int>{-1, EPIPE};
        });
        return true;
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return true;
}

bool HidrawNode::handleRead(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::vector<std::uint8_t> report;
    {
        // Checked here and not with refused(), because the lock has to cover the queue too, and a
        // read from a device that has gone answers EIO.
        std::lock_guard lock(mutex_);
        if (!alive_) {
            umockdev_ioctl_client_complete(client, -1, EIO);
            return true;
        }
        if (denied_) {
            umockdev_ioctl_client_complete(client, -1, EACCES);
            return true;
        }
        if (input_.empty()) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return true;
        }
        report = std::move(input_.front());
        input_.pop_front();
        // The program's read() does not touch the terminal, so the bell is taken back here, and
        // rung again when more reports wait: with two queued, poll() stays ready after the first
        // read and stops after the second.
        char bell;
        (void)!::read(doorbell_, &bell, 1);
        if (!input_.empty()) (void)!::write(terminal_, &bell, 1);
    }
    // As hidraw: a short buffer gets the start of the report.
    const std::size_t n =
        std::min<std::size_t>(report.size(), static_cast<std::size_t>(arg->data_len));
    // A 20-byte report read with an 8-byte buffer gives 8; the other 12 are lost, as the report
    // has left the queue.
    umockdev_ioctl_data_update(arg, 0, report.data(), static_cast<gint>(n));
    umockdev_ioctl_client_complete(client, static_cast<long>(n), 0);
    return true;
}

bool HidrawNode::handleWrite(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (refused(client)) return true;
    std::vector<std::uint8_t> report(arg->data, arg->data + arg->data_len);
    runTransfer(client, [this, report = std::move(report)]() -> std::pair<long, int> {
        if (device_->writeOutput(report)) return {static_cast<long>(report.size()), 0};
        return {-1, EIO};
    });
    return true;
}

std::optional<std::chrono::steady_clock::time_point> HidrawNode::firstRequestAt() const {
    std::lock_guard lock(mutex_);
    return firstRequest_;
}

void HidrawNode::runTransfer(UMockdevIoctlClient* client,
                             std::function<std::pair<long, int>()> transfer) {
    // The callback returns before the job runs, so the job needs its own reference to client,
    // dropped after the answer.
    g_object_ref(client);
    {
        std::lock_guard lock(mutex_);
        // Only transfers count; reads and descriptor queries leave it unset.
        if (!firstRequest_) firstRequest_ = std::chrono::steady_clock::now();
        transfers_.push_back([this, client, transfer = std::move(transfer)] {
            // Checked when the job runs, not when it is queued: a device that left in between
            // gives ENODEV.
            const auto [result, error] = alive() ? transfer() : std::pair<long, int>{-1, ENODEV};
            umockdev_ioctl_client_complete(client, result, error);
            g_object_unref(client);
        });
    }
    cv_.notify_all();
}

void HidrawNode::transferLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stopping_ || !transfers_.empty(); });
        // Ends only on an empty queue, so jobs still waiting at shutdown get their answer.
        if (transfers_.empty()) return;
        auto job = std::move(transfers_.front());
        transfers_.pop_front();
        // Jobs run unlocked: they call alive(), which takes mutex_, and input can arrive during a
        // slow transfer.
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace tq::simhidraw
