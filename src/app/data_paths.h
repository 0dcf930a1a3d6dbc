#pragma once

#include <filesystem>
#include <string_view>

namespace tq {

/// Where a bundled data file (the device list, the example firmware) lives: the folder named
/// by TQ26B41_DATA_DIR when set, else share/tq26b41-flash beside the installed program, else
/// the source tree's data/ folder of the build.
std::filesystem::path DataFile(std::string_view name);

}  // namespace tq
