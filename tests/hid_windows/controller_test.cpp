// The Windows back end on the system it runs on: listing the HID interfaces present, and
// checking one out where there is one.  Wine lists its own virtual mouse and keyboard (once
// its prefix is set up); what is found is printed.

#include "hid/windows/windows_controller.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/queue_pump.h"
#include "hid/windows/arrival_monitor.h"

namespace tq::hid {
namespace {

// Wine's ntdll says which wine it is; Windows' has no such function.
bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsHidController, ListsTheInterfacesPresentEachWithItsCapabilitiesOrWhyNot) {
    QueuePump pump;
    WindowsHidController controller(pump);
    std::cout << "arrival and removal: "
              << (controller.hotplugError().empty() ? "reported" : controller.hotplugError())
              << "\n";
    int listed = 0;
    controller.enumerate([&](const DeviceInfo& info, int index) {
        EXPECT_EQ(index, listed);
        ++listed;
        EXPECT_FALSE(info.path.empty());
        // Either usable, one collection with the interface's capabilities, or told why not.
        if (info.capabilitiesKnown) {
            EXPECT_EQ(info.collections.size(), 1u) << info.path;
        } else {
            EXPECT_FALSE(info.accessError.empty()) << info.path;
        }
        std::printf("%s %04X:%04X \"%s\" in %u out %u feature %u, %zu value caps in %s\n",
                    info.path.c_str(), info.attributes.vendorId, info.attributes.productId,
                    info.product.c_str(), info.capabilities.inputReportByteLength,
                    info.capabilities.outputReportByteLength,
                    info.capabilities.featureReportByteLength,
                    info.capabilities.inputValueCaps.size(), info.accessError.c_str());
        return true;
    });
    std::cout << listed << " HID interfaces listed\n";
    EXPECT_EQ(controller.checkOutByIndex(listed), nullptr);
    EXPECT_EQ(controller.checkOutByIndex(-1), nullptr);
    EXPECT_EQ(controller.lastCheckOutError().kind, CheckOutFailure::None);
}

TEST(WindowsHidController, AnInterfaceCheckedOutIsThisProgramsAloneUntilCheckedIn) {
    QueuePump pump;
    WindowsHidController first(pump);
    WindowsHidController second(pump);
    second.enumerate([](const DeviceInfo&, int) { return true; });
    // The first interface that opens: Windows keeps keyboards and mice for itself.
    int usable = -1;
    std::unique_ptr<OpenDevice> device;
    std::string refusals;
    first.enumerate([&](const DeviceInfo& info, int index) {
        if (!info.capabilitiesKnown) return true;
        device = first.checkOutByIndex(index);
        if (!device) refusals += "\n" + first.lastCheckOutError().text;
        usable = index;
        return !device;
    });
    if (!device) GTEST_SKIP() << "no HID interface here can be checked out" << refusals;
    // The same controller says nothing, as it has the device itself.
    EXPECT_EQ(first.checkOutByIndex(usable), nullptr);
    EXPECT_EQ(first.lastCheckOutError().kind, CheckOutFailure::None);
    if (UnderWine()) {
        std::cout << "wine does not refuse a second open of a HID interface opened without "
                     "sharing: another program is not kept out there\n";
    } else {
        EXPECT_EQ(second.checkOutByIndex(usable), nullptr);
        EXPECT_EQ(second.lastCheckOutError().kind, CheckOutFailure::InUse);
    }
    // The read thread waits in a read that nothing answers; the check-in ends it at once.
    const auto start = std::chrono::steady_clock::now();
    device.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_NE(second.checkOutByIndex(usable), nullptr) << second.lastCheckOutError().text;
}

TEST(ArrivalMonitor, ReportsNothingWhileNothingIsPluggedAndStopsAtOnce) {
    auto changes = std::make_shared<std::atomic<int>>(0);
    auto monitor = std::make_unique<windows::ArrivalMonitor>([changes] { ++*changes; });
    EXPECT_EQ(monitor->error(), "");
    std::cout << "arrival and removal: "
              << (monitor->polls() ? "the list polled" : "the system's notifications") << "\n";
    std::this_thread::sleep_for(windows::ArrivalMonitor::kPollInterval * 2 +
                                std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    monitor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(*changes, 0);
}

}  // namespace
}  // namespace tq::hid
