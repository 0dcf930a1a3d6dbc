// libFuzzer target for the Intel HEX loader: any bytes, read as a HEX file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/hex_loader.h"
#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tq::Image image;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tq::HexLoadResult result = tq::LoadHexData(text, image);
    // The counts and the checksum must agree with what was stored.
    if (result.checksum != tq::ImageChecksum(image) || result.badLines < 0 ||
        result.checksumErrorLines < 0 || (result.badLines > 0) != (result.firstBadLine > 0) ||
        (result.checksumErrorLines > 0) != (result.firstChecksumErrorLine > 0))
        __builtin_trap();
    return 0;
}
