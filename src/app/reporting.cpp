#include "app/reporting.h"

#include <cstdio>

namespace tq {

void LogLine(OperatorPanel& panel, std::string_view text, Colour colour, bool refreshNow) {
    panel.appendLog(text, colour, refreshNow);
}

void LogRoutineLine(OperatorPanel& panel, std::string_view text, Colour colour) {
    panel.appendRoutineLog(text, colour, false);
}

void LogRule(OperatorPanel& panel) {
    LogLine(panel, "------------------------------", Colour::Black, false);
}

void ShowResult(OperatorPanel& panel, std::string_view text, Colour colour, bool refreshNow) {
    panel.showResult(text, colour, refreshNow);
}

void ShowCommandStatus(OperatorPanel& panel, std::string& shown, std::string_view text,
                       Colour colour, bool refreshNow) {
    shown = text;
    panel.showResult(text, colour, refreshNow);
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
        out += ' ';
    }
    return out;
}

std::string HexBytes(const std::uint8_t* bytes, int count) {
    // Tested before the cast, because a negative count would become a huge size_t.
    if (bytes == nullptr || count <= 0) return {};
    return HexBytes(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)));
}

void Alarm(OperatorPanel& panel) {
    panel.alarm();
}

std::string FormatElapsed(std::uint32_t ms) {
    // Taking each decimal separately keeps a zero in the tenths: 1050 ms gives 1, 0 and 5, hence
    // "1.05 s".
    return Format("%u.%u%u s", ms / 1000U, (ms % 1000U) / 100U, (ms % 100U) / 10U);
}

}  // namespace tq
