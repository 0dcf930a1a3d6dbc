/*
 * Turns a region into address, length and progress records without touching the device; the erase
 * and write passes send them in order and show covered as progress. An EXT-Download write plan
 * comes from PlanRequests and then passes through CalibrationFirst, which relies on the
 * calibration flags set there.
 */
#include "flash/plan.h"

#include <algorithm>

namespace tq {

std::vector<PlannedRequest> PlanRequests(const Region& region, std::size_t chunk) {
    std::vector<PlannedRequest> plan;
    if (region.length <= 0 || chunk == 0) return plan;
    const auto length = static_cast<std::int64_t>(region.length);
    plan.reserve(static_cast<std::size_t>(length / static_cast<std::int64_t>(chunk) + 1));
    for (std::int64_t offset = 0; offset < length;) {
        // The last request takes the remainder: 130 bytes in chunks of 57 give lengths 57, 57 and
        // 16, with covered at 57, 114 and 130.
        const auto n = std::min<std::int64_t>(length - offset, static_cast<std::int64_t>(chunk));
        PlannedRequest r;
        r.address = static_cast<std::uint16_t>(region.startAddress + offset);
        r.length = static_cast<std::uint8_t>(n);
        offset += n;
        r.covered = static_cast<std::int32_t>(offset);
        const std::int64_t first = r.address;
        const std::int64_t last = first + n - 1;
        // An overlap test, so a block split over two requests flags both: 57 bytes from 0xFF90 end
        // at 0xFFC8, and the next request starts at 0xFFC9.
        r.calibration = first <= kCpInfoAddress + 11 && last >= kCpInfoAddress;
        plan.push_back(r);
    }
    return plan;
}

std::vector<PlannedRequest> PlanBlockErase(const Region& region) {
    std::vector<PlannedRequest> plan;
    if (region.length <= 0 || region.eraseBlockSize <= 0) return plan;
    std::int64_t covered = 0;
    for (std::int64_t offset = 0; offset < region.length; offset += region.eraseBlockSize) {
        // Counts whole blocks, so the last value can exceed region.length when the length is no
        // multiple of the block size.
        covered += region.eraseBlockSize;
        PlannedRequest r;
        r.address = static_cast<std::uint16_t>(region.startAddress + offset);
        r.covered = static_cast<std::int32_t>(covered);
        plan.push_back(r);
    }
    return plan;
}

std::uint8_t ErasePageCount(std::int32_t length) {
    if (length <= 0) return 0;
    const std::int64_t pages =
        (static_cast<std::int64_t>(length) + kFeaturePageSize - 1) / kFeaturePageSize;
    return static_cast<std::uint8_t>(pages & 0xFF);
}

PlannedRequest PlanRegionErase(const Region& region) {
    PlannedRequest r;
    r.address = static_cast<std::uint16_t>(region.startAddress);
    r.length = 1;
    r.pageCount = ErasePageCount(region.length);
    r.covered = region.length;
    return r;
}

std::vector<PlannedRequest> CalibrationFirst(std::vector<PlannedRequest> plan) {
    // The partition must be stable to keep address order within both groups.
    std::stable_partition(plan.begin(), plan.end(),
                          [](const PlannedRequest& r) { return r.calibration; });
    std::int32_t covered = 0;
    for (auto& r : plan) {
        covered += r.length;
        r.covered = covered;
    }
    return plan;
}

}  // namespace tq
