#include <cstdlib>

#include "platform/arguments.h"

namespace tq {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return {argv, argv + argc};
}

std::filesystem::path PathOfUtf8(std::string_view name) {
    return std::filesystem::path(name);
}

std::filesystem::path PathFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

std::FILE* OpenCFile(const std::string& name, const char* mode) {
    return std::fopen(name.c_str(), mode);
}

}  // namespace tq
