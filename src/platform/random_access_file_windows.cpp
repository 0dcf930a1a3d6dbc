#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/random_access_file.h"
#include "platform/windows_text.h"

namespace tq {

RandomAccessFile RandomAccessFile::Open(const std::filesystem::path& path, Mode mode, int* error) {
    // Shared for deleting and renaming too, as a POSIX file is: the file may be removed or
    // replaced while the simulator holds it open.
    const bool create = mode == Mode::CreateTruncated;
    const HANDLE handle =
        CreateFileW(path.c_str(), create ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = windows::ErrnoOf(GetLastError());
        return {};
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), create ? 0 : _O_RDWR);
    if (fd < 0) {
        if (error != nullptr) *error = errno;
        CloseHandle(handle);
    }
    return RandomAccessFile(fd);
}

std::optional<std::uint64_t> RandomAccessFile::regularSize() const {
    struct _stat64 st {};
    if (_fstat64(fd_, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

// One ReadFile or WriteFile at offset (an OVERLAPPED's offset on a synchronous handle does not
// move other readers); the count done, or -1 with the errno in *error.
template <typename Call>
long long AtOffset(int fd, std::uint64_t offset, Call call, int* error) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    if (!call(handle, &done, &at)) {
        const DWORD why = GetLastError();
        if (why == ERROR_HANDLE_EOF) return 0;
        *error = windows::ErrnoOf(why);
        return -1;
    }
    return done;
}

// The whole of size bytes from offset, in calls of at most 1 GiB each: call(handle, pointer
// to the next byte's index, count, done, at); 0, or the errno (EIO at the end of the file).
template <typename Call>
int Whole(int fd, std::uint64_t offset, std::size_t size, Call call) {
    std::size_t done = 0;
    while (done < size) {
        int error = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        const long long n = AtOffset(
            fd, offset + done,
            [&](HANDLE h, DWORD* got, OVERLAPPED* at) { return call(h, done, want, got, at); },
            &error);
        if (n <= 0) return n == 0 ? EIO : error;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int RandomAccessFile::readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
    return Whole(fd_, offset, bytes.size(),
                 [&](HANDLE h, std::size_t from, DWORD want, DWORD* got, OVERLAPPED* at) {
                     return ReadFile(h, bytes.data() + from, want, got, at);
                 });
}

int RandomAccessFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) const {
    return Whole(fd_, offset, bytes.size(),
                 [&](HANDLE h, std::size_t from, DWORD want, DWORD* put, OVERLAPPED* at) {
                     return WriteFile(h, bytes.data() + from, want, put, at);
                 });
}

int RandomAccessFile::sync() const {
    return _commit(fd_) == 0 ? 0 : errno;
}

int RandomAccessFile::close() {
    if (fd_ < 0) return 0;
    const int result = _close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return result;
}

}  // namespace tq
