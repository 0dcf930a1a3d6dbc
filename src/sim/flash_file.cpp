#include "sim/flash_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace tq::sim {

namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

std::string SystemReason(int number) {
    return std::strerror(number);
}

// Writes all of bytes at offset, across short writes and interruptions; errno tells why not.
bool WriteAll(int fd, std::size_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Where a link (and a link to a link) leads, the links left in place; the path itself when it
// is no link.
std::filesystem::path FollowLinks(std::filesystem::path path) {
    constexpr int kMaxLinks = 40;  // as the system's own limit on a chain of links
    std::error_code ec;
    for (int i = 0; i < kMaxLinks && std::filesystem::is_symlink(path, ec); ++i) {
        const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// Creates path holding bytes: a temporary file beside it, synced, then renamed over it.  A
// dangling link gets its target created and stays.  0, or the errno of the step that failed.
int CreateWhole(const std::filesystem::path& named, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path path = FollowLinks(named);
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int failure = 0;
    if (!WriteAll(fd, 0, bytes) || ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) ::unlink(tmp.c_str());
    return failure;
}

// Reads the whole image at fd into contents: true when the file is exactly that long.
bool ReadWhole(int fd, std::span<std::uint8_t, FlashFile::kSize> contents) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) != FlashFile::kSize)
        return false;
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n =
            ::pread(fd, contents.data() + done, contents.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::unique_ptr<FlashFile> FlashFile::Open(const std::filesystem::path& path,
                                           std::span<const std::uint8_t, kSize> fresh,
                                           std::span<std::uint8_t, kSize> contents,
                                           std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (const int failure = CreateWhole(path, fresh); failure != 0) {
            SetError(error, path.string() + ": the simulated flash file cannot be created: " +
                                SystemReason(failure));
            return nullptr;
        }
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    // Read into a copy first: a file that cannot be used changes nothing.
    std::array<std::uint8_t, kSize> read{};
    if (fd < 0 || !ReadWhole(fd, read)) {
        if (fd >= 0) ::close(fd);
        SetError(error, path.string() + ": not a flash image of 65536 bytes, or it cannot be read");
        return nullptr;
    }
    std::copy(read.begin(), read.end(), contents.begin());
    return std::unique_ptr<FlashFile>(new FlashFile(fd));
}

FlashFile::~FlashFile() {
    ::close(fd_);
}

bool FlashFile::write(std::size_t offset, std::span<const std::uint8_t> bytes) {
    if (!failure_.empty()) return false;
    if (offset + bytes.size() > kSize) {
        errno = EINVAL;
    } else if (WriteAll(fd_, offset, bytes)) {
        return true;
    }
    failure_ = SystemReason(errno);
    return false;
}

bool FlashFile::sync(std::string* error) {
    if (failure_.empty() && ::fsync(fd_) != 0) failure_ = SystemReason(errno);
    if (failure_.empty()) return true;
    SetError(error, failure_);
    return false;
}

}  // namespace tq::sim
