#pragma once
// The wire as the simulated chip reads and writes it: command and status codes, the packet
// head's offsets and the checksum.  Written down here a second time on purpose: the simulated
// chip never decodes with the host's packet code, so a mistake in one (a byte order, an
// offset, a code) shows as a failure instead of being shared by both sides.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tq::sim {

enum WireCommand : std::uint8_t {
    CmdInit = 0x80,
    CmdErase = 0x81,
    CmdWrite = 0x82,
    CmdRead = 0x83,
    CmdRestart = 0x84,
    CmdFiller = 0xFF,
};

enum WireStatus : std::uint8_t {
    StatusSuccess = 0,
    StatusChecksumError = 1,
    StatusInitFail = 2,
    StatusVerifyError = 3,
    StatusBootLoaderAddress = 4,
    StatusUnknownCommand = 255,
};

/// Offsets of the head: report id, command, status (a request's parameter), address low and
/// high byte, length; the data follows; the last byte is the checksum.
inline constexpr std::size_t kWireCommand = 1, kWireStatus = 2, kWireAddressLow = 3,
                             kWireAddressHigh = 4, kWireLength = 5, kWireData = 6;

/// The sum of the bytes, modulo 256.
inline std::uint8_t WireSum(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (const std::uint8_t b : bytes) sum += b;
    return static_cast<std::uint8_t>(sum);
}

}  // namespace tq::sim
