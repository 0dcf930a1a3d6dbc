#pragma once
// printf-style formatting, for the texts every layer builds, and the one way a text from
// outside (a HEX file, a device, a settings or device-list file, a production record) is
// made fit to be shown.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/printf_format.h"

namespace tq {

/// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) TQ_PRINTF_FORMAT(1, 2);

/// The length of the well-formed UTF-8 sequence at the start of text (no overlong forms, no
/// surrogates, nothing above U+10FFFF), 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text);

/// Whether a shown text may span lines.
enum class TextLines {
    One,   ///< a name or a field: a line break in it is shown escaped
    Many,  ///< a log or a message: line feeds (and a CR before one) stay
};

/// text as it may be shown on a terminal or in the window without acting there: each control
/// character (C0 but the tab, and the line feed with TextLines::Many; DEL; C1, as a lone byte
/// or as the UTF-8 of U+0080..U+009F) is written as "\x" and two upper-case hex digits, so
/// an escape sequence in a file or a device's name is seen instead of retitling or clearing
/// the operator's terminal.  Valid UTF-8 ("µ", "Ü") and other bytes stay as they are.
std::string ShownText(std::string_view text, TextLines lines = TextLines::One);

}  // namespace tq
