#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.h"
#include "platform/windows_text.h"

namespace tq {

namespace {

namespace fs = std::filesystem;
using windows::Narrow;
using windows::Widen;

void Say(std::string* why, std::string text) {
    if (why != nullptr) *why = std::move(text);
}

bool Fail(std::string* error, std::string text) {
    Say(error, std::move(text));
    return false;
}

// A path given as UTF-8 (std::filesystem::path(std::string) would take the ANSI code page).
fs::path PathOf(const std::string& utf8) {
    return fs::path(Widen(utf8));
}

bool WriteAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto chunk =
            static_cast<unsigned>(std::min<std::size_t>(text.size() - done, INT_MAX));
        const int n = _write(fd, text.data() + done, chunk);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string CannotWrite(const std::string& path, const std::string& reason) {
    return "Cannot write " + path + ": " + reason;
}

// A name beside target for the new file: this process's id and a count make it unique among
// our own writers; O_EXCL refuses one that another left behind.
int CreateTemporary(const fs::path& target, fs::path* temp) {
    static std::atomic<unsigned> count{0};
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(L".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = folder / (L"." + target.filename().wstring() + L"." +
                          std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(count++));
        const int fd =
            _wopen(temp->c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) _close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0) _close(fd_);
}

std::ptrdiff_t InputFile::readSome(char* buffer, std::size_t size, std::string* why) const {
    const int n = _read(fd_, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    if (n < 0) Say(why, std::strerror(errno));
    return n;
}

std::optional<unsigned> InputFile::permissions() const {
    struct _stat64 st {};
    if (_fstat64(fd_, &st) != 0) return std::nullopt;
    // The runtime repeats the owner's bits for group and others; who else may read a file is
    // its access list's to say, which is this user's alone below the profile: owner bits only.
    return static_cast<unsigned>(st.st_mode & 0700);
}

InputFile OpenRegularFile(const std::string& path, std::uint64_t* size, std::string* why) {
    const fs::path name = PathOf(path);
    InputFile file(_wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
    if (!file.isOpen()) {
        const int reason = errno;
        std::error_code ec;
        // A folder cannot be opened as a file here: say what it is, as on POSIX.
        Say(why, fs::is_directory(name, ec) ? "it is a directory" : std::strerror(reason));
        return {};
    }
    struct _stat64 st {};
    if (_fstat64(file.fd_, &st) != 0) {
        Say(why, std::strerror(errno));
        return {};
    }
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        // NUL, CON and the like.
        Say(why, (st.st_mode & _S_IFMT) == _S_IFCHR ? "it is a device, not a regular file"
                                                    : "it is not a regular file");
        return {};
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return file;
}

std::string ResolveSymlinks(const std::string& path) {
    fs::path target = PathOf(path);
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(target, ec)) break;
        const fs::path link = fs::read_symlink(target, ec);
        if (ec) break;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return Narrow(target.wstring());
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error) {
    const fs::path target = PathOf(ResolveSymlinks(path));
    std::error_code ec;
    const fs::file_status existing = fs::symlink_status(target, ec);
    if (!ec && fs::exists(existing) && !fs::is_regular_file(existing))
        return Fail(error, "Cannot write " + path + ": not a regular file");
    fs::path temp;
    const int fd = CreateTemporary(target, &temp);
    if (fd < 0) return Fail(error, CannotWrite(path, std::strerror(errno)));

    const bool written = WriteAll(fd, text) && _commit(fd) == 0;
    const int writeErrno = errno;
    const bool closed = _close(fd) == 0;
    if (!written || !closed) {
        const int reason = written ? errno : writeErrno;
        _wunlink(temp.c_str());
        return Fail(error, CannotWrite(path, std::strerror(reason)));
    }
    // Replaces an existing target in one step: a reader sees the old file or the new.
    if (!MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD reason = GetLastError();
        _wunlink(temp.c_str());
        return Fail(error, CannotWrite(path, windows::ReasonOf(reason)));
    }
    return true;
}

std::optional<FileIdentity> IdentityOfFile(const std::string& path) {
    // No access asked for: the identity of a file others hold open, or of a folder.
    const HANDLE handle =
        CreateFileW(PathOf(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
        type == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0};
}

// EnsurePrivateFolder: private_folder_windows.cpp.

int WriteNewPrivateFile(const fs::path& path, std::string_view text) {
    // _O_EXCL also refuses a symbolic link planted under the name.
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) return errno;
    const bool written = WriteAll(fd, text) && _commit(fd) == 0;
    const int writeErrno = errno;
    const bool closed = _close(fd) == 0;
    if (written && closed && SyncFolder(path.parent_path())) return 0;
    const int reason = written ? errno : writeErrno;
    _wunlink(path.c_str());
    return reason;
}

bool SyncFolder(const fs::path& dir) {
    // NTFS journals a folder's entries itself; a folder cannot be flushed like a file.  What
    // is left to tell is whether dir is a folder at all.
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace tq
