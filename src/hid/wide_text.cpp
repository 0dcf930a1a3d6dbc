#include "hid/wide_text.h"

namespace tq::hid {

namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// The code units [p, end) as UTF-8: 16-bit units pair their surrogates, 32-bit ones are
/// characters themselves.
template <typename Unit>
std::string Utf8Of(const Unit* p, const Unit* end) {
    std::string out;
    out.reserve(static_cast<std::size_t>(end - p));
    for (; p != end; ++p) {
        auto c = static_cast<char32_t>(*p);
        if constexpr (sizeof(Unit) == 2) {
            if (c >= 0xD800 && c < 0xDC00 && p + 1 != end && p[1] >= 0xDC00 && p[1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
                ++p;
            }
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    return Utf8Of(text.data(), text.data() + text.size());
}

std::string WideToUtf8(const wchar_t* text) {
    if (text == nullptr) return {};
    return Utf8Of(text, text + std::wstring_view(text).size());
}

}  // namespace tq::hid
