#pragma once
// Reading the files a user names: only regular files (or links to them) are read, each with
// a size cap, and every refusal says why in the system's words.  A FIFO never blocks the
// open, and a device such as /dev/zero is never read.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace tq {

/// Opens path for reading when it is a regular file (a link is followed) of at most maxBytes.
/// Otherwise a closed InputFile, and *why says what is wrong: the system's reason ("No such
/// file or directory", "Permission denied"), "it is a directory", "it is a FIFO, not a regular
/// file", "it is a device, not a regular file", "it is larger than N bytes"...
InputFile OpenInputFile(const std::string& path, std::uint64_t maxBytes, std::string* why);

/// Reads all of an open file; false with *why on a read error or when it grew past maxBytes.
bool ReadInputFile(const InputFile& file, std::uint64_t maxBytes, std::string& text,
                   std::string* why);

/// Opens and reads path whole: nullopt with *why when it cannot be read (see OpenInputFile).
std::optional<std::string> ReadWholeInputFile(const std::string& path, std::uint64_t maxBytes,
                                              std::string* why);

/// "16 MiB", "1 MiB", "4096 bytes": a size cap as a person reads it.
std::string DescribeSize(std::uint64_t bytes);

}  // namespace tq
