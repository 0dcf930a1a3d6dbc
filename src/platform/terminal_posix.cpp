/*
 * Answers through the stream's descriptor, testing for nullptr before fileno.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tq {

bool IsTerminal(std::FILE* stream) {
    return stream != nullptr && isatty(fileno(stream)) == 1;
}

bool TakesEscapes(std::FILE* stream) {
    return IsTerminal(stream);
}

std::optional<TerminalSize> TerminalSizeOf(std::FILE* stream) {
    winsize size{};
    // The ioctl fails for a file or pipe, which gives nullopt, not a zero size.
    if (stream == nullptr || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return std::nullopt;
    return TerminalSize{size.ws_col, size.ws_row};
}

}  // namespace tq
