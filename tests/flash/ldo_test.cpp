/*
 * Checks the conversion of a typed LDO voltage to its trim code, first through LdoTrimCode alone,
 * then through the panel's edit event, which leaves the code in the edit's tag and, as hex, in the
 * label.
 */
#include <gtest/gtest.h>

#include "../support/recording_panel.h"
#include "app/queue_pump.h"
#include "flash/init.h"

namespace tq {
namespace {

TEST(LdoTest, TrimCodeOfAVoltage) {
    struct Case {
        const char* text;
        int code;  // -1: no valid voltage
    };
    // The accepted range is half-open: 1.5 and 2.4999 give codes, 1.4999 and 2.5 give none.
    const Case cases[] = {
        {"1.8", 0x80},
        {"1.5", 0x6B},
        {"2.4999", 0xB2},
        {"1.512", 0x6B},  // single precision,
                          // then truncated
        {" 1.8 ", 0x80},
        {"+1.8", 0x80},
        {"18e-1", 0x80},
        {"2.5", -1},
        {"1.4999", -1},
        {"", -1},
        {"abc", -1},
        {"1.8V", -1},
        {"-1.8", -1},
        {"1,8", -1},
        {"nan", -1},
        {"inf", -1},
        {"--1.8", -1},
    };
    for (const auto& c : cases) {
        const auto code = LdoTrimCode(c.text);
        if (c.code < 0) {
            EXPECT_FALSE(code.has_value()) << c.text;
        } else {
            // ASSERT ends the test here, so an empty optional is never dereferenced below.
            ASSERT_TRUE(code.has_value()) << c.text;
            EXPECT_EQ(*code, c.code) << c.text;
        }
    }
}

TEST(LdoTest, EditChangeSetsTagAndLabel) {
    test::RecordingPanel panel;
    QueuePump pump;
    Session s(panel, pump);
    panel.texts[Control::EditCpLdo18] = "1.8";
    panel.ldoEdited();
    EXPECT_EQ(panel.tags[Control::EditCpLdo18], 128);
    EXPECT_EQ(panel.texts[Control::LabelCpLdo18], "80");
    // 3 lies above the range, and the refusal shows as 255 and FF, not as an empty value.
    panel.texts[Control::EditCpLdo18] = "3";
    panel.ldoEdited();
    EXPECT_EQ(panel.tags[Control::EditCpLdo18], 255);
    EXPECT_EQ(panel.texts[Control::LabelCpLdo18], "FF");
}

}  // namespace
}  // namespace tq
