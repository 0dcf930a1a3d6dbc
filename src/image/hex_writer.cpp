/*
 * Renders a range of a flash image as Intel HEX text and saves it. The range is cut into 16-byte
 * records, the end record follows, and the whole text is built in memory before the single atomic
 * write.
 */
#include "image/hex_writer.h"

#include <algorithm>

#include "image/text_format.h"

namespace tq {
namespace {

constexpr std::uint32_t kRecordBytes = 16;

void AppendRecord(std::string& out, std::uint32_t address, std::uint8_t type,
                  const std::uint8_t* data, std::uint32_t count) {
    std::uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
    out += Format(":%02X%04X%02X", count, address, type);
    for (std::uint32_t i = 0; i < count; ++i) {
        out += Format("%02X", data[i]);
        sum += data[i];
    }
    // Two's complement of the sum's low byte, so a record's bytes add up to 0 modulo 256: a sum of
    // 0x01 gives FF. The outer mask turns 0x100 into 00.
    out += Format("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

bool Fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

}  // namespace

std::string HexDataRecords(const Image& image, std::uint32_t start, std::uint32_t length) {
    std::string out;
    // Subtracting after start is checked avoids the 32-bit wrap of start + length.
    if (start > kImageSize || length > kImageSize - start) return out;
    // A full line takes 44 characters: 1 + 2 + 4 + 2 + 32 + 2 and the line feed.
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

bool WriteHexFile(const std::string& path, const Image& image, std::uint32_t start,
                  std::uint32_t length, std::string* error) {
    // HexText would give just the end record for such a range, so it is refused here.
    if (start > kImageSize || length > kImageSize - start)
        return Fail(error, Format("Cannot write %s: the range %X+%X lies outside the image",
                                  path.c_str(), start, length));
    return WriteFileAtomically(path, HexText(image, start, length), error);
}

}  // namespace tq
