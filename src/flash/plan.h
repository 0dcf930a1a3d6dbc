#pragma once
// The flash plan: which requests a pass sends, at which addresses and with which lengths.
// Pure data, worked out before anything is sent, so it can be checked on its own.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/state.h"

namespace tq {

/// One request of a pass.
struct PlannedRequest {
    std::uint16_t address = 0;
    std::uint8_t length = 0;     ///< the packet's length field
    std::uint8_t pageCount = 0;  ///< feature-mode erase only: 128-byte pages, in data byte 0
    std::int32_t covered = 0;    ///< progress count once this request is done
    /// The request writes part of the calibration block: the pass does not stop for an abort
    /// between two such requests, so the block is never left half written.
    bool calibration = false;
};

/// Data bytes per request: 57 in a ReportPacket (EXT-Download), 128 in a FeaturePacket.
constexpr std::size_t kReportChunk = 57;
constexpr std::size_t kFeatureChunk = 128;
constexpr std::int32_t kFeaturePageSize = 128;

/// The write or read requests of a region: chunks of at most chunk bytes from startAddress
/// (low 16 bits), in address order.  Empty for a region of no length.
std::vector<PlannedRequest> PlanRequests(const Region& region, std::size_t chunk);

/// The EXT-Download erase: one request per eraseBlockSize bytes from startAddress.
std::vector<PlannedRequest> PlanBlockErase(const Region& region);

/// The feature-mode erase: one request for the whole region.  Its page count is rounded up,
/// so the last, partly used page of the region is erased too before it is written; a region
/// never holds more than 0x7400 bytes (232 pages) there.
PlannedRequest PlanRegionErase(const Region& region);

/// The 128-byte pages that cover length bytes, rounded up and kept to 8 bits.
std::uint8_t ErasePageCount(std::int32_t length);

/// The write plan of an EXT-Download region that holds the calibration block: the requests
/// that carry a byte of 0xFFC4..0xFFCF go first, right after the erase, so that a write that
/// fails later (no answer, device unplugged, abort) leaves the block programmed.  The other
/// requests keep their order; covered is recounted in the new order.
std::vector<PlannedRequest> CalibrationFirst(std::vector<PlannedRequest> plan);

}  // namespace tq
