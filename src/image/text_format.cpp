/*
 * Formats printf-style strings and turns text from outside into text that can be shown. ShownText
 * goes through the bytes once and relies on Utf8SequenceLength to tell a whole character, which is
 * copied, from a stray byte, which is judged alone.
 */
#include "image/text_format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace tq {

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // This pass only measures, and it uses up its va_list, hence the copy: args is still unread
    // for the second pass. n leaves out the closing zero, so the buffer gets one byte more, which
    // is cut off afterwards. A negative n, an encoding error, gives an empty string like n == 0.
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

std::size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        // Some lead bytes narrow the second byte: E0 80..9F and F0 80..8F would be overlong forms,
        // ED A0..BF would be surrogates, and F4 90..BF would lie above U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    // The size test must stay ahead of byte(1): the short circuit keeps a cut-off sequence at the
    // end of the text from being read past its end.
    if (n == 0 || text.size() < n || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    return n;
}

namespace {

bool IsPlainAscii(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

void AppendEscaped(std::string& out, unsigned char c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
}

}  // namespace

std::string ShownText(std::string_view text, TextLines lines) {
    // Most texts are plain: they come back without being taken apart.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return IsPlainAscii(static_cast<unsigned char>(c)); }))
        return std::string(text);
    const bool many = lines == TextLines::Many;
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // With Many, a CR stays only directly before a line feed. A lone CR, which would send a
        // terminal back to the start of the line, falls through to the next branch and becomes
        // \x0D.
        if (IsPlainAscii(c) || c == '\t' || (many && c == '\n') ||
            (many && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += static_cast<char>(c);
        } else if (c < 0x80) {
            AppendEscaped(out, c);  // C0 and DEL
        } else if (const std::size_t n = Utf8SequenceLength(text.substr(i)); n == 0) {
            // A byte outside UTF-8: a lone C1 control acts on some terminals; the others are
            // characters of another encoding, shown as the terminal shows them.
            if (c < 0xA0) {
                AppendEscaped(out, c);
            } else {
                out += static_cast<char>(c);
            }
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080..U+009F: the C1 controls written in UTF-8.
            AppendEscaped(out, c);
            // A valid sequence led by C2 is two bytes long, so text[i + 1] exists. C2 9B comes out
            // as \xC2\x9B, and the extra step of i passes over the second byte.
            AppendEscaped(out, static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out.append(text.substr(i, n));
            // The loop's own ++i makes the last step: for a three-byte character i moves by 2 here
            // and by 1 there.
            i += n - 1;
        }
    }
    return out;
}

}  // namespace tq
