// The SHA-256 of src/app/sha256_hex.h from Windows' own cryptography (CNG), in place of
// libcrypto's on that system.
#include <windows.h>
// windows.h first: bcrypt.h uses its types.
#include <bcrypt.h>

#include <array>
#include <stdexcept>

#include "app/sha256_hex.h"

namespace tq::app {

std::string Sha256Hex(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        throw std::runtime_error("SHA-256 is not available from the system");
    const bool hashed = BCRYPT_SUCCESS(BCryptHash(
        algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
        static_cast<ULONG>(bytes.size()), digest.data(), static_cast<ULONG>(digest.size())));
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!hashed) throw std::runtime_error("SHA-256 is not available from the system");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const unsigned char byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

}  // namespace tq::app
