#pragma once
// printf-style formatting, for the texts every layer builds.

#include <string>

namespace tq {

/// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tq
