#pragma once
// The program's own arguments and names of files, as UTF-8 on every system.  POSIX gives a
// program its arguments as the bytes they were typed in; Windows gives main() its arguments
// in the system's code page, which cannot spell every name (a Cyrillic one where the code
// page is Western), and std::filesystem there reads a narrow string byte by byte, while it
// writes one as UTF-8.  Every name of a file the program takes or makes is UTF-8 text.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

/// The program's arguments, argv[0] first, as UTF-8: argv itself on POSIX; on Windows the
/// command line's own wide characters.
std::vector<std::string> ProgramArguments(int argc, char** argv);

/// The path a UTF-8 name names (on POSIX the bytes as they are).
std::filesystem::path PathOfUtf8(std::string_view name);

/// The path an environment variable holds; empty when it is not set or empty.  (Windows:
/// the variable's wide characters, not the code page's.)
std::filesystem::path PathFromEnvironment(const char* variable);

/// std::fopen of a UTF-8 name (on Windows through the wide name).
std::FILE* OpenCFile(const std::string& name, const char* mode);

}  // namespace tq
