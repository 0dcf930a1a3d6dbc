#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tq {

namespace {

void Say(std::string* why, std::string text) {
    if (why != nullptr) *why = std::move(text);
}

bool Fail(std::string* error, std::string text) {
    Say(error, std::move(text));
    return false;
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// Writes all of text to fd, retrying short and interrupted writes.
bool WriteAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string CannotWrite(const std::string& path, int reason) {
    return "Cannot write " + path + ": " + std::strerror(reason);
}

}  // namespace

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::ptrdiff_t InputFile::readSome(char* buffer, std::size_t size, std::string* why) const {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Say(why, std::strerror(errno));
        return n;
    }
}

std::optional<unsigned> InputFile::permissions() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 07777);
}

InputFile OpenRegularFile(const std::string& path, std::uint64_t* size, std::string* why) {
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for ever.  The descriptor
    // is checked before a byte is read, so nothing but a regular file is ever read from.
    InputFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.isOpen()) {
        Say(why, std::strerror(errno));
        return {};
    }
    struct stat st {};
    if (::fstat(file.fd_, &st) != 0) {
        Say(why, std::strerror(errno));
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        Say(why, KindOf(st.st_mode));
        return {};
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    const int flags = ::fcntl(file.fd_, F_GETFL);
    if (flags >= 0) (void)::fcntl(file.fd_, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

std::string ResolveSymlinks(const std::string& path) {
    std::filesystem::path target(path);
    // As many links as the system follows itself; a longer chain is left for the write to fail.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        const std::filesystem::path link = std::filesystem::read_symlink(target, ec);
        if (ec) break;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target.string();
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error) {
    // A link is written through: its target is replaced in the target's own folder.
    const std::filesystem::path target(ResolveSymlinks(path));
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return Fail(error, "Cannot write " + path + ": not a regular file");
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Fail(error, CannotWrite(path, errno));

    // mkstemp makes the file private; give it the mode a newly created file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const int reason = written ? errno : writeErrno;
        ::unlink(temp.c_str());
        return Fail(error, CannotWrite(path, reason));
    }
    // rename replaces an existing target in one step: a reader sees the old file or the new.
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temp.c_str());
        return Fail(error, CannotWrite(path, reason));
    }
    return true;
}

std::optional<FileIdentity> IdentityOfFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino), S_ISREG(st.st_mode)};
}

bool EnsurePrivateFolder(const std::filesystem::path& dir, std::string* error) {
    const std::string name = dir.string();
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return Fail(error, "cannot create " + name + ": " + std::strerror(errno));
        // Every folder made here is private, whatever the umask: the state folder above the
        // calibration folder holds the records' outbox as well.
        std::filesystem::path made;
        for (const auto& part : dir) {
            made /= part;
            if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
                return Fail(error, "cannot create " + made.string() + ": " + std::strerror(errno));
        }
        if (::lstat(dir.c_str(), &st) != 0)
            return Fail(error, "cannot use " + name + ": " + std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode))
        return Fail(error, name + " is a symbolic link, not a folder of this user's: refused");
    if (!S_ISDIR(st.st_mode)) return Fail(error, name + " is not a folder: refused");
    if (st.st_uid != ::geteuid())
        return Fail(error, name + " belongs to another user (uid " +
                               std::to_string(static_cast<unsigned>(st.st_uid)) + "): refused");
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0 &&
        (st.st_mode & 022) != 0)
        return Fail(error, name + " can be written by other users and cannot be made private (" +
                               std::strerror(errno) + "): refused");
    return true;
}

int WriteNewPrivateFile(const std::filesystem::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (written && closed && SyncFolder(path.parent_path())) return 0;
    const int reason = written ? errno : writeErrno;
    ::unlink(path.c_str());
    return reason;
}

bool SyncFolder(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string PrivacyProblem(const std::filesystem::path& path, const char* kind, const char* fix) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::strerror(errno);
    const std::string what = std::string("the ") + kind + " " + path.string();
    if (st.st_uid != ::geteuid()) return what + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return "others can write to " + what + " (mode " + mode + "): run chmod " + fix + " " +
               path.string();
    }
    return {};
}

}  // namespace tq
