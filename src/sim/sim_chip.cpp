/*
 * Answers a request by editing a copy of it in place. HandleRequest checks size and checksum, lets
 * the command act on the flash, reuses the data field for what the flash holds, and leaves through
 * finish, which sets the status and reseals the packet. Nothing is remembered between calls except
 * in the flash.
 */
#include "sim/sim_chip.h"

#include <algorithm>

#include "sim/wire.h"

namespace tq::sim {
namespace {

constexpr std::uint32_t kBlockSize = 4096;
constexpr std::uint32_t kPageSize = 128;

std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
    return WireSum(bytes);
}

}  // namespace

void SealPacket(std::span<std::uint8_t> packet) {
    if (packet.empty()) return;
    packet.back() = Sum(packet.first(packet.size() - 1));
}

ChipAnswer HandleRequest(FlashModel& flash, const ChipSettings& s,
                         std::span<const std::uint8_t> request) {
    ChipAnswer result;
    result.bytes.assign(request.begin(), request.end());
    auto& a = result.bytes;
    if (a.size() < 8) return result;  // not a packet; the device models never pass one
    const std::size_t dataSize = a.size() - 7;
    const std::uint8_t command = a[kWireCommand];
    const std::uint8_t parameter = a[kWireStatus];
    const auto address =
        static_cast<std::uint16_t>(a[kWireAddressLow] | (a[kWireAddressHigh] << 8));
    const std::uint8_t length = a[kWireLength];
    // The length byte may claim more than the packet carries (a 64-byte packet has room for 57),
    // so n bounds each access to data.
    const std::size_t n = std::min<std::size_t>(length, dataSize);
    std::span<std::uint8_t> data(a.data() + kWireData, dataSize);

    auto finish = [&](std::uint8_t status) {
        a[kWireStatus] = status;
        SealPacket(a);
        return result;
    };
    // Tests the last byte touched: with limit 0xF400, 16 bytes at 0xF3F0 end at 0xF3FF and pass,
    // 17 are refused. The count check keeps an empty range at 0 from wrapping below zero.
    auto reachesLimit = [&](std::uint32_t first, std::uint32_t count) {
        return s.limit < 0x10000 && count > 0 && first + count - 1 >= s.limit;
    };

    if (Sum(request.first(request.size() - 1)) != request.back())
        return finish(StatusChecksumError);

    switch (command) {
        case CmdInit: {
            const bool wantsI2c = (parameter & 0x01) != 0;
            return finish(wantsI2c == s.i2cBus ? StatusSuccess : StatusInitFail);
        }
        case CmdErase: {
            if (!s.featureTransport) {
                flash.Erase(address & ~(kBlockSize - 1), kBlockSize);
                return finish(StatusSuccess);
            }
            // Must precede the page erase, where length 0 means no pages and nothing would be
            // cleared.
            if (address == 0 && length == 0) {
                flash.Erase(FlashModel::kParameterAddress, FlashModel::kParameterSize);
                return finish(StatusSuccess);
            }
            const std::uint32_t first = address & ~(kPageSize - 1);
            const std::uint32_t pages = length >= 1 ? data[0] : 0;
            // Cut at the end of flash, not wrapped: from 0xFF80, two pages become 128 bytes.
            const std::uint32_t count = std::min(pages * kPageSize, 0x10000 - first);
            if (reachesLimit(first, count)) return finish(StatusBootLoaderAddress);
            flash.Erase(first, count);
            return finish(StatusSuccess);
        }
        case CmdWrite: {
            if (reachesLimit(address, static_cast<std::uint32_t>(n))) {
                std::fill(data.begin(), data.end(), std::uint8_t{0});
                flash.Read(address, data.first(n));
                return finish(StatusBootLoaderAddress);
            }
            // data is both the bytes to program and the answer's field, so programming has to come
            // before the fill. Flash 0xF0 programmed with 0x3C reads back as 0x30.
            flash.Program(address, data.first(n));
            std::fill(data.begin(), data.end(), std::uint8_t{0});
            flash.Read(address, data.first(n));
            return finish(StatusSuccess);
        }
        case CmdRead:
            std::fill(data.begin(), data.end(), std::uint8_t{0});
            flash.Read(address, data.first(n));
            return finish(StatusSuccess);
        case CmdRestart:
            // Set before finish, which returns a copy of result.
            result.restart = true;
            return finish(StatusSuccess);
        default:
            return finish(StatusUnknownCommand);
    }
}

}  // namespace tq::sim
