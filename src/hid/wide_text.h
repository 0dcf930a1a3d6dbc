#pragma once
// A HID device's strings (product, serial number) come from the system in wide characters;
// the tool's texts are UTF-8.  Shared by the back ends.

#include <string>
#include <string_view>

namespace tq::hid {

/// UTF-16 (Windows' strings) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

/// A wide string as the system's libraries give it (UTF-16 where wchar_t has 16 bits, UTF-32
/// where it has 32) as UTF-8; nullptr is "", and what is no character becomes U+FFFD.
std::string WideToUtf8(const wchar_t* text);

}  // namespace tq::hid
