#pragma once
// UTF-8 and the system's wide characters, and the system's reasons as text: what the Windows
// implementations of this folder share.  Included by *_windows.cpp only.

#include <string>
#include <string_view>

namespace tq::windows {

/// text (UTF-8) as the wide characters the system's W functions take.
std::wstring Widen(std::string_view text);

/// wide (from the system) as UTF-8.
std::string Narrow(std::wstring_view wide);

/// The reason for a system error code (GetLastError()): the POSIX wording for the errors
/// both systems have ("Permission denied"), else the system's own message.
std::string ReasonOf(unsigned long error);

/// The errno value nearest to a system error code, EIO when none is.
int ErrnoOf(unsigned long error);

}  // namespace tq::windows
