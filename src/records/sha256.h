#pragma once
// SHA-256 of a firmware file's bytes, so that a record names the exact file that was flashed,
// whatever it was called.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq::records {

/// SHA-256 computed piece by piece.
class Sha256 {
  public:
    Sha256();
    void update(std::string_view bytes);
    /// The digest of everything given so far; the object is spent afterwards.
    std::array<std::uint8_t, 32> finish();

  private:
    void block(const std::uint8_t* p);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

/// The digest of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

/// The digest of the file's bytes as 64 lower-case hexadecimal digits; nullopt with *error
/// (the system's reason) when it cannot be read.
std::optional<std::string> FileSha256(const std::string& path, std::string* error);

}  // namespace tq::records
