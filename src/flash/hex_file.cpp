#include "flash/hex_file.h"

#include "app/reporting.h"

namespace tq {

HexLoadResult LoadHexFile(Session& s, const std::string& fileName) {
    HexLoadResult load = ReadHexFile(fileName, s.state.FileImage);
    if (!load.opened) {
        ShowResult(s.panel, kFileNotFound, Colour::Red, true);
        LogLine(s.panel, DescribeUnreadableHexFile(fileName, load), Colour::Red);
    }
    return load;
}

}  // namespace tq
