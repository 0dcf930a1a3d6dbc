/*
 * Takes a user folder from its environment variable or else from a fixed place below HOME, and the
 * program's own folder from the target of /proc/self/exe.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <system_error>

namespace tq {

std::filesystem::path UserFolderPath(UserFolder kind, bool absoluteOnly) {
    struct Place {
        const char* variable;
        const char* belowHome;
    };
    static constexpr Place kPlaces[] = {
        {"XDG_STATE_HOME", ".local/state"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CONFIG_HOME", ".config"},
    };
    // The enumerator's value is the index, so the rows must keep UserFolder's order: Config is 2
    // and picks XDG_CONFIG_HOME.
    const Place& place = kPlaces[static_cast<int>(kind)];
    const char* set = std::getenv(place.variable);
    if (set != nullptr && (absoluteOnly ? *set == '/' : *set != '\0')) return set;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    return std::filesystem::path(home) / place.belowHome;
}

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace tq
