/*
 * Builds the path from the first folder that applies; only the installed candidate is tested for
 * existence.
 */
#include "app/data_paths.h"

#include <cstdlib>
#include <system_error>

#include "platform/arguments.h"
#include "platform/folders.h"

namespace tq {

std::filesystem::path DataFile(std::string_view name) {
    if (const auto dir = PathFromEnvironment("TQ26B41_DATA_DIR"); !dir.empty()) return dir / name;
    if (auto exeDir = ExecutableFolder(); !exeDir.empty()) {
        auto installed = exeDir / TQ_INSTALLED_DATA_FROM_BIN / name;
        // With ec, a failed lookup reads as absent instead of throwing.
        std::error_code ec;
        if (std::filesystem::exists(installed, ec)) return installed;
    }
    return PathOfUtf8(TQ_SOURCE_DATA_DIR) / name;
}

}  // namespace tq
