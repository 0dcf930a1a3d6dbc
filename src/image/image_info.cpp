#include "image/image_info.h"

#include <algorithm>

#include "image/text_format.h"

namespace tq {

InfoBlock InfoBlockOf(const Image& image) {
    InfoBlock block{};
    std::copy_n(image.begin() + kInfoBlockAddress, kInfoBlockSize, block.begin());
    block[kInfoBlockSize] = 0;
    return block;
}

void ReadImageInfo(std::vector<std::string>& lines, const InfoBlock& block) {
    static constexpr std::uint8_t kSignature[] = {0x80, 0x08, 0x08, 0x80};
    lines.clear();
    if (!std::equal(std::begin(kSignature), std::end(kSignature), block.begin())) return;
    std::size_t position = 4;
    while (position < kInfoBlockSize) {
        const std::uint8_t type = block[position];
        const char* label = type == 1 ? "1. Descriptor: " : type == 2 ? "2. F/W Ver: " : nullptr;
        if (label == nullptr) break;
        // The closing zero at offset 70 ends a text that runs past the block; the search
        // stops at the buffer's end even for a block built without that zero.
        const auto begin = block.begin() + static_cast<std::ptrdiff_t>(position) + 1;
        const auto end = std::find(begin, block.end(), std::uint8_t{0});
        // The texts are the firmware's own bytes: shown, never acted on by the terminal.
        lines.push_back(label + ShownText(std::string(begin, end)));
        position += 1 + static_cast<std::size_t>(end - begin) + 1;
    }
}

std::string JoinInfoLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const auto& line : lines) joined += line + "\n";
    return joined;
}

}  // namespace tq
