#pragma once
// Writes part of an image as an Intel HEX file (used to save a read-back and to make the
// bundled example firmware).

#include <cstdint>
#include <string>
#include <string_view>

#include "image/image_types.h"
#include "platform/files.h"  // WriteFileAtomically

namespace tq {

/// The data records (type 00, 16 bytes each, the last one shorter) of image[start .. start +
/// length), each with its LF line end.  start + length must not exceed 0x10000.
std::string HexDataRecords(const Image& image, std::uint32_t start, std::uint32_t length);

/// The end-of-file record and its line end.
inline constexpr const char* kHexEndRecord = ":00000001FF\n";

/// HexDataRecords followed by the end record.
std::string HexText(const Image& image, std::uint32_t start, std::uint32_t length);

/// Writes HexText of the range to path with WriteFileAtomically.  A range outside the image
/// is refused before anything is written.
bool WriteHexFile(const std::string& path, const Image& image, std::uint32_t start,
                  std::uint32_t length, std::string* error);

}  // namespace tq
