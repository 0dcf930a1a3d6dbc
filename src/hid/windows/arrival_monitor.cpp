#include "hid/windows/arrival_monitor.h"

#include <windows.h>

#include <cfgmgr32.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "hid/windows/hid_dll.h"
#include "hid/windows/interfaces.h"

namespace tq::hid::windows {
namespace {

using RegisterFn = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK,
                                      PHCMNOTIFICATION);
using UnregisterFn = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

// A function of a system library by name; nullptr when the library has none of that name.
template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
    // Through void (*)(): the one cast between function types that says it is meant.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

DWORD CALLBACK OnNotification(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                              PCM_NOTIFY_EVENT_DATA, DWORD) {
    if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL ||
        action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL) {
        (*static_cast<const std::function<void()>*>(context))();
    }
    return ERROR_SUCCESS;
}

}  // namespace

struct ArrivalMonitor::Registration {
    HMODULE module = nullptr;
    UnregisterFn unregister = nullptr;
    HCMNOTIFICATION handle = nullptr;
    // Polling, where there are no notifications.
    HANDLE stop = nullptr;
    std::thread poller;
};

ArrivalMonitor::ArrivalMonitor(std::function<void()> onChange)
    : onChange_(std::move(onChange)), registration_(std::make_unique<Registration>()) {
    Registration& r = *registration_;
    // Looked up when the program runs: Windows before 8 has no such call, nor has wine 8, and
    // a program that imported it would not start there (or would fail at the call).
    r.module = LoadLibraryExW(L"cfgmgr32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto registerFn =
        r.module != nullptr ? Lookup<RegisterFn>(r.module, "CM_Register_Notification") : nullptr;
    r.unregister = r.module != nullptr
                       ? Lookup<UnregisterFn>(r.module, "CM_Unregister_Notification")
                       : nullptr;
    if (registerFn != nullptr && r.unregister != nullptr) {
        CM_NOTIFY_FILTER filter{};
        filter.cbSize = sizeof(filter);
        filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
        HidD_GetHidGuid(&filter.u.DeviceInterface.ClassGuid);
        if (registerFn(&filter, &onChange_, OnNotification, &r.handle) == CR_SUCCESS) return;
        r.handle = nullptr;
    }
    r.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (r.stop == nullptr) {
        error_ =
            "neither the configuration manager's notifications nor polling work here: "
            "plugging a device in or out is noticed at the next scan only";
        return;
    }
    r.poller = std::thread([this, stop = r.stop] {
        const auto present = [] {
            std::vector<std::wstring> paths = HidInterfacePaths();
            std::sort(paths.begin(), paths.end());
            return paths;
        };
        std::vector<std::wstring> known = present();
        while (WaitForSingleObject(stop, static_cast<DWORD>(kPollInterval.count())) ==
               WAIT_TIMEOUT) {
            std::vector<std::wstring> now = present();
            if (now == known) continue;
            known = std::move(now);
            onChange_();
        }
    });
}

ArrivalMonitor::~ArrivalMonitor() {
    Registration& r = *registration_;
    // Returns once no notification runs any more, so onChange_ may go after it.
    if (r.handle != nullptr) r.unregister(r.handle);
    if (r.poller.joinable()) {
        SetEvent(r.stop);
        r.poller.join();
    }
    if (r.stop != nullptr) CloseHandle(r.stop);
    if (r.module != nullptr) FreeLibrary(r.module);
}

bool ArrivalMonitor::polls() const {
    return registration_->poller.joinable();
}

}  // namespace tq::hid::windows
