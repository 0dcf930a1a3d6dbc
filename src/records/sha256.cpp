/*
 * Computes SHA-256 through a libcrypto context that takes its input piece by piece, and gives the
 * digest as lowercase hex for bytes in memory or for a file read in blocks.
 */
#include "records/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tq::records {

namespace {

std::string Hex(const std::array<std::uint8_t, 32>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const std::uint8_t b : digest) {
        // High half first, and a leading zero is kept: 0x0A gives "0a", so 32 bytes always make 64
        // digits.
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

}  // namespace

// libcrypto's digest, which the records' PostgreSQL client links anyway.
Sha256::Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available from libcrypto");
}

void Sha256::update(std::string_view bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

// Ends the digest: the context takes no more bytes afterwards, so each message needs a Sha256 of
// its own.
std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
    return digest;
}

std::string Sha256Hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes);
    return Hex(sha.finish());
}

std::optional<std::string> FileSha256(const std::string& path, std::string* error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        if (error != nullptr) *error = std::strerror(errno);
        return std::nullopt;
    }
    Sha256 sha;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        sha.update(std::string_view(buffer, n));
    // fread returns 0 on an error as well as at the end of the file; without this check, the
    // digest of a partly read file would pass for the whole file's.
    if (std::ferror(file.get())) {
        if (error != nullptr) *error = std::strerror(errno);
        return std::nullopt;
    }
    return Hex(sha.finish());
}

}  // namespace tq::records
