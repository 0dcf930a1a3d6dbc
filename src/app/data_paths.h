#pragma once

#include <filesystem>
#include <string_view>

namespace tq {

/// Where a bundled data file (the device list, the example firmware) lives: the folder named
/// by TQ26B41_DATA_DIR when set, else the installed share/tq26b41-flash (found from the
/// program's own folder, so a moved prefix still works), else the source tree's data/ folder.
std::filesystem::path DataFile(std::string_view name);

}  // namespace tq
