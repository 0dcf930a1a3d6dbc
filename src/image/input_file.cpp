/*
 * Opens a path, checks on the open descriptor that it is a regular file within a size cap, and
 * reads it to its end into a string. ReadWholeInputFile chains the two steps: OpenInputFile hands
 * over an InputFile that owns the descriptor, or a closed one after a refusal, and ReadInputFile
 * applies the cap again while reading. A failing step leaves its reason in *why, and a null why is
 * accepted.
 */
#include "image/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tq {

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, since overwriting fd_ would leak it. The
        // source then drops to -1, so its destructor does not close the descriptor that now
        // belongs here.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string DescribeSize(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // Only whole multiples are shown in MiB: 1048576 gives "1 MiB", while 1048577 stays "1048577
    // bytes".
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

namespace {

void Say(std::string* why, std::string text) {
    if (why != nullptr) *why = std::move(text);
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

}  // namespace

InputFile OpenInputFile(const std::string& path, std::uint64_t maxBytes, std::string* why) {
    if (path.empty()) {
        Say(why, "no file name was given");
        return {};
    }
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for ever.  The descriptor
    // is checked before a byte is read, so nothing but a regular file is ever read from.
    InputFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.isOpen()) {
        Say(why, std::strerror(errno));
        return {};
    }
    struct stat st {};
    // fstat on the descriptor, not stat on the path: the type and size then belong to the very
    // file that is read later, even if the path is replaced in between.
    if (::fstat(file.fd(), &st) != 0) {
        Say(why, std::strerror(errno));
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        Say(why, KindOf(st.st_mode));
        return {};
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        Say(why, "it is larger than " + DescribeSize(maxBytes));
        return {};
    }
    // Only the open needed O_NONBLOCK, so reads go back to ordinary blocking mode. A failure here
    // is not treated as an error.
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags >= 0) (void)::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

bool ReadInputFile(const InputFile& file, std::uint64_t maxBytes, std::string& text,
                   std::string* why) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            Say(why, std::strerror(errno));
            return false;
        }
        if (n == 0) return true;
        // The file may have grown since its size was checked, so the cap is tested before each
        // append. Bytes already in text count too, and after a failure text keeps what was read so
        // far.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            Say(why, "it is larger than " + DescribeSize(maxBytes));
            return false;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ReadWholeInputFile(const std::string& path, std::uint64_t maxBytes,
                                              std::string* why) {
    const InputFile file = OpenInputFile(path, maxBytes, why);
    if (!file.isOpen()) return std::nullopt;
    std::string text;
    if (!ReadInputFile(file, maxBytes, text, why)) return std::nullopt;
    return text;
}

}  // namespace tq
