#include "hid/windows/windows_controller.h"

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "hid/windows/arrival_monitor.h"
#include "hid/windows/hid_dll.h"
#include "hid/windows/interfaces.h"
#include "hid/windows/windows_device.h"

namespace tq::hid {
namespace {

// What the controller and its devices share; devices may outlive the controller.
struct Shared {
    std::mutex mutex;
    std::function<void()> changeHandler;
    DeviceDataHandler dataHandler;
    std::set<std::string> checkedOut;  // paths
    // A device brings one notification per interface within a few milliseconds: one rescan
    // waits on the pump for all of them.
    std::atomic<bool> changePosted{false};
};

}  // namespace

struct WindowsHidController::Impl {
    explicit Impl(Dispatcher& pump_) : pump(pump_) {}

    Dispatcher& pump;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::vector<DeviceInfo> devices;  // the last enumeration, indexed as handed out
    std::vector<std::wstring> paths;  // their paths, as the system takes them
    std::unique_ptr<windows::ArrivalMonitor> monitor;
    CheckOutError lastError;
};

WindowsHidController::WindowsHidController(Dispatcher& pump) : impl_(std::make_unique<Impl>(pump)) {
    impl_->monitor = std::make_unique<windows::ArrivalMonitor>(
        [&pump, weak = std::weak_ptr<Shared>(impl_->shared)] {
            const auto shared = weak.lock();
            if (!shared || shared->changePosted.exchange(true)) return;
            pump.post([weak] {
                const auto shared = weak.lock();
                if (!shared) return;
                // Cleared first: a notification from now on asks for a rescan of its own.
                shared->changePosted = false;
                std::function<void()> handler;
                {
                    std::lock_guard lock(shared->mutex);
                    handler = shared->changeHandler;
                }
                if (handler) handler();
            });
        });
}

WindowsHidController::~WindowsHidController() {
    impl_->monitor.reset();
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->changeHandler = nullptr;
    impl_->shared->dataHandler = nullptr;
}

void WindowsHidController::enumerate(const std::function<bool(const DeviceInfo&, int)>& fn) {
    impl_->devices.clear();
    impl_->paths.clear();
    for (windows::ListedInterface& listed : windows::ListHidInterfaces()) {
        impl_->devices.push_back(windows::BuildInterfaceInfo(listed.record));
        impl_->paths.push_back(std::move(listed.path));
    }
    for (std::size_t i = 0; i < impl_->devices.size(); ++i) {
        if (!fn(impl_->devices[i], static_cast<int>(i))) break;
    }
}

std::unique_ptr<OpenDevice> WindowsHidController::checkOutByIndex(int index) {
    impl_->lastError = {};
    if (index < 0 || static_cast<std::size_t>(index) >= impl_->devices.size()) return nullptr;
    const DeviceInfo& info = impl_->devices[static_cast<std::size_t>(index)];
    {
        std::lock_guard lock(impl_->shared->mutex);
        if (impl_->shared->checkedOut.count(info.path) != 0) return nullptr;
    }
    // One program per device: two that talk to it at once take each other's answers.  No
    // sharing, so the system refuses the device to any other program until it is closed,
    // whatever way this one ends.
    HANDLE handle = CreateFileW(impl_->paths[static_cast<std::size_t>(index)].c_str(),
                                GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        impl_->lastError = windows::OpenFailure(info.path, error, windows::SystemReason(error));
        return nullptr;
    }
    // Reports that already wait were sent for an earlier program (one killed while its
    // request was in flight): they answer none of this program's requests.
    HidD_FlushQueue(handle);
    std::shared_ptr<windows::DeviceHandle> device = windows::MakeDeviceHandle(handle);
    if (!device) {
        const DWORD error = GetLastError();
        impl_->lastError = {CheckOutFailure::CannotOpen,
                            "cannot open " + info.path + ": " + windows::SystemReason(error),
                            info.path};
        return nullptr;
    }
    {
        std::lock_guard lock(impl_->shared->mutex);
        impl_->shared->checkedOut.insert(info.path);
    }
    auto deliver = [shared = impl_->shared](OpenDevice& from,
                                            std::span<const std::uint8_t> report) {
        DeviceDataHandler handler;
        {
            std::lock_guard lock(shared->mutex);
            handler = shared->dataHandler;
        }
        if (handler) handler(from, report[0], report.subspan(1));
    };
    auto checkIn = [shared = impl_->shared, path = info.path] {
        std::lock_guard lock(shared->mutex);
        shared->checkedOut.erase(path);
    };
    return std::make_unique<windows::WindowsDevice>(impl_->pump, std::move(device), info,
                                                    std::move(deliver), std::move(checkIn));
}

CheckOutError WindowsHidController::lastCheckOutError() const {
    return impl_->lastError;
}

void WindowsHidController::setDeviceChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->changeHandler = std::move(handler);
}

void WindowsHidController::setDeviceDataHandler(DeviceDataHandler handler) {
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->dataHandler = std::move(handler);
}

std::string WindowsHidController::hotplugError() const {
    return impl_->monitor->error();
}

std::unique_ptr<Controller> MakeWindowsHidController(Dispatcher& pump) {
    return std::make_unique<WindowsHidController>(pump);
}

}  // namespace tq::hid
