#include "hid/windows/arrival_monitor.h"

#include <windows.h>

#include <cfgmgr32.h>

#include "hid/windows/hid_dll.h"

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
    if (registerFn == nullptr || r.unregister == nullptr) {
        error_ =
            "this system has no CM_Register_Notification (Windows 8 or later): plugging a device "
            "in or out is noticed at the next scan only";
        return;
    }
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof(filter);
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.u.DeviceInterface.ClassGuid);
    const CONFIGRET result = registerFn(&filter, &onChange_, OnNotification, &r.handle);
    if (result != CR_SUCCESS) {
        r.handle = nullptr;
        error_ = "CM_Register_Notification failed (CONFIGRET " + std::to_string(result) +
                 "): plugging a device in or out is noticed at the next scan only";
    }
}

ArrivalMonitor::~ArrivalMonitor() {
    Registration& r = *registration_;
    // Returns once no notification runs any more, so onChange_ may go after it.
    if (r.handle != nullptr) r.unregister(r.handle);
    if (r.module != nullptr) FreeLibrary(r.module);
}

}  // namespace tq::hid::windows
