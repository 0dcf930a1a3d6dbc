#include <charconv>

#include "app/reporting.h"
#include "flash/init.h"

namespace tq {

namespace {

// The text as a number the way the window's number entry reads it: surrounding blanks
// allowed, one optional sign, the whole rest a decimal number; 0 otherwise.
double TextToNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return 0.0;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return 0.0;
    return negative ? -value : value;
}

}  // namespace

std::optional<std::uint8_t> LdoTrimCode(std::string_view text) {
    const float x = static_cast<float>(TextToNumber(text));
    if (!(x >= 1.5F && x < 2.5F)) return std::nullopt;
    // Multiplied and divided in extended precision from the single-precision value, then
    // truncated: 1.512 is 1.51199996... in single precision and gives 0x6B, not 0x6C.
    const long double code = static_cast<long double>(x) * 500.0L / 7.0L;
    return static_cast<std::uint8_t>(static_cast<int>(code));
}

}  // namespace tq
