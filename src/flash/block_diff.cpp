/*
 * Compares a request's bytes with the session's echo or read-back image and logs the outcome row
 * by row. Each row of up to 16 bytes becomes either one match line or an expected line followed by
 * a received line. The rows go out between beginLogUpdate and endLogUpdate, so the panel can treat
 * the dump as one batch.
 */
#include "flash/block_diff.h"

#include "app/reporting.h"

namespace tq {

namespace {

constexpr std::size_t kRowBytes = 16;
// Three characters of label, four hex digits, a colon and a space: 3 + 4 + 2 = 9.
constexpr std::size_t kPrefixLength = 9;  // "[R]%04X: "

}  // namespace

void ShowBlockDiff(Session& s, std::uint16_t address, std::span<const std::uint8_t> data,
                   bool forWrite, Colour expectedColour, Colour goodColour, Colour badColour,
                   bool detail) {
    OperatorPanel& panel = s.panel;
    const Image& reference = forWrite ? s.state.WriteEchoImage : s.state.ReadBackImage;
    panel.beginLogUpdate();
    for (std::size_t row = 0; row * kRowBytes < data.size(); ++row) {
        // The last row may be short: 20 bytes give rows of 16 and 4.
        const std::size_t m = std::min(kRowBytes, data.size() - row * kRowBytes);
        const auto rowAddress = static_cast<unsigned>((address + row * kRowBytes) & 0xFFFF);
        const auto expected = data.subspan(row * kRowBytes, m);
        std::uint8_t received[kRowBytes];
        bool same = true;
        for (std::size_t j = 0; j < m; ++j) {
            received[j] = reference[(rowAddress + j) & 0xFFFF];
            same = same && received[j] == expected[j];
        }
        if (same) {
            LogLine(panel,
                    Format(forWrite ? "[W-R]%04X: Sucecss." : "[S-R]%04X: Sucecss.", rowAddress),
                    goodColour);
            continue;
        }
        LogLine(panel,
                Format(forWrite ? "[W]%04X: " : "[S]%04X: ", rowAddress) + HexBytes(expected),
                expectedColour);
        // Taken before the received line is appended, so it is the offset at which that line
        // starts.
        const std::size_t lineStart = panel.logLength();
        LogLine(
            panel,
            Format("[R]%04X: ", rowAddress) + HexBytes(std::span<const std::uint8_t>(received, m)),
            detail ? goodColour : badColour);
        if (detail) {
            for (std::size_t j = 0; j < m; ++j) {
                // Each byte takes three columns, two digits and a gap: byte 2 starts at 9 + 6 =
                // 15.
                if (received[j] != expected[j])
                    panel.recolourLog(lineStart + kPrefixLength + 3 * j, 2, badColour);
            }
            panel.recolourLog(lineStart, kPrefixLength, badColour);
        }
    }
    panel.endLogUpdate();
}

}  // namespace tq
