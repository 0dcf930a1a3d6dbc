#pragma once
// The terminal a stream may be writing to or reading from: whether it is one, and its size.

#include <cstdio>
#include <optional>

namespace tq {

/// Whether stream is connected to a terminal; false for nullptr.
bool IsTerminal(std::FILE* stream);

/// Whether the terminal stream writes to takes ANSI escape sequences (colours, clearing a line,
/// moving up to a line): any POSIX terminal; a Windows console once it was asked to (false
/// for an old console that cannot, and for nullptr, a file or a pipe).
bool TakesEscapes(std::FILE* stream);

/// A terminal's size in character cells; a field the system does not give is 0.
struct TerminalSize {
    int columns = 0;
    int rows = 0;
};

/// The size of the terminal stream is connected to; nullopt for nullptr, for a file or a pipe,
/// or when the system cannot tell.
std::optional<TerminalSize> TerminalSizeOf(std::FILE* stream);

}  // namespace tq
