#pragma once
// The request and answer packets of the chip's protocol.  Both sizes share one head:
//   byte 0 report id, 1 command, 2 status (request: parameter), 3..4 address (little-endian),
//   5 length of the meaningful data, 6.. data, last byte the checksum of all bytes before it.
// ReportPacket (64 bytes) travels as an output report and comes back as an input report;
// FeaturePacket (135 bytes) travels as feature reports.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tq {

enum Command : std::uint8_t {
    CmdInit = 0x80,
    CmdErase = 0x81,
    CmdWrite = 0x82,
    CmdRead = 0x83,
    CmdRestart = 0x84,
    CmdFiller = 0xFF,  ///< filler report after an EXT-Download request; never a request
};

/// Status codes of an answer.
enum Status : std::uint8_t {
    StatusSuccess = 0,
    StatusChecksumError = 1,
    StatusInitFail = 2,
    StatusVerifyError = 3,
    StatusBootLoaderAddress = 4,
    StatusUnknownCommand = 255,
};

constexpr std::uint8_t kRestartParameter = 50;

template <std::size_t Size>
struct Packet {
    static constexpr std::size_t kSize = Size;
    static constexpr std::size_t kDataSize = Size - 7;  ///< 57 or 128
    static constexpr std::size_t kChecksumOffset = Size - 1;

    std::array<std::uint8_t, Size> bytes{};

    [[nodiscard]] std::uint8_t reportId() const { return bytes[0]; }
    [[nodiscard]] std::uint8_t command() const { return bytes[1]; }
    [[nodiscard]] std::uint8_t status() const { return bytes[2]; }
    [[nodiscard]] std::uint16_t address() const {
        return static_cast<std::uint16_t>(bytes[3] | (bytes[4] << 8));
    }
    [[nodiscard]] std::uint8_t length() const { return bytes[5]; }
    [[nodiscard]] std::uint8_t checksum() const { return bytes[kChecksumOffset]; }
    [[nodiscard]] std::span<std::uint8_t, kDataSize> data() {
        return std::span<std::uint8_t, kDataSize>(bytes.data() + 6, kDataSize);
    }
    [[nodiscard]] std::span<const std::uint8_t, kDataSize> data() const {
        return std::span<const std::uint8_t, kDataSize>(bytes.data() + 6, kDataSize);
    }

    void setReportId(std::uint8_t v) { bytes[0] = v; }
    void setCommand(std::uint8_t v) { bytes[1] = v; }
    void setStatus(std::uint8_t v) { bytes[2] = v; }
    void setAddress(std::uint16_t v) {
        bytes[3] = static_cast<std::uint8_t>(v & 0xFF);
        bytes[4] = static_cast<std::uint8_t>(v >> 8);
    }
    void setLength(std::uint8_t v) { bytes[5] = v; }
    void setChecksum(std::uint8_t v) { bytes[kChecksumOffset] = v; }
};

using ReportPacket = Packet<64>;
using FeaturePacket = Packet<135>;

/// Sum of the first count bytes modulo 256.
std::uint8_t PacketChecksum(const std::uint8_t* bytes, std::size_t count);

template <std::size_t Size>
std::uint8_t PacketChecksum(const Packet<Size>& p) {
    return PacketChecksum(p.bytes.data(), Packet<Size>::kChecksumOffset);
}

/// "Success.", "Packet checksum Error!", ... or "Unknown Status...N".
std::string StatusText(std::uint8_t code);

/// The one-line description of an answer: "Write 8000 ~ 8038", "Erase Block 9, 9000 ~ 9FFF".
/// eraseBlockSize is the FlashRegion's (4096); the feature form describes an erase by its
/// page count instead.
std::string CommandText(const ReportPacket& answer, std::int32_t eraseBlockSize);
std::string CommandText(const FeaturePacket& answer);

}  // namespace tq
