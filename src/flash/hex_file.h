#pragma once
// Loading the operator's HEX file into the session's file image, with what the operator is
// shown when it cannot be read.

#include <string>

#include "image/hex_loader.h"
#include "link/session.h"

namespace tq {

/// Loads fileName into s.state.FileImage with ReadHexFile.  A file that cannot be read shows
/// "File not found!" in red on the status line, refreshed at once, and a red log line with the
/// reason, and gives opened false with the reason in error.  sha256, when given, receives the
/// SHA-256 of the bytes loaded (lower-case hexadecimal; "" when the file could not be read):
/// what the image came from, whatever the file holds by the time the run is recorded.
HexLoadResult LoadHexFile(Session& s, const std::string& fileName, std::string* sha256 = nullptr);

/// The status line's text for a file that cannot be read.
inline constexpr const char* kFileNotFound = "File not found!";

}  // namespace tq
