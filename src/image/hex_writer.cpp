/*
 * Turns a range of an image into Intel HEX text and puts text on disk by replacing the target in
 * one step. WriteHexFile checks the range, has HexText build the whole text in memory and hands it
 * to WriteFileAtomically, which fills and syncs a temporary file beside the real target before
 * renaming it. WriteAll is the shared lower layer and works on a descriptor the caller opens and
 * closes.
 */
#include "image/hex_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "image/text_format.h"

namespace tq {
namespace {

constexpr std::uint32_t kRecordBytes = 16;

void AppendRecord(std::string& out, std::uint32_t address, std::uint8_t type,
                  const std::uint8_t* data, std::uint32_t count) {
    // The address enters the sum as two separate bytes. Two bytes FF F3 at 0x8004 sum to 0x278, so
    // the checksum is 0x100 - 0x78 = 0x88 and the record reads ":02800400FFF388".
    std::uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
    out += Format(":%02X%04X%02X", count, address, type);
    for (std::uint32_t i = 0; i < count; ++i) {
        out += Format("%02X", data[i]);
        sum += data[i];
    }
    // The outer mask matters when the low byte of the sum is 0: 0x100 becomes "00" instead of
    // three digits.
    out += Format("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

bool Fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

}  // namespace

bool WriteAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 counts as failure; retrying it could loop forever.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string HexDataRecords(const Image& image, std::uint32_t start, std::uint32_t length) {
    std::string out;
    // Subtracting after the first test avoids unsigned wrap-around: start 0x10 plus length
    // 0xFFFFFFF8 would add up to 8 and look valid.
    if (start > kImageSize || length > kImageSize - start) return out;
    // A full record takes 44 characters: 1 colon, 8 header digits, 32 data digits, 2 checksum
    // digits and the line feed. The extra 44 leaves room for a short last record.
    out.reserve(length / kRecordBytes * 44 + 44);
    for (std::uint32_t offset = 0; offset < length; offset += kRecordBytes) {
        const std::uint32_t count = std::min(kRecordBytes, length - offset);
        AppendRecord(out, start + offset, 0, image.data() + start + offset, count);
    }
    return out;
}

std::string HexText(const Image& image, std::uint32_t start, std::uint32_t length) {
    return HexDataRecords(image, start, length) + kHexEndRecord;
}

std::string ResolveSymlinks(const std::string& path) {
    std::filesystem::path target(path);
    // As many links as the system follows itself; a longer chain is left for the write to fail.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        // A name that does not exist also stops the loop, so a dangling link resolves to its
        // missing target.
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
        return Fail(error, Format("Cannot write %s: not a regular file", path.c_str()));
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // mkstemp replaces the X characters in this buffer, so temp afterwards holds the real name.
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return Fail(error, Format("Cannot write %s: %s", path.c_str(), std::strerror(errno)));

    // mkstemp makes the file private; give it the mode a newly created file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    // The data is synced before the rename, so that a crash does not leave the final name on
    // contents that never reached the disk.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        // When the write succeeded the failure is close's, whose errno is still current; it is
        // copied before unlink can change it.
        const int reason = written ? errno : writeErrno;
        ::unlink(temp.c_str());
        return Fail(error, Format("Cannot write %s: %s", path.c_str(), std::strerror(reason)));
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temp.c_str());
        return Fail(error, Format("Cannot write %s: %s", path.c_str(), std::strerror(reason)));
    }
    return true;
}

bool WriteHexFile(const std::string& path, const Image& image, std::uint32_t start,
                  std::uint32_t length, std::string* error) {
    // Tested here as well because HexText would turn a bad range into a file holding just the end
    // record.
    if (start > kImageSize || length > kImageSize - start)
        return Fail(error, Format("Cannot write %s: the range %X+%X lies outside the image",
                                  path.c_str(), start, length));
    return WriteFileAtomically(path, HexText(image, start, length), error);
}

}  // namespace tq
