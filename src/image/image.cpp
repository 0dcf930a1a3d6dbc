/*
 * Sums an image's bytes and reads the end address stored inside it, which lets a read-back
 * checksum cover just the part the firmware occupies.
 */
#include "image/image.h"

#include <numeric>

#include "image/text_format.h"

namespace tq {

std::uint32_t ImageChecksum(const Image& image) {
    return std::accumulate(image.begin(), image.end(), std::uint32_t{0});
}

std::string FormatChecksum(std::uint32_t checksum) {
    return Format("%04X-%04X", static_cast<unsigned>(checksum >> 16),
                  static_cast<unsigned>(checksum & 0xFFFF));
}

std::uint16_t ImageEnd(const Image& image) {
    return static_cast<std::uint16_t>(image[kImageEndAddress] | (image[kImageEndAddress + 1] << 8));
}

bool ImageEndUsable(std::uint16_t imageEnd) {
    return imageEnd >= 0x8000 && imageEnd < 0xF400;
}

std::uint32_t ReadBackChecksum(const Image& readBack, int mode) {
    std::size_t counted = kImageSize;
    if (mode == BootLoader || mode == OnBoard) {
        const std::uint16_t end = ImageEnd(readBack);
        // The end is inclusive, hence the 1: for 0x8FFF, 0x9000 bytes are summed and the other
        // 0x7000 add 0x6F9000 as 0xFF each.
        if (ImageEndUsable(end)) counted = std::size_t{end} + 1;
    }
    const auto read =
        std::accumulate(readBack.begin(), readBack.begin() + counted, std::uint32_t{0});
    return read + static_cast<std::uint32_t>((kImageSize - counted) * 0xFF);
}

}  // namespace tq
