#pragma once
// Whole-image helpers: the checksum shown to the operator and the firmware's ImageEnd word.

#include <cstdint>
#include <string>

#include "image/image_types.h"

namespace tq {

/// The sum of all 65536 bytes, each 0..255; at most 0xFF0000, so it never overflows.
std::uint32_t ImageChecksum(const Image& image);

/// "%04X-%04X": the upper 16 bits, a hyphen, the lower 16 bits (all 0xFF gives "00FF-0000").
std::string FormatChecksum(std::uint32_t checksum);

/// The little-endian word at 0x8004: the last address, inclusive, that the firmware occupies.
std::uint16_t ImageEnd(const Image& image);

/// Whether ImageEnd lies in the range the BootLoader and On Board modes accept (0x8000 to
/// 0xF3FF); outside it they work on the whole 0x7400 bytes below the boot loader.
bool ImageEndUsable(std::uint16_t imageEnd);

/// The checksum of a read-back image as the Read command shows it.  In the BootLoader and On
/// Board modes with a usable ImageEnd, only addresses 0..ImageEnd are summed as read and every
/// byte above counts as erased (0xFF), whatever the device returned; otherwise the whole
/// image is summed.  mode is a DownloadMode.
std::uint32_t ReadBackChecksum(const Image& readBack, int mode);

}  // namespace tq
