#pragma once
// The 64 KiB image of the chip's flash (byte i holding flash address i), the calibration
// block, and the fixed addresses the tool reads in an image.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tq {

/// The mode the tool works in, as the mode selector numbers it.  The mode also decides which part
/// of an image a device holds: EXT-Download the whole flash, the other two the firmware below the
/// boot loader.
enum DownloadMode : int { NoMode = -1, ExtDownload = 0, BootLoader = 1, OnBoard = 2 };

constexpr std::size_t kImageSize = 0x10000;
using Image = std::array<std::uint8_t, kImageSize>;
using CpBlock = std::array<std::uint8_t, 12>;

constexpr std::uint16_t kCpInfoAddress = 0xFFC4;     ///< calibration block 0xFFC4..0xFFCF
constexpr std::uint16_t kImageEndAddress = 0x8004;   ///< little-endian last firmware address
constexpr std::uint16_t kInfoBlockAddress = 0x8026;  ///< 70-byte information block
constexpr std::uint16_t kVectorAddress = 0xFFE0;     ///< interrupt vectors
constexpr std::uint16_t kDefaultBootLoaderLimit = 0xF400;

}  // namespace tq
