#pragma once
// A text as one word of a POSIX shell, for the commands the program prints to be pasted.

#include <string>
#include <string_view>

namespace tq {

/// text as one word for a POSIX shell: as it is when it holds only characters that no shell
/// treats on their own (letters, digits and _@%+=:,./-), else in single quotes (a ' in it as
/// '\'').
std::string ShellWord(std::string_view text);

}  // namespace tq
