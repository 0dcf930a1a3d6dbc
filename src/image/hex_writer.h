#pragma once
// Writes part of an image as an Intel HEX file (used to save a read-back and to make the
// bundled example firmware).

#include <cstdint>
#include <string>
#include <string_view>

#include "image/image_types.h"

namespace tq {

/// The data records (type 00, 16 bytes each, the last one shorter) of image[start .. start +
/// length), each with its LF line end.  start + length must not exceed 0x10000.
std::string HexDataRecords(const Image& image, std::uint32_t start, std::uint32_t length);

/// The end-of-file record and its line end.
inline constexpr const char* kHexEndRecord = ":00000001FF\n";

/// HexDataRecords followed by the end record.
std::string HexText(const Image& image, std::uint32_t start, std::uint32_t length);

/// Writes all of text to the file descriptor fd, retrying short and interrupted writes.
bool WriteAll(int fd, std::string_view text);

/// path with its symbolic links followed (relative links from the link's folder) as far as
/// they lead: the file a write through path would reach, existing or not.
std::string ResolveSymlinks(const std::string& path);

/// Writes text to path through a temporary file in the same folder that is then renamed over
/// path: a failed write never leaves a partial file, and an existing file is either kept whole
/// or replaced whole.  A symbolic link is written through: its target is replaced (the
/// temporary file lies in the target's folder) and the link stays.  An existing file that is
/// not a regular file (a device, FIFO, socket or folder) is never replaced: refused with "not
/// a regular file".  On failure returns false with the reason, naming the file, in *error
/// when error is given.
bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error);

/// Writes HexText of the range to path with WriteFileAtomically.  A range outside the image
/// is refused before anything is written.
bool WriteHexFile(const std::string& path, const Image& image, std::uint32_t start,
                  std::uint32_t length, std::string* error);

}  // namespace tq
