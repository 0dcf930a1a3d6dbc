#pragma once
// A checked-out HID interface: opened for reading and writing with overlapped I/O, and the
// read thread that hands its input reports to the pump's thread.

#include <windows.h>

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "hid/dispatcher.h"
#include "hid/hid.h"
#include "hid/read_thread.h"

namespace tq::hid::windows {

/// The open interface and its pending read, shared by the device and its read function (which
/// may outlive the device, see ReadThread::stop).  The last owner cancels the read, waits for
/// the cancellation and closes the handles.
struct DeviceHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE readDone = nullptr;   ///< signalled when the pending read completes
    HANDLE writeDone = nullptr;  ///< signalled when a write completes
    HANDLE stop = nullptr;       ///< signalled at check-in: the read function returns at once
    OVERLAPPED read{};
    std::vector<std::uint8_t> buffer;  ///< where the pending read puts its report
    bool pending = false;

    DeviceHandle() = default;
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    ~DeviceHandle();
};

/// Takes over handle (opened with FILE_FLAG_OVERLAPPED) and makes its events; nullptr (the
/// handle closed) when the system has no events to give.
std::shared_ptr<DeviceHandle> MakeDeviceHandle(HANDLE handle);

class WindowsDevice final : public OpenDevice {
  public:
    /// deliver runs on the pump's thread for every input report (report id in byte 0); checkIn
    /// runs when the device is destroyed.  A device without input reports has no read thread.
    WindowsDevice(Dispatcher& pump, std::shared_ptr<DeviceHandle> device, DeviceInfo info,
                  std::function<void(OpenDevice&, std::span<const std::uint8_t>)> deliver,
                  std::function<void()> checkIn);
    ~WindowsDevice() override;

    WindowsDevice(const WindowsDevice&) = delete;
    WindowsDevice& operator=(const WindowsDevice&) = delete;

    [[nodiscard]] const DeviceInfo& info() const override { return info_; }
    /// Padded with zeros to the output report length; fails when the device has not taken it
    /// within kWriteLimitMs.
    bool writeOutput(std::span<const std::uint8_t> report) override;
    bool setFeature(std::span<const std::uint8_t> report) override;
    bool getFeature(std::span<std::uint8_t> buf) override;

    /// How long a write may wait for the device.
    static constexpr DWORD kWriteLimitMs = 1000;

  private:
    std::shared_ptr<DeviceHandle> device_;
    DeviceInfo info_;
    std::function<void(OpenDevice&, std::span<const std::uint8_t>)> deliver_;
    std::function<void()> checkIn_;
    std::unique_ptr<ReadThread> reader_;
};

}  // namespace tq::hid::windows
