#pragma once
// The device link's part of the state: the table of supported devices, the device the tool
// has open, and the transaction in flight.  Each session holds one next to its AppState.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid.h"
#include "image/image_types.h"

namespace tq {

/// One row of the device table.
struct DeviceEntry {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t reportId = 0;
    std::uint8_t unlockReportId = 0;
    std::uint16_t usagePage = 0;
    DownloadMode mode = ExtDownload;
    std::string name;
};

/// Why a transaction got no usable answer, or what its answer said was wrong: the request's
/// flash address, the device's status code (-1 when it gave none) and the reason.
struct TransferFailure {
    int address = -1;
    int status = -1;
    std::string reason;
};

/// Whether the answer taken passed its checks (checksum, address, length).
enum class AnswerCheck { Undecided, Failed, Passed };

/// The answer state of the transaction in flight.
struct Response {
    std::uint8_t command = 0;          ///< the command of the answer taken; 0 until one is
    std::uint8_t expectedCommand = 0;  ///< the command of the request in flight
    std::int32_t status = -1;
    AnswerCheck validity = AnswerCheck::Undecided;
    std::uint16_t expectedAddress = 0;
    std::uint8_t expectedLength = 0;
    /// Set when the transaction failed (the first reason only); the filler calibration's
    /// timed reads leave it unset.
    std::optional<TransferFailure> failure{};
};

struct LinkState {
    std::vector<DeviceEntry> DeviceTable;
    std::unique_ptr<hid::OpenDevice> ActiveDevice;
    std::optional<std::size_t> ActiveEntry;  ///< index into DeviceTable
    int OnBoardCount = 0;
    /// Why the last scan found a supported device of the selected mode but could not take it
    /// (another program holds it, no permission); kind None when it took one or saw none.
    hid::CheckOutError DeviceUnavailable;
    /// Whether the program scans again while such a device is held by another program, and so
    /// takes it once it is free (the window); the status line says so when it does.
    bool RetriesBusyDevice = false;
    Response ResponseState;
    bool AwaitingResponse = false;
    bool InitInProgress = false;
    int FillerCount = 0;

    /// The On Board unlock key (bytes 1..7 of the 8 unlock rows); empty when not configured.
    std::vector<std::uint8_t> UnlockKey;

    [[nodiscard]] const DeviceEntry* activeEntry() const {
        return ActiveEntry && *ActiveEntry < DeviceTable.size() ? &DeviceTable[*ActiveEntry]
                                                                : nullptr;
    }
};

}  // namespace tq
