/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into errno values or
 * wording. ReasonOf builds on both: ErrnoOf picks the wording, Narrow converts the system's own
 * message.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/windows_text.h"

namespace tq::windows {

std::wstring Widen(std::string_view text) {
    // The conversion call rejects a length of 0, so empty text returns first.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The first call only counts, the second fills. With an explicit length no terminator is
    // counted: the two bytes of "é" give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    // For CP_UTF8 the last two arguments must be null, or the call fails.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
    return text;
}

int ErrnoOf(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

std::string ReasonOf(unsigned long error) {
    const int mapped = ErrnoOf(error);
    // EIO is also ErrnoOf's answer for an unlisted code, so here it means asking the system.
    if (mapped != EIO) return std::strerror(mapped);
    wchar_t* message = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (n == 0 || message == nullptr) return "system error " + std::to_string(error);
    // Copied before LocalFree releases the buffer that FormatMessageW allocated.
    std::wstring text(message, n);
    LocalFree(message);
    // The system's messages end in ".\r\n"; ours are parts of a sentence.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.'))
        text.pop_back();
    return Narrow(text);
}

}  // namespace tq::windows
