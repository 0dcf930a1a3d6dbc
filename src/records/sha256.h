#pragma once
// SHA-256 of a firmware file's bytes, so that a record names the exact file that was flashed,
// whatever it was called.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // libcrypto's digest context

namespace tq::records {

/// SHA-256 computed piece by piece (by libcrypto).
class Sha256 {
  public:
    Sha256();
    void update(std::string_view bytes);
    /// The digest of everything given so far; the object is spent afterwards.
    std::array<std::uint8_t, 32> finish();

  private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

/// The digest of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

/// The digest of the file's bytes as 64 lower-case hexadecimal digits; nullopt with *error
/// (the system's reason) when it cannot be read.
std::optional<std::string> FileSha256(const std::string& path, std::string* error);

}  // namespace tq::records
