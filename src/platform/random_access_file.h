#pragma once
// A file read and written at any offset, as a simulated chip's flash is kept: each write
// reaches the system at once (it outlives a killed process), a sync makes it durable.
// Failures are errno values (ENOENT, ENOSPC).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace tq {

/// An open file that closes itself.
class RandomAccessFile {
  public:
    /// How to open: an existing file for reading and writing, or a new or emptied one (mode
    /// 0666 less the umask) for writing.
    enum class Mode { ReadWrite, CreateTruncated };

    RandomAccessFile() = default;
    RandomAccessFile(RandomAccessFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;
    ~RandomAccessFile();

    /// Opens path; a closed file, with the errno in *error, when the system refuses.
    static RandomAccessFile Open(const std::filesystem::path& path, Mode mode, int* error);

    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

    /// The size of a regular file; nullopt for anything else or when the system cannot tell.
    [[nodiscard]] std::optional<std::uint64_t> regularSize() const;

    /// Reads all of bytes from offset (across short and interrupted reads): 0, or the errno
    /// (EIO at the end of the file).
    int readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const;

    /// Writes all of bytes at offset, as readAt: 0 or the errno.
    int writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) const;

    /// Flushes the file to the disk: 0 or the errno.
    int sync() const;

    /// Closes the file: 0 or the errno (a write the system had kept back may fail here).
    int close();

  private:
    explicit RandomAccessFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tq
