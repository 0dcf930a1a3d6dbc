#pragma once
// Writes part of an image as an Intel HEX file (used to save a read-back and to make the
// bundled example firmware).

#include <cstdint>
#include <string>

#include "app/state.h"

namespace tq {

/// The HEX text of image[start .. start + length): 16-byte data records (type 00) with LF line
/// ends, then the end record ":00000001FF".  start + length must not exceed 0x10000.
std::string HexText(const Image& image, std::uint32_t start, std::uint32_t length);

/// Writes HexText to path.  The text goes to a temporary file in the same folder that is then
/// renamed over path, so a failed write never leaves a partial file and an existing file is
/// either kept whole or replaced whole.  On failure returns false with the reason (naming the
/// file) in *error when error is given.
bool WriteHexFile(const std::string& path, const Image& image, std::uint32_t start,
                  std::uint32_t length, std::string* error);

}  // namespace tq
