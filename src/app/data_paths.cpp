#include "app/data_paths.h"

#include <cstdlib>
#include <system_error>

#include "platform/folders.h"

namespace tq {

std::filesystem::path DataFile(std::string_view name) {
    if (const char* dir = std::getenv("TQ26B41_DATA_DIR"); dir != nullptr && *dir != '\0') {
        return std::filesystem::path(dir) / name;
    }
    if (auto exeDir = ExecutableFolder(); !exeDir.empty()) {
        auto installed = exeDir / TQ_INSTALLED_DATA_FROM_BIN / name;
        std::error_code ec;
        if (std::filesystem::exists(installed, ec)) return installed;
    }
    return std::filesystem::path(TQ_SOURCE_DATA_DIR) / name;
}

}  // namespace tq
