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

struct AppContext;

/// Appends a line in colour to the result log.
void LogLine(OperatorPanel& panel, std::string_view text, Colour colour, bool refreshNow = false);
/// A log line that only confirms one request went well (see OperatorPanel::appendRoutineLog).
void LogRoutineLine(OperatorPanel& panel, std::string_view text, Colour colour);
/// Appends the separator: 30 hyphens in black.
void LogRule(OperatorPanel& panel);
/// Sets the status line's text and colour.
void ShowResult(OperatorPanel& panel, std::string_view text, Colour colour, bool refreshNow);
/// The same for the running command's own texts, which it also keeps as its status text
/// (state.Tally.statusText) for the front ends that report it.
void ShowCommandStatus(AppContext& s, std::string_view text, Colour colour, bool refreshNow);
/// Each byte as two upper-case hex digits and a space: {0x01, 0xAB} gives "01 AB ".
std::string HexBytes(std::span<const std::uint8_t> bytes);
std::string HexBytes(const std::uint8_t* bytes, int count);
/// The warning tones; returns after they have sounded.
void Alarm(OperatorPanel& panel);
/// Elapsed milliseconds as seconds with two truncated decimals: 1999 gives "1.99 s".
std::string FormatElapsed(std::uint32_t ms);

/// Records a failure of the running command in state.Phase at address (-1: none) with its
/// reason, unless an earlier one is recorded already.
void NoteFailure(AppState& state, int address, std::string_view reason, int status = -1);
/// The line that names where a command failed: "Erase failed at F000: No Response!".
std::string DescribeFailure(const FailureNote& failure);

}  // namespace tq
