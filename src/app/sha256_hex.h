#pragma once
// SHA-256 for the application layer (a job's firmware and content), from libcrypto's digest.

#include <string>
#include <string_view>

namespace tq::app {

/// The SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tq::app
