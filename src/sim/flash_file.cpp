#include "sim/flash_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tq::sim {

namespace {

using Mode = RandomAccessFile::Mode;

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

std::string SystemReason(int number) {
    return std::strerror(number);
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
    int failure = 0;
    RandomAccessFile file = RandomAccessFile::Open(tmp, Mode::CreateTruncated, &failure);
    if (!file.isOpen()) return failure;
    failure = file.writeAt(0, bytes);
    if (failure == 0) failure = file.sync();
    if (const int closed = file.close(); closed != 0 && failure == 0) failure = closed;
    if (failure == 0) {
        std::error_code ec;
        std::filesystem::rename(tmp, path, ec);
        if (ec) failure = ec.default_error_condition().value();
    }
    if (failure != 0) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
    }
    return failure;
}

// Reads the whole image in file into contents: true when the file is exactly that long.
bool ReadWhole(const RandomAccessFile& file, std::span<std::uint8_t, FlashFile::kSize> contents) {
    const auto size = file.regularSize();
    return size && *size == FlashFile::kSize && file.readAt(0, contents) == 0;
}

}  // namespace

std::unique_ptr<FlashFile> FlashFile::Open(const std::filesystem::path& path,
                                           std::span<const std::uint8_t, kSize> fresh,
                                           std::span<std::uint8_t, kSize> contents,
                                           std::string* error) {
    int failure = 0;
    RandomAccessFile file = RandomAccessFile::Open(path, Mode::ReadWrite, &failure);
    if (!file.isOpen() && failure == ENOENT) {
        if (failure = CreateWhole(path, fresh); failure != 0) {
            SetError(error, path.string() + ": the simulated flash file cannot be created: " +
                                SystemReason(failure));
            return nullptr;
        }
        file = RandomAccessFile::Open(path, Mode::ReadWrite, nullptr);
    }
    // Read into a copy first: a file that cannot be used changes nothing.
    std::array<std::uint8_t, kSize> read{};
    if (!file.isOpen() || !ReadWhole(file, read)) {
        SetError(error, path.string() + ": not a flash image of 65536 bytes, or it cannot be read");
        return nullptr;
    }
    std::copy(read.begin(), read.end(), contents.begin());
    return std::unique_ptr<FlashFile>(new FlashFile(std::move(file)));
}

FlashFile::~FlashFile() = default;

bool FlashFile::write(std::size_t offset, std::span<const std::uint8_t> bytes) {
    if (!failure_.empty()) return false;
    const int failure = offset + bytes.size() > kSize ? EINVAL : file_.writeAt(offset, bytes);
    if (failure == 0) return true;
    failure_ = SystemReason(failure);
    return false;
}

bool FlashFile::sync(std::string* error) {
    if (failure_.empty())
        if (const int failure = file_.sync(); failure != 0) failure_ = SystemReason(failure);
    if (failure_.empty()) return true;
    SetError(error, failure_);
    return false;
}

}  // namespace tq::sim
