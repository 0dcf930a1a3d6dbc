#include "flash/hex_file.h"

#include "app/reporting.h"
#include "app/sha256_hex.h"

namespace tq {

HexLoadResult LoadHexFile(Session& s, const std::string& fileName, std::string* sha256) {
    std::string bytes;
    HexLoadResult load = ReadHexFile(fileName, s.state.FileImage, sha256 ? &bytes : nullptr);
    if (sha256 != nullptr) *sha256 = load.opened ? app::Sha256Hex(bytes) : std::string();
    if (!load.opened) {
        ShowResult(s.panel, kFileNotFound, Colour::Red, true);
        LogLine(s.panel, DescribeUnreadableHexFile(fileName, load), Colour::Red);
    }
    return load;
}

}  // namespace tq
