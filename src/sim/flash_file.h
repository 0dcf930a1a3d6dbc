#pragma once
// The file a simulated chip's flash is kept in.  It is written through: each erase and each
// write reaches the file as it is carried out (one pwrite of the bytes that changed, into the
// page cache, which outlives a killed process), so that a program that ends at any point, by
// a crash or kill -9 too, leaves the file holding what a real chip would hold.  It is synced
// to the disk once, at the end of the run.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/random_access_file.h"

namespace tq::sim {

class FlashFile {
  public:
    /// The size of the file: the whole 64 KiB flash, raw.
    static constexpr std::size_t kSize = 0x10000;

    /// Opens path for reading and writing and reads it into contents.  A missing file is first
    /// created holding fresh (a temporary file in the same folder, then a rename, so that it
    /// appears whole or not at all); a link is followed to its target.  nullptr, with the
    /// reason in *error, when the file cannot be created, opened or read, or is not kSize bytes
    /// long; the file is then left as it was.
    static std::unique_ptr<FlashFile> Open(const std::filesystem::path& path,
                                           std::span<const std::uint8_t, kSize> fresh,
                                           std::span<std::uint8_t, kSize> contents,
                                           std::string* error);
    ~FlashFile();

    FlashFile(const FlashFile&) = delete;
    FlashFile& operator=(const FlashFile&) = delete;

    /// Writes bytes at offset.  After a failure every later write is refused too (the file no
    /// longer holds what the chip does): false, and failed() tells why.
    bool write(std::size_t offset, std::span<const std::uint8_t> bytes);

    /// Flushes the file to the disk.  False, with the reason (failed()) in *error, when that
    /// fails or an earlier write did.
    bool sync(std::string* error);

    /// Why a write or the sync failed, in the system's words ("No space left on device");
    /// empty while none has.
    [[nodiscard]] const std::string& failed() const { return failure_; }

  private:
    explicit FlashFile(RandomAccessFile file) : file_(std::move(file)) {}

    RandomAccessFile file_;
    std::string failure_;
};

}  // namespace tq::sim
