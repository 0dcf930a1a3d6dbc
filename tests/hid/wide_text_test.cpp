// The devices' wide strings as the tool's UTF-8, on each system's width of wchar_t.

#include <gtest/gtest.h>

#include <string>

#include "hid/wide_text.h"

namespace tq::hid {
namespace {

TEST(WideText, SystemStringsBecomeUtf8) {
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    // U+1F600 is the pair D83D DE00 and becomes one four-byte sequence, while a half without its
    // partner becomes EF BF BD and the B after it is kept. The literals are split because a hex
    // escape would swallow a following e or B as another digit.
    const Case cases[] = {
        {u"TQ26B41 Burner", "TQ26B41 Burner"},
        {u"Gr\u00FC\u00DFe \u20AC",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(u"A") + char16_t(0xD83D), "A\xEF\xBF\xBD"},
        {std::u16string(u"A") + char16_t(0xDE00) + u"B",
         "A\xEF\xBF\xBD"
         "B"},
        {std::u16string(1, char16_t(0xD83D)) + u"B",
         "\xEF\xBF\xBD"
         "B"},
        {u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.wide), c.utf8) << c.utf8;
}

// A null pointer gives an empty string. U+1F600 takes two units where wchar_t has 16 bits and one
// where it has 32, yet the same bytes are expected.
TEST(WideText, AWideStringOfTheSystemsLibraries) {
    EXPECT_EQ(WideToUtf8(nullptr), "");
    EXPECT_EQ(WideToUtf8(L"Gr\u00FC\u00DFe \U0001F600"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace tq::hid
