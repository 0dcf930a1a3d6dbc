/*
 * Sends a probe report, then the configured key row by row through the active device, stopping at
 * the first refusal. The key size is checked first, so a missing key is reported even when no
 * device is active.
 */
#include "flash/unlock.h"

#include <array>
#include <cstring>

#include "app/reporting.h"
#include "app/settings.h"

namespace tq {

namespace {

constexpr std::size_t kUnlockRows = 8;
constexpr std::size_t kUnlockReportSize = 8;

}  // namespace

UnlockResult UnlockOnBoard(Session& s, std::uint8_t unlockReportId) {
    const auto& key = s.link.UnlockKey;
    if (key.size() != kUnlockKeySize) {
        LogLine(s.panel, "Unlock key not configured: " + UnlockKeyHelp() + ".", Colour::Red);
        return UnlockResult::KeyMissing;
    }
    hid::OpenDevice* device = s.link.ActiveDevice.get();
    if (device == nullptr) return UnlockResult::Skipped;

    std::array<std::uint8_t, kUnlockReportSize> report{};
    report[0] = unlockReportId;
    if (!device->setFeature(report)) return UnlockResult::Skipped;

    // Each row carries seven key bytes after the report id: row 2 takes key bytes 14 to 20.
    for (std::size_t row = 0; row < kUnlockRows; ++row) {
        // The clearing below wipes the id too, so each row sets it again.
        report[0] = unlockReportId;
        std::memcpy(report.data() + 1, key.data() + row * (kUnlockReportSize - 1),
                    kUnlockReportSize - 1);
        const bool taken = device->setFeature(report);
        report.fill(0);  // the key does not outlive the call in this buffer
        if (!taken) return UnlockResult::Refused;
    }
    return UnlockResult::Unlocked;
}

}  // namespace tq
