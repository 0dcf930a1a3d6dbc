#pragma once
// The terminal a stream may be writing to or reading from: whether it is one, and its size.

#include <cstdio>
#include <optional>

namespace tq {

/// Whether stream is connected to a terminal; false for nullptr.
bool IsTerminal(std::FILE* stream);

/// A terminal's size in character cells; a field the system does not give is 0.
struct TerminalSize {
    int columns = 0;
    int rows = 0;
};

/// The size of the terminal stream is connected to; nullopt for nullptr, for a file or a pipe,
/// or when the system cannot tell.
std::optional<TerminalSize> TerminalSizeOf(std::FILE* stream);

}  // namespace tq
