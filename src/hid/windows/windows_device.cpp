#include "hid/windows/windows_device.h"

#include <algorithm>

#include "hid/windows/hid_dll.h"

namespace tq::hid::windows {
namespace {

// One input report into buf within timeoutMs: the byte count (the report id in byte 0, as
// ReadFile gives it), 0 on a time-out, -1 when the device is gone or checked in.  A read
// that times out stays pending for the next call, so that no report is lost in between.
int ReadReport(DeviceHandle& d, std::span<std::uint8_t> buf, int timeoutMs) {
    if (!d.pending) {
        ResetEvent(d.readDone);
        d.read = {};
        d.read.hEvent = d.readDone;
        if (!ReadFile(d.handle, d.buffer.data(), static_cast<DWORD>(d.buffer.size()), nullptr,
                      &d.read) &&
            GetLastError() != ERROR_IO_PENDING) {
            return -1;
        }
        d.pending = true;
    }
    HANDLE events[] = {d.readDone, d.stop};
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(timeoutMs));
    if (woke == WAIT_TIMEOUT) return 0;
    if (woke != WAIT_OBJECT_0) return -1;
    DWORD n = 0;
    const BOOL done = GetOverlappedResult(d.handle, &d.read, &n, FALSE);
    d.pending = false;
    if (!done) return -1;  // unplugged (ERROR_DEVICE_NOT_CONNECTED) or cancelled
    n = std::min<DWORD>(n, static_cast<DWORD>(buf.size()));
    std::copy_n(d.buffer.begin(), n, buf.begin());
    return static_cast<int>(n);
}

}  // namespace

DeviceHandle::~DeviceHandle() {
    if (handle != INVALID_HANDLE_VALUE) {
        if (pending) {
            // The system writes into buffer until the read is over: wait for the cancellation.
            CancelIoEx(handle, &read);
            DWORD n = 0;
            GetOverlappedResult(handle, &read, &n, TRUE);
        }
        CloseHandle(handle);
    }
    for (HANDLE event : {readDone, writeDone, stop})
        if (event != nullptr) CloseHandle(event);
}

std::shared_ptr<DeviceHandle> MakeDeviceHandle(HANDLE handle) {
    auto device = std::make_shared<DeviceHandle>();
    device->handle = handle;
    device->readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    device->writeDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    device->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (device->readDone == nullptr || device->writeDone == nullptr || device->stop == nullptr)
        return nullptr;
    return device;
}

WindowsDevice::WindowsDevice(
    Dispatcher& pump, std::shared_ptr<DeviceHandle> device, DeviceInfo info,
    std::function<void(OpenDevice&, std::span<const std::uint8_t>)> deliver,
    std::function<void()> checkIn)
    : device_(std::move(device)),
      info_(std::move(info)),
      deliver_(std::move(deliver)),
      checkIn_(std::move(checkIn)) {
    const std::size_t inputLength = info_.capabilities.inputReportByteLength;
    // ReadFile takes buffers of the whole input report length only; a device that declares
    // no input reports has nothing to read.
    if (inputLength == 0) return;
    device_->buffer.assign(inputLength, 0);
    reader_ = std::make_unique<ReadThread>(
        pump,
        [device = device_](std::span<std::uint8_t> buf, int timeoutMs) {
            return ReadReport(*device, buf, timeoutMs);
        },
        inputLength,
        [this](std::span<const std::uint8_t> report) {
            if (!report.empty() && deliver_) deliver_(*this, report);
        });
}

WindowsDevice::~WindowsDevice() {
    SetEvent(device_->stop);
    if (reader_) reader_->stop();
    reader_.reset();
    // Closes the handle, unless a read thread that did not end in time still holds it.
    device_.reset();
    if (checkIn_) checkIn_();
}

bool WindowsDevice::writeOutput(std::span<const std::uint8_t> report) {
    const std::size_t length = info_.capabilities.outputReportByteLength;
    if (report.empty() || report.size() > length) return false;
    // WriteFile takes the whole output report length only.
    std::vector<std::uint8_t> buf(length, 0);
    std::copy(report.begin(), report.end(), buf.begin());
    OVERLAPPED written{};
    written.hEvent = device_->writeDone;
    ResetEvent(written.hEvent);
    if (!WriteFile(device_->handle, buf.data(), static_cast<DWORD>(length), nullptr, &written)) {
        if (GetLastError() != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(written.hEvent, kWriteLimitMs) != WAIT_OBJECT_0)
            CancelIoEx(device_->handle, &written);
    }
    // After a cancel this waits until the write is over: buf and written must outlive it.
    DWORD n = 0;
    return GetOverlappedResult(device_->handle, &written, &n, TRUE) && n > 0;
}

// hid.dll's feature calls wait on the handle themselves, which a read completing on the same
// handle may disturb; the tool's feature devices declare no input reports on their interface,
// so no read is pending there.  The calls take a buffer of at least the feature report length
// (a shorter one is refused); the device gets the report with the id of byte 0 at its own
// length.
bool WindowsDevice::setFeature(std::span<const std::uint8_t> report) {
    if (report.empty()) return false;
    std::vector<std::uint8_t> buf(
        std::max<std::size_t>(report.size(), info_.capabilities.featureReportByteLength), 0);
    std::copy(report.begin(), report.end(), buf.begin());
    return HidD_SetFeature(device_->handle, buf.data(), static_cast<ULONG>(buf.size()));
}

bool WindowsDevice::getFeature(std::span<std::uint8_t> buf) {
    if (buf.empty()) return false;
    std::vector<std::uint8_t> report(
        std::max<std::size_t>(buf.size(), info_.capabilities.featureReportByteLength), 0);
    report[0] = buf[0];
    if (!HidD_GetFeature(device_->handle, report.data(), static_cast<ULONG>(report.size())))
        return false;
    // Zeros past the report's own length: nothing of an earlier poll stays in buf.
    std::copy_n(report.begin(), buf.size(), buf.begin());
    return true;
}

}  // namespace tq::hid::windows
