/*
 * Implements the file on POSIX with one descriptor. Reads and writes carry their own offset
 * through pread and pwrite, so no call depends on or moves a shared file position. Failures come
 * back as errno values, taken right after the failing call.
 */
#include "platform/random_access_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tq {

RandomAccessFile RandomAccessFile::Open(const std::filesystem::path& path, Mode mode, int* error) {
    const int fd = mode == Mode::ReadWrite
                       ? ::open(path.c_str(), O_RDWR | O_CLOEXEC)
                       : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // *error is written on failure only; the -1 then makes the returned object a closed file.
    if (fd < 0 && error != nullptr) *error = errno;
    return RandomAccessFile(fd);
}

std::optional<std::uint64_t> RandomAccessFile::regularSize() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

int RandomAccessFile::readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
    std::size_t done = 0;
    // A short count moves both pointer and offset: if 4 of 10 bytes at 100 arrive, the next call
    // asks for 6 at 104.
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? EIO : errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int RandomAccessFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes would repeat forever, so it ends as EIO.
        if (n <= 0) return n == 0 ? EIO : errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int RandomAccessFile::sync() const {
    return ::fsync(fd_) == 0 ? 0 : errno;
}

int RandomAccessFile::close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_) == 0 ? 0 : errno;
    // Forgotten even when close fails: the number may soon belong to another file.
    fd_ = -1;
    return result;
}

}  // namespace tq
