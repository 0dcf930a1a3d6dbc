// A checked-out interface's reads, writes and check-in, on the far end of a message-mode
// pipe: the pipe's messages stand for the device's reports (ReadFile and WriteFile on an
// overlapped handle, as on a HID interface), so that they can be tried without a device.

#include "hid/windows/windows_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/queue_pump.h"

namespace tq::hid::windows {
namespace {

using Clock = std::chrono::steady_clock;
using Report = std::vector<std::uint8_t>;

constexpr std::uint16_t kLength = 64;  // both ways, the report id byte counted

// The device's side of the pipe and the tool's side, opened as checkOutByIndex opens an
// interface.
class PipeDevice : public ::testing::Test {
  protected:
    void SetUp() override { Connect(4096); }

    // bufferSize 0: a write waits until the device's side reads it.
    void Connect(DWORD bufferSize) {
        if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
        const std::wstring name = L"\\\\.\\pipe\\tq_hid_windows_" +
                                  std::to_wstring(GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(++serial_);
        device_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                   bufferSize, bufferSize, 0, nullptr);
        ASSERT_NE(device_, INVALID_HANDLE_VALUE) << GetLastError();
        HANDLE tool = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(tool, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD mode = PIPE_READMODE_MESSAGE;
        ASSERT_TRUE(SetNamedPipeHandleState(tool, &mode, nullptr, nullptr));
        handle_ = MakeDeviceHandle(tool);
        ASSERT_NE(handle_, nullptr);
        info_.path = "pipe";
        info_.capabilities.inputReportByteLength = kLength;
        info_.capabilities.outputReportByteLength = kLength;
        info_.capabilitiesKnown = true;
    }
    void TearDown() override {
        if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
    }

    std::unique_ptr<WindowsDevice> Open() {
        return std::make_unique<WindowsDevice>(
            pump_, std::move(handle_), info_,
            [this](OpenDevice&, std::span<const std::uint8_t> report) {
                EXPECT_EQ(std::this_thread::get_id(), pumpThread_);
                delivered_.emplace_back(report.begin(), report.end());
            },
            [this] { ++checkIns_; });
    }

    void Send(const Report& report) {
        DWORD n = 0;
        ASSERT_TRUE(
            WriteFile(device_, report.data(), static_cast<DWORD>(report.size()), &n, nullptr));
    }

    // Runs the pump until count reports have come, for at most two seconds.
    void AwaitReports(std::size_t count) {
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (delivered_.size() < count && Clock::now() < deadline)
            pump_.waitForEvents(pump_.tickMs() + 10);
    }

    static inline int serial_ = 0;
    QueuePump pump_;
    std::thread::id pumpThread_ = std::this_thread::get_id();
    HANDLE device_ = INVALID_HANDLE_VALUE;
    std::shared_ptr<DeviceHandle> handle_;
    DeviceInfo info_;
    std::vector<Report> delivered_;
    int checkIns_ = 0;
};

TEST_F(PipeDevice, HandsEachInputReportToThePumpsThreadWithItsIdInByteZero) {
    auto device = Open();
    Report a(kLength, 0xA5), b(kLength, 0x5A);
    a[0] = 5;
    b[0] = 5;
    Send(a);
    Send(b);
    AwaitReports(2);
    EXPECT_EQ(delivered_, (std::vector<Report>{a, b}));
}

TEST_F(PipeDevice, WritesTheWholeOutputReportLengthOnly) {
    auto device = Open();
    EXPECT_TRUE(device->writeOutput(Report{5, 0x10, 0x20}));
    Report got(kLength + 8);
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(device_, got.data(), static_cast<DWORD>(got.size()), &n, nullptr));
    got.resize(n);
    Report want(kLength, 0);
    want[0] = 5;
    want[1] = 0x10;
    want[2] = 0x20;
    EXPECT_EQ(got, want);
    EXPECT_FALSE(device->writeOutput(Report(kLength + 1, 5)));
    EXPECT_FALSE(device->writeOutput({}));
}

TEST_F(PipeDevice, AWriteThatTheDeviceDoesNotTakeFailsAtItsLimit) {
    Connect(0);
    auto device = Open();
    const auto start = Clock::now();
    EXPECT_FALSE(device->writeOutput(Report{5, 1}));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(WindowsDevice::kWriteLimitMs - 50));
    EXPECT_LT(took, std::chrono::milliseconds(WindowsDevice::kWriteLimitMs + 500));
    // Cancelled: the device never gets it.
    DWORD available = 1;
    ASSERT_TRUE(PeekNamedPipe(device_, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(available, 0u);
}

TEST_F(PipeDevice, CheckInWhileAReadWaitsIsAtOnceAndClosesTheInterface) {
    auto device = Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the read is pending
    const auto start = Clock::now();
    device.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(checkIns_, 1);
    // The tool's end is closed: the device's side sees the pipe broken.
    DWORD available = 0;
    EXPECT_FALSE(PeekNamedPipe(device_, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST_F(PipeDevice, AnInterfaceThatGoesAwayEndsItsReadsAndChecksInCleanly) {
    auto device = Open();
    Report a(kLength, 1);
    a[0] = 5;
    Send(a);
    AwaitReports(1);
    DisconnectNamedPipe(device_);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(device->writeOutput(a));
    pump_.processEvents();
    EXPECT_EQ(delivered_, std::vector<Report>{a});
    device.reset();
    EXPECT_EQ(checkIns_, 1);
}

}  // namespace
}  // namespace tq::hid::windows
