#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/folders.h"

namespace tq {

std::filesystem::path UserFolderPath(UserFolder kind, bool absoluteOnly) {
    // State and data stay on this machine (%LOCALAPPDATA%); settings roam with the user
    // (%APPDATA%).
    const wchar_t* variable = kind == UserFolder::Config ? L"APPDATA" : L"LOCALAPPDATA";
    const wchar_t* set = _wgetenv(variable);
    if (set == nullptr || *set == L'\0') return {};
    std::filesystem::path folder(set);
    if (absoluteOnly && !folder.is_absolute()) return {};
    return folder;
}

std::filesystem::path ExecutableFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return {};
        if (n < name.size()) {
            name.resize(n);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);  // cut short: a longer name
    }
}

}  // namespace tq
