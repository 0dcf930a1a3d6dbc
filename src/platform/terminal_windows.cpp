#include <io.h>
#include <windows.h>

#include "platform/terminal.h"

namespace tq {

namespace {

HANDLE HandleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
    // Not _isatty, which takes every character device for one (NUL too): a console is what
    // has a console mode.
    DWORD mode = 0;
    return stream != nullptr && GetConsoleMode(HandleOf(stream), &mode) != 0;
}

bool TakesEscapes(std::FILE* stream) {
    DWORD mode = 0;
    if (stream == nullptr || !GetConsoleMode(HandleOf(stream), &mode)) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    // Asked once; a console older than the sequences refuses, and stays as it was.
    return SetConsoleMode(HandleOf(stream), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::optional<TerminalSize> TerminalSizeOf(std::FILE* stream) {
    if (stream == nullptr) return std::nullopt;
    const HANDLE handle = HandleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // Fails for a file, a pipe and the console's input: nothing to tell.
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info))
        return std::nullopt;
    return TerminalSize{info.srWindow.Right - info.srWindow.Left + 1,
                        info.srWindow.Bottom - info.srWindow.Top + 1};
}

}  // namespace tq
