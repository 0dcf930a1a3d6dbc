#pragma once
// The firmware's information block: 70 bytes at 0x8026, a signature 80 08 08 80 and then
// entries of a type byte (1 descriptor, 2 firmware version) and a zero-terminated text.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_types.h"

namespace tq {

constexpr std::size_t kInfoBlockSize = 70;

/// The 70 bytes of the block followed by one zero byte, so a text that runs past the end of
/// the block ends at offset 70.
using InfoBlock = std::array<std::uint8_t, kInfoBlockSize + 1>;

/// Copies the block out of an image (0x8026..0x806B) and adds the closing zero.
InfoBlock InfoBlockOf(const Image& image);

/// Empties lines and fills it with one labelled line per entry ("1. Descriptor: ...",
/// "2. F/W Ver: ..."), in the block's order, control characters in the texts escaped
/// (ShownText).  Without the signature the list stays empty; the
/// entries end at the first type byte other than 1 or 2, or when the next would begin at
/// offset 70 or later.
void ReadImageInfo(std::vector<std::string>& lines, const InfoBlock& block);

/// The lines, each followed by "\n" (empty when there is none).
std::string JoinInfoLines(const std::vector<std::string>& lines);

}  // namespace tq
