// Makes the bundled example firmware: make-example-firmware FILE [--no-vectors]
//
// The image follows the firmware conventions the tool relies on: code from 0x8000 (a jump
// over the header), ImageEnd at 0x8004, an information block at 0x8026 with a descriptor and a
// version text, the program up to ImageEnd, and the interrupt vectors from 0xFFE0.  The
// calibration block 0xFFC4..0xFFCF is left out, so downloading it keeps the chip's own.  With
// --no-vectors the vectors are left out too and the file stays below the boot loader
// (0xF400), as a firmware for the BootLoader and On Board modes is built.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "image/hex_writer.h"
#include "image/image_types.h"

namespace {

constexpr std::uint16_t kCodeStart = 0x8000;
constexpr std::uint16_t kImageEnd = 0x8FFF;
constexpr const char* kDescriptor = "TQ26B41 Example Firmware";
constexpr const char* kVersion = "1.00";

void Put(tq::Image& image, std::uint32_t& at, std::string_view bytes) {
    for (char c : bytes) image[at++] = static_cast<std::uint8_t>(c);
}

tq::Image MakeImage(bool withVectors) {
    tq::Image image;
    image.fill(0xFF);
    // The entry: a long jump over the header to the program at 0x8070.
    std::uint32_t at = kCodeStart;
    Put(image, at, std::string_view("\x02\x80\x70", 3));
    image[tq::kImageEndAddress] = kImageEnd & 0xFF;
    image[tq::kImageEndAddress + 1] = kImageEnd >> 8;
    for (at = 0x8006; at < tq::kInfoBlockAddress; ++at) image[at] = 0x00;

    at = tq::kInfoBlockAddress;
    Put(image, at, std::string_view("\x80\x08\x08\x80", 4));
    image[at++] = 1;
    Put(image, at, std::string_view(kDescriptor, std::strlen(kDescriptor) + 1));
    image[at++] = 2;
    Put(image, at, std::string_view(kVersion, std::strlen(kVersion) + 1));
    image[at++] = 0;  // no further entry
    while (at < 0x8070) image[at++] = 0x00;

    // The program: a fixed pseudo-random byte stream, so the checksum is stable.
    std::uint32_t seed = 0x26B41u;
    for (; at <= kImageEnd; ++at) {
        seed = seed * 1103515245u + 12345u;
        image[at] = static_cast<std::uint8_t>(seed >> 16);
    }

    if (withVectors) {
        // 16 little-endian handler addresses; the last one, the reset vector, is the entry.
        for (std::uint32_t i = 0; i < 16; ++i) {
            const std::uint16_t handler = i == 15 ? kCodeStart : 0x8100 + 0x10 * i;
            image[tq::kVectorAddress + 2 * i] = handler & 0xFF;
            image[tq::kVectorAddress + 2 * i + 1] = handler >> 8;
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--no-vectors") != 0)) {
        std::fprintf(stderr, "usage: make-example-firmware FILE [--no-vectors]\n");
        return 2;
    }
    const bool withVectors = argc == 2;
    const tq::Image image = MakeImage(withVectors);
    std::string text = tq::HexDataRecords(image, kCodeStart, kImageEnd - kCodeStart + 1);
    if (withVectors) text += tq::HexDataRecords(image, tq::kVectorAddress, 0x20);
    text += tq::kHexEndRecord;
    std::string error;
    if (!tq::WriteFileAtomically(argv[1], text, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
