#pragma once
// The reporting operations: every text the tool shows the operator goes through these.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/operator_panel.h"
#include "app/state.h"
#include "image/text_format.h"

namespace tq {

/// Appends a line in colour to the result log.
void LogLine(OperatorPanel& panel, std::string_view text, Colour colour, bool refreshNow = false);
/// A log line that only confirms one request went well (see OperatorPanel::appendRoutineLog).
void LogRoutineLine(OperatorPanel& panel, std::string_view text, Colour colour);
/// Appends the separator: 30 hyphens in black.
void LogRule(OperatorPanel& panel);
/// Sets the status line's text and colour.
void ShowResult(OperatorPanel& panel, std::string_view text, Colour colour, bool refreshNow);
/// The same for the running command's own texts, which it also keeps in shown (its result's
/// status text) for the front ends that report it.
void ShowCommandStatus(OperatorPanel& panel, std::string& shown, std::string_view text,
                       Colour colour, bool refreshNow);
/// Each byte as two upper-case hex digits and a space: {0x01, 0xAB} gives "01 AB ".
std::string HexBytes(std::span<const std::uint8_t> bytes);
std::string HexBytes(const std::uint8_t* bytes, int count);
/// The warning tones; returns after they have sounded.
void Alarm(OperatorPanel& panel);
/// Elapsed milliseconds as seconds with two truncated decimals: 1999 gives "1.99 s".
std::string FormatElapsed(std::uint32_t ms);

}  // namespace tq
