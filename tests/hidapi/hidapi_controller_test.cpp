// The controller over the system's real HID devices.  What needs a device skips when this
// user can open none.

#include "hid/hidapi/hidapi_controller.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/queue_pump.h"

namespace tq::hid {
namespace {

TEST(HidapiController, StartsAndStopsWithoutDevicesOrHotplugSupport) {
    QueuePump pump;
    const auto start = std::chrono::steady_clock::now();
    {
        HidapiController controller(pump);
        int seen = 0;
        controller.enumerate([&](const DeviceInfo& info, int index) {
            EXPECT_EQ(index, seen++);
            EXPECT_FALSE(info.path.empty());
            // A device is either usable or says why not.
            EXPECT_NE(info.capabilitiesKnown, !info.accessError.empty()) << info.path;
            return true;
        });
        EXPECT_EQ(controller.checkOutByIndex(seen), nullptr);
        EXPECT_EQ(controller.checkOutByIndex(-1), nullptr);
    }
    // The monitor thread sleeps in poll(); stopping it must not wait for an event.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(HidapiController, ADeviceIsCheckedOutOnceAtATime) {
    QueuePump pump;
    HidapiController controller(pump);
    int usable = -1;
    controller.enumerate([&](const DeviceInfo& info, int index) {
        if (!info.capabilitiesKnown) return true;
        usable = index;
        return false;
    });
    if (usable < 0) GTEST_SKIP() << "no HID device that this user can open";

    auto first = controller.checkOutByIndex(usable);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(controller.checkOutByIndex(usable), nullptr);
    first.reset();  // checks it in: the read thread stops and the node closes
    auto again = controller.checkOutByIndex(usable);
    EXPECT_NE(again, nullptr);
}

}  // namespace
}  // namespace tq::hid
