#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstdlib>

#include "platform/arguments.h"
#include "platform/windows_text.h"

namespace tq {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // The runtime's own, as a last resort: they name what the code page can spell.
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) LocalFree(wide);
        return {argv, argv + argc};
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(windows::Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::filesystem::path PathOfUtf8(std::string_view name) {
    return std::filesystem::path(windows::Widen(name));
}

std::filesystem::path PathFromEnvironment(const char* variable) {
    const wchar_t* value = _wgetenv(windows::Widen(variable).c_str());
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

std::FILE* OpenCFile(const std::string& name, const char* mode) {
    return _wfopen(windows::Widen(name).c_str(), windows::Widen(mode).c_str());
}

}  // namespace tq
