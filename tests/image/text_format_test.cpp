/*
 * Checks how ShownText makes text harmless for a terminal: control bytes become visible \xNN
 * escapes, while tabs, 8-bit characters and complete UTF-8 characters stay. Each input is tried
 * with line breaks escaped, the default, and with TextLines::Many, which keeps them.
 */
#include "image/text_format.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

TEST(ShownText, ControlCharactersAreShownNotSent) {
    struct Case {
        const char* name;
        std::string text;
        std::string one;   // TextLines::One
        std::string many;  // TextLines::Many
    };
    // Literals are split after \x9B because the digits that follow would otherwise be read as part
    // of the escape. With Many, \n and \r\n stay but a lone \r is escaped.
    const Case cases[] = {
        {"plain", "Flash Test Success.", "Flash Test Success.", "Flash Test Success."},
        {"clear screen", "a\x1B[2Jb", "a\\x1B[2Jb", "a\\x1B[2Jb"},
        {"title (OSC ... BEL)", "\x1B]0;pwned\x07", "\\x1B]0;pwned\\x07", "\\x1B]0;pwned\\x07"},
        {"lone C1 CSI",
         "x\x9B"
         "31mred",
         "x\\x9B31mred", "x\\x9B31mred"},
        {"C1 CSI in UTF-8",
         "x\xC2\x9B"
         "2J",
         "x\\xC2\\x9B2J", "x\\xC2\\x9B2J"},
        {"DEL and NUL", std::string("a\x7F") + '\0' + "b", "a\\x7F\\x00b", "a\\x7F\\x00b"},
        // "Ü" is C3 9C: its second byte is no lone C1 control.
        {"UTF-8 kept", "5 µs Übung, 3 €", "5 µs Übung, 3 €", "5 µs Übung, 3 €"},
        {"8-bit text kept", "\xB5\xE9", "\xB5\xE9", "\xB5\xE9"},
        {"cut UTF-8: the lead kept, the C1 byte escaped", "\xE2\x82", "\xE2\\x82", "\xE2\\x82"},
        {"tab kept", "a\tb", "a\tb", "a\tb"},
        {"line breaks", "a\nb\r\nc\rd", "a\\x0Ab\\x0D\\x0Ac\\x0Dd", "a\nb\r\nc\\x0Dd"},
        {"shown twice is shown once", "a\\x1Bb", "a\\x1Bb", "a\\x1Bb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownText(c.text), c.one) << c.name;
        EXPECT_EQ(ShownText(c.text, TextLines::Many), c.many) << c.name;
        // A second pass must change nothing, so text may go through ShownText at several layers.
        // This works because the backslash itself is not escaped.
        EXPECT_EQ(ShownText(ShownText(c.text)), c.one) << c.name << " (again)";
    }
}

}  // namespace
}  // namespace tq
