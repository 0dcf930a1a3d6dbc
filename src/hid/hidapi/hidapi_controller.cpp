#include "hid/hidapi/hidapi_controller.h"

#include <fcntl.h>
#include <hidapi.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <mutex>
#include <set>
#include <vector>

#include "hid/hidapi/descriptor_source.h"
#include "hid/hidapi/enumeration.h"
#include "hid/hidapi/hotplug_monitor.h"
#include "hid/hidapi/report_ids.h"
#include "hid/read_thread.h"
#include "hid/wide_text.h"

namespace tq::hid {
namespace {

// The hidraw nodes of one device (one per HID interface) are announced within a few
// milliseconds of each other; a waiting command should not wait much longer than that.
constexpr std::chrono::milliseconds kHotplugSettle{10};
// Room for any report when the descriptor gave no input length (hidraw's own limit).
constexpr std::size_t kMaxReportLength = 4096;
// hidraw keeps at most 64 input reports for a reader; a drain reads twice that at most, so that
// a device that never stops sending cannot hold the check-out up.
constexpr int kMaxDiscardedReports = 128;

// hidapi keeps library-wide state; it is set up once and stays for the program's life.
void InitHidapiOnce() {
    static std::once_flag once;
    std::call_once(once, [] { hid_init(); });
}

// What the controller and its devices share; devices may outlive the controller.
struct Shared {
    std::mutex mutex;
    std::function<void()> changeHandler;
    DeviceDataHandler dataHandler;
    std::set<std::string> checkedOut;  // paths
};

class HidapiDevice final : public OpenDevice {
  public:
    /// lockFd: the node opened once more, holding the exclusive lock (closed with the device).
    HidapiDevice(Dispatcher& pump, hid_device* device, int lockFd, DeviceInfo info,
                 bool usesReportIds, std::shared_ptr<Shared> shared)
        : device_(device), lockFd_(lockFd), info_(std::move(info)), shared_(std::move(shared)) {
        const std::size_t inputLength = info_.capabilities.inputReportByteLength;
        // The read thread is the only other user of the handle; hidapi allows reading on one
        // thread while the others send (they all run on the pump's thread).
        reader_ = std::make_unique<ReadThread>(
            pump,
            [device, usesReportIds](std::span<std::uint8_t> buf, int timeoutMs) {
                return ReadInputReport(buf, usesReportIds,
                                       [&](std::uint8_t* data, std::size_t size) {
                                           return hid_read_timeout(device, data, size, timeoutMs);
                                       });
            },
            inputLength > 1 ? inputLength : kMaxReportLength,
            [this](std::span<const std::uint8_t> report) { deliver(report); });
    }

    ~HidapiDevice() override {
        // A read that never comes back keeps its handle: closing it under the read would
        // free what the read uses.  The program still ends on time.
        if (reader_->stop()) hid_close(device_);
        if (lockFd_ >= 0) ::close(lockFd_);
        std::lock_guard lock(shared_->mutex);
        shared_->checkedOut.erase(info_.path);
    }

    [[nodiscard]] const DeviceInfo& info() const override { return info_; }

    bool writeOutput(std::span<const std::uint8_t> report) override {
        return !report.empty() && hid_write(device_, report.data(), report.size()) > 0;
    }

    bool setFeature(std::span<const std::uint8_t> report) override {
        return !report.empty() &&
               hid_send_feature_report(device_, report.data(), report.size()) > 0;
    }

    bool getFeature(std::span<std::uint8_t> buf) override {
        if (buf.empty()) return false;
        const int n = hid_get_feature_report(device_, buf.data(), buf.size());
        if (n <= 0) return false;
        // A shorter report leaves nothing of an earlier poll behind in the buffer.
        std::fill(buf.begin() + std::min<std::size_t>(n, buf.size()), buf.end(), 0);
        return true;
    }

  private:
    void deliver(std::span<const std::uint8_t> report) {
        if (report.empty()) return;
        DeviceDataHandler handler;
        {
            std::lock_guard lock(shared_->mutex);
            handler = shared_->dataHandler;
        }
        if (handler) handler(*this, report[0], report.subspan(1));
    }

    hid_device* device_;
    int lockFd_;
    DeviceInfo info_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<ReadThread> reader_;
};

// Input reports that already wait when a program opens the device were sent for an earlier
// program (one killed while its request was in flight): they answer none of this program's
// requests.  Read without waiting, before the read thread can hand any of them over.
void DiscardQueuedInput(hid_device* device) {
    std::vector<unsigned char> buf(kMaxReportLength);
    for (int i = 0; i < kMaxDiscardedReports; ++i)
        if (hid_read_timeout(device, buf.data(), buf.size(), 0) <= 0) return;
}

// Why a node could not be opened, telling a missing permission from the rest.
CheckOutError OpenError(const std::string& path, int errorNumber) {
    const bool denied = errorNumber == EACCES || errorNumber == EPERM;
    return {denied ? CheckOutFailure::NoPermission : CheckOutFailure::CannotOpen,
            AccessErrorText(path, errorNumber), path};
}

}  // namespace

struct HidapiController::Impl {
    explicit Impl(Dispatcher& pump_) : pump(pump_) {}

    Dispatcher& pump;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::vector<DeviceInfo> devices;  // the last enumeration, indexed as handed out
    std::vector<bool> usesReportIds;
    std::unique_ptr<HotplugMonitor> monitor;
    CheckOutError lastError;
};

HidapiController::HidapiController(Dispatcher& pump) : impl_(std::make_unique<Impl>(pump)) {
    InitHidapiOnce();
    impl_->monitor = std::make_unique<HotplugMonitor>(
        [&pump, weak = std::weak_ptr<Shared>(impl_->shared)] {
            pump.post([weak] {
                const auto shared = weak.lock();
                if (!shared) return;
                std::function<void()> handler;
                {
                    std::lock_guard lock(shared->mutex);
                    handler = shared->changeHandler;
                }
                if (handler) handler();
            });
        },
        kHotplugSettle);
}

HidapiController::~HidapiController() {
    impl_->monitor.reset();
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->changeHandler = nullptr;
    impl_->shared->dataHandler = nullptr;
}

void HidapiController::enumerate(const std::function<bool(const DeviceInfo&, int)>& fn) {
    std::vector<EnumRecord> records;
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* entry = list; entry != nullptr; entry = entry->next) {
        EnumRecord record;
        record.vendorId = entry->vendor_id;
        record.productId = entry->product_id;
        record.releaseNumber = entry->release_number;
        record.path = entry->path != nullptr ? entry->path : "";
        record.serial = WideToUtf8(entry->serial_number);
        record.product = WideToUtf8(entry->product_string);
        record.interfaceNumber = entry->interface_number;
        records.push_back(std::move(record));
    }
    hid_free_enumeration(list);

    impl_->devices.clear();
    impl_->usesReportIds.clear();
    for (const EnumRecord& record : DedupeByPath(std::move(records))) {
        bool usesIds = false;
        impl_->devices.push_back(BuildDeviceInfo(record, [&](const std::string& path) {
            DescriptorRead read = ReadReportDescriptor(path);
            usesIds = DescriptorUsesReportIds(read.bytes);
            return read;
        }));
        impl_->usesReportIds.push_back(usesIds);
    }
    for (std::size_t i = 0; i < impl_->devices.size(); ++i) {
        if (!fn(impl_->devices[i], static_cast<int>(i))) break;
    }
}

std::unique_ptr<OpenDevice> HidapiController::checkOutByIndex(int index) {
    impl_->lastError = {};
    if (index < 0 || static_cast<std::size_t>(index) >= impl_->devices.size()) return nullptr;
    const DeviceInfo& info = impl_->devices[static_cast<std::size_t>(index)];
    {
        std::lock_guard lock(impl_->shared->mutex);
        if (impl_->shared->checkedOut.count(info.path) != 0) return nullptr;
    }
    // One program per device: two that talk to it at once take each other's answers.  The
    // lock goes with the open file, so it ends with the program whatever way it ends.
    const int lockFd = ::open(info.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (lockFd < 0) {
        impl_->lastError = OpenError(info.path, errno);
        return nullptr;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        impl_->lastError = {CheckOutFailure::InUse, InUseText(info.path), info.path};
        ::close(lockFd);
        return nullptr;
    }
    errno = 0;
    hid_device* device = hid_open_path(info.path.c_str());
    if (device == nullptr) {
        impl_->lastError = OpenError(info.path, errno != 0 ? errno : ENODEV);
        ::close(lockFd);
        return nullptr;
    }
    DiscardQueuedInput(device);
    {
        std::lock_guard lock(impl_->shared->mutex);
        impl_->shared->checkedOut.insert(info.path);
    }
    return std::make_unique<HidapiDevice>(impl_->pump, device, lockFd, info,
                                          impl_->usesReportIds[static_cast<std::size_t>(index)],
                                          impl_->shared);
}

CheckOutError HidapiController::lastCheckOutError() const {
    return impl_->lastError;
}

void HidapiController::setDeviceChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->changeHandler = std::move(handler);
}

void HidapiController::setDeviceDataHandler(DeviceDataHandler handler) {
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->dataHandler = std::move(handler);
}

std::string HidapiController::hotplugError() const {
    return impl_->monitor->error();
}

std::unique_ptr<Controller> MakeHidapiController(Dispatcher& pump) {
    return std::make_unique<HidapiController>(pump);
}

}  // namespace tq::hid
